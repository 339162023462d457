#include "textio/text_value_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio/number_format.h"

namespace brindlevar {

struct TextValueWriter::Impl {
  int fd = -1;
  bool lineMode = true;
  bool buffered = false;
  bool lineFeedOnly = false;
  int digits = 6;
  bool failed = false;
  int error = 0;
  std::unique_ptr<char[]> buffer;
  std::size_t length = 0;

  ~Impl() {
    if (fd >= 0) {
      Flush();
      ::close(fd);
    }
  }

  // Whether an Open may go ahead; Open keeps the failed state and line mode
  // on whatever happens.
  bool MayOpen(const char* path) {
    lineMode = true;
    if (fd >= 0) {
      Fail(EBUSY);
      return false;
    }
    if (path == nullptr) {
      Fail(EFAULT);
      return false;
    }
    return true;
  }

  // A successful Open: a fresh start on the new file.
  void Attach(int newFd) {
    if (!buffer) buffer = std::make_unique<char[]>(kWriterBufferSize);
    fd = newFd;
    failed = false;
    error = 0;
    length = 0;
  }

  void Fail(int why) {
    failed = true;
    if (error == 0) error = why;
  }

  // Whether a write may go ahead; a write without a file fails the writer.
  bool Writable() {
    if (failed) return false;
    if (fd < 0) {
      Fail(EBADF);
      return false;
    }
    return true;
  }

  // Hands the buffer to the operating system. A failed write drops what is
  // left in the buffer: the writer is failed and writes nothing more.
  bool Flush() {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(fd, buffer.get() + done, length - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno);
        length = 0;
        return false;
      }
      if (n == 0) {
        Fail(EIO);
        length = 0;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    length = 0;
    return true;
  }

  // Room for n more characters (n at most the buffer size); null when the
  // flush that makes the room fails.
  char* Reserve(std::size_t n) {
    if (kWriterBufferSize - length < n && !Flush()) return nullptr;
    return buffer.get() + length;
  }

  void AppendRaw(const char* text, std::size_t n) {
    while (n > 0) {
      char* out = Reserve(1);
      if (out == nullptr) return;
      const std::size_t room = kWriterBufferSize - length;
      const std::size_t chunk = n < room ? n : room;
      std::memcpy(out, text, chunk);
      length += chunk;
      text += chunk;
      n -= chunk;
    }
  }

  // Text mode: every line feed reaches the file as CR LF (unless line ends
  // are plain line feeds).
  void AppendText(const char* text, std::size_t n) {
    if (lineFeedOnly) {
      AppendRaw(text, n);
      return;
    }
    const char* end = text + n;
    while (text < end && !failed) {
      const char* lineFeed =
          static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
      const char* stop = lineFeed != nullptr ? lineFeed : end;
      AppendRaw(text, static_cast<std::size_t>(stop - text));
      if (lineFeed == nullptr) break;
      AppendRaw("\r\n", 2);
      text = lineFeed + 1;
    }
  }

  void LineEnd() {
    char* out = Reserve(2);
    if (out == nullptr) return;
    if (lineFeedOnly) {
      out[0] = '\n';
      length += 1;
      return;
    }
    out[0] = '\r';
    out[1] = '\n';
    length += 2;
  }

  // After each value: in line mode a line end and, unless buffered, the
  // hand-over to the operating system.
  void EndValue() {
    if (!lineMode) return;
    LineEnd();
    if (!buffered && !failed) Flush();
  }

  template <typename Format, typename Value>
  void WriteNumber(Format format, Value value) {
    if (!Writable()) return;
    char* out = Reserve(kMaxDoubleTextLength);
    if (out == nullptr) return;
    length += format(value, out);
    EndValue();
  }
};

TextValueWriter::TextValueWriter() : impl_(std::make_unique<Impl>()) {}

TextValueWriter::~TextValueWriter() = default;

bool TextValueWriter::Open(const char* path) {
  Impl& s = *impl_;
  if (!s.MayOpen(path)) return true;
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    s.Fail(errno);
    return true;
  }
  s.Attach(fd);
  return true;
}

bool TextValueWriter::Open(const char* path, const FileIdentity& expected) {
  Impl& s = *impl_;
  if (!s.MayOpen(path)) return true;
  const int fd = OpenExpected(path, O_WRONLY | O_TRUNC | O_CLOEXEC, expected);
  if (fd < 0) {
    s.Fail(errno);
    return true;
  }
  s.Attach(fd);
  return true;
}

bool TextValueWriter::SetLineMode(bool on) {
  impl_->lineMode = on;
  return true;
}

bool TextValueWriter::WriteDouble(double value) {
  Impl& s = *impl_;
  if (s.digits == 6) {
    s.WriteNumber(FormatDouble, value);
  } else {
    s.WriteNumber([&s](double v, char* out) { return FormatDoubleDigits(v, s.digits, out); },
                  value);
  }
  return true;
}

bool TextValueWriter::WriteUnsigned(std::uint32_t value) {
  impl_->WriteNumber(FormatUnsigned, value);
  return true;
}

bool TextValueWriter::WriteInt(std::int32_t value) {
  impl_->WriteNumber(FormatInt, value);
  return true;
}

bool TextValueWriter::WriteString(const char* text) {
  Impl& s = *impl_;
  if (!s.Writable()) return true;
  if (text != nullptr) s.AppendText(text, std::strlen(text));
  if (!s.failed) s.EndValue();
  return true;
}

bool TextValueWriter::WriteChar(char c) {
  Impl& s = *impl_;
  if (!s.Writable()) return true;
  s.AppendText(&c, 1);
  return true;
}

bool TextValueWriter::WriteLineEnd() {
  Impl& s = *impl_;
  if (!s.Writable()) return true;
  s.LineEnd();
  if (!s.failed) s.Flush();
  return true;
}

bool TextValueWriter::Close() {
  Impl& s = *impl_;
  if (s.fd < 0) {
    s.Fail(EBADF);
    return true;
  }
  s.Flush();
  // Linux releases the descriptor even when close reports an error, so it
  // is never retried.
  if (::close(s.fd) != 0) s.Fail(errno);
  s.fd = -1;
  s.length = 0;
  return true;
}

void TextValueWriter::SetBuffered(bool on) { impl_->buffered = on; }

bool TextValueWriter::Open(const char* path, const FileIdentity* expected) {
  return expected != nullptr ? Open(path, *expected) : Open(path);
}

bool TextValueWriter::OpenDescriptor(int fd) {
  Impl& s = *impl_;
  if (!s.MayOpen("")) return true;
  const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    s.Fail(errno);
    return true;
  }
  s.Attach(duplicate);
  return true;
}

void TextValueWriter::SetSignificantDigits(int digits) {
  if (digits >= 1 && digits <= kMaxSignificantDigits) impl_->digits = digits;
}

void TextValueWriter::SetLineFeedOnly(bool on) { impl_->lineFeedOnly = on; }
bool TextValueWriter::IsOpen() const { return impl_->fd >= 0; }
bool TextValueWriter::Failed() const { return impl_->failed; }
int TextValueWriter::ErrorNumber() const { return impl_->error; }

}  // namespace brindlevar
