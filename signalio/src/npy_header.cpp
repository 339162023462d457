/*
 * Turns the header at the start of a NumPy array file into an NpyHeader, and builds such a header
 * for output. Reading takes two steps: NpyHeaderLength tells from the first 12 bytes how long the
 * whole header is, then ParseNpyHeader walks the dictionary with a Literal cursor, gathers its
 * values in Entries and has CheckEntries accept or reject the layout. Errors come back as text
 * without the file's name, and an empty string means success. FormatNpyHeader pads its result so
 * that the length does not depend on the number of frames.
 */
#include "signalio/npy_header.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "report/message_text.h"
#include "signalio/signal_limits.h"

namespace brindlevar {
namespace {

constexpr std::string_view kMagic = "\x93NUMPY";
constexpr std::size_t kAlign = 64;
// numpy.save leaves room for the first dimension to grow to this many digits.
constexpr std::size_t kGrowthDigits = 21;

// The last byte is the most significant, so the loop runs backwards: the bytes 76 00 (hex) give
// 118. The cast to unsigned char matters where char is signed, as a byte of 0x80 or more would
// otherwise set all the upper bits.
std::uint64_t LittleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

// A cursor over the dictionary literal: the subset of Python's syntax that
// numpy writes (strings without escapes, True/False, tuples of integers).
class Literal {
 public:
  explicit Literal(std::string_view text) : text_(text) {}
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Blanks are skipped even when the character does not match, so after a failure Position()
  // points at the offending text.
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  char Next() {
    SkipSpace();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  // The closing quote must be of the same kind as the opening one. On failure the cursor stays in
  // front of the string, though out may already have changed.
  bool String(std::string& out) {
    const char quote = Next();
    if (quote != '\'' && quote != '"') return false;
    const std::size_t end = text_.find(quote, pos_ + 1);
    if (end == std::string_view::npos) return false;
    out = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
    if (out.find('\\') != std::string::npos) return false;
    pos_ = end + 1;
    return true;
  }
  // Compares a prefix only: "Truest" passes as True, and the letters left over then fail where
  // ParseNpyHeader wants ',' or '}'.
  bool Word(std::string_view word) {
    SkipSpace();
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // A non-negative integer that fits 64 bits.
  bool Integer(std::uint64_t& value) {
    SkipSpace();
    const std::size_t start = pos_;
    value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so value never wraps: after 1844674407370955161 a 5 still fits
      // (it gives UINT64_MAX) and a 6 does not.
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++pos_;
    }
    return pos_ > start;
  }
  // "(a, b,)": a tuple needs a comma unless it is empty, as in Python.
  bool Tuple(std::vector<std::uint64_t>& items) {
    if (!Take('(')) return false;
    items.clear();
    bool comma = false;
    while (!Take(')')) {
      std::uint64_t value = 0;
      // The bound stops a runaway list but is looser than the two dimensions CheckEntries accepts,
      // so a 3-D shape is reported as a shape and not as a syntax error.
      if (items.size() > 8 || !Integer(value)) return false;
      items.push_back(value);
      comma = Take(',');
      if (!comma && Next() != ')') return false;
    }
    // "(5,)" and "()" pass; "(5)" is just a number in brackets and fails.
    return items.size() != 1 || comma;
  }
  std::size_t Position() const { return pos_; }
  bool AtEnd() {
    SkipSpace();
    return pos_ == text_.size();
  }

 private:
  // A view, not a copy: the header bytes must outlive the cursor.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The values as the dictionary gives them, in whatever order its keys come; seen tells a missing
// key from one that holds its default.
struct Entries {
  std::string descr;
  bool fortran = false;
  std::vector<std::uint64_t> shape;
  int seen = 0;  // bits: descr 1, fortran_order 2, shape 4
};

constexpr std::string_view kKeys = "'descr', 'fortran_order' and 'shape'";

// One "key: value" of the dictionary; "" or what is wrong, after the byte
// where it was found ("expected ':'"), or on its own for a dtype.
std::string ParseEntry(Literal& literal, Entries& entries) {
  std::string key;
  if (!literal.String(key) || !literal.Take(':')) return "expected a key and ':'";
  int bit = 0;
  bool ok = false;
  if (key == "descr") {
    bit = 1;
    ok = literal.String(entries.descr);
    // A structured type is written as a list, so no string starts here. ParseNpyHeader looks for
    // the leading "dtype" of this text and then leaves out the byte position.
    if (!ok) return "dtype: not a plain type (a structured one?); the tool reads '<f4' and '<f8'";
  } else if (key == "fortran_order") {
    bit = 2;
    entries.fortran = literal.Word("True");
    ok = entries.fortran || literal.Word("False");
  } else if (key == "shape") {
    bit = 4;
    ok = literal.Tuple(entries.shape);
  } else {
    return "the key " + QuotedCut(key) + " is not one numpy writes; the tool reads " +
           std::string(kKeys);
  }
  if (!ok) return "expected a value for '" + key + "'";
  // The second value has already replaced the first, which does no harm because the error ends the
  // parse.
  if ((entries.seen & bit) != 0) return "'" + key + "' is given twice";
  entries.seen |= bit;
  return "";
}

std::string ShapeText(const std::vector<std::uint64_t>& shape) {
  std::string text = "(";
  for (const std::uint64_t n : shape) text += std::to_string(n) + (shape.size() == 1 ? "," : ", ");
  if (shape.size() > 1) text.resize(text.size() - 2);
  return text + ")";
}

std::string CheckEntries(const Entries& entries, NpyHeader& header) {
  // 7 is 1 + 2 + 4: all three keys were given.
  if (entries.seen != 7) return "header: lacks one of " + std::string(kKeys);
  if (entries.descr != "<f4" && entries.descr != "<f8") {
    return "dtype " + QuotedCut(entries.descr) +
           " is not read; the tool reads '<f4' and '<f8' (little-endian float32 and float64)";
  }
  header.doubles = entries.descr == "<f8";
  const std::vector<std::uint64_t>& shape = entries.shape;
  if (shape.empty() || shape.size() > 2) {
    return "shape " + ShapeText(shape) +
           ": the tool reads 1-D arrays and 2-D arrays of frames x channels";
  }
  header.twoDimensional = shape.size() == 2;
  header.frames = shape[0];
  // A 1-D array is one channel, so (500,) means 500 frames of 1 channel.
  header.channels = header.twoDimensional ? shape[1] : 1;
  // Must come before the size test below, which divides by the channels.
  if (header.channels == 0) return "shape " + ShapeText(shape) + ": no channels";
  if (header.channels > kMaxChannels) {
    return "shape " + ShapeText(shape) + ": " +
           TooManyChannels(std::to_string(header.channels) + " channels");
  }
  // With a single frame or a single channel both orders store the samples in the same sequence, so
  // the flag makes no difference there.
  if (entries.fortran && header.frames > 1 && header.channels > 1) {
    return "shape " + ShapeText(shape) +
           " in Fortran order: the tool reads C order (numpy.ascontiguousarray)";
  }
  const std::uint64_t width = header.doubles ? 8 : 4;
  // Dividing instead of multiplying keeps the test itself from overflowing. RawReader relies on it
  // when it multiplies frames, channels and width.
  if (header.frames > UINT64_MAX / width / header.channels) {
    return "shape " + ShapeText(shape) + ": more bytes than a file can hold";
  }
  return "";
}

}  // namespace

std::size_t NpyHeaderLength(std::string_view prefix, std::string& error) {
  error.clear();
  // Compares only the bytes present, so a file cut off within the magic is said to end inside its
  // header, while one with a wrong byte is said to be no NumPy file.
  const std::size_t known = std::min(prefix.size(), kMagic.size());
  if (prefix.substr(0, known) != kMagic.substr(0, known)) {
    error = "not a NumPy file (it does not start with \\x93NUMPY)";
    return 0;
  }
  if (prefix.size() < 8) {
    error = "ends inside its header";
    return 0;
  }
  const auto major = static_cast<unsigned char>(prefix[6]);
  if (major < 1 || major > 3 || prefix[7] != 0) {
    error = "NumPy file version " + std::to_string(major) + "." +
            std::to_string(static_cast<unsigned char>(prefix[7])) +
            " is not read; the tool reads 1.0, 2.0 and 3.0";
    return 0;
  }
  // Version 1 stores the header's length in 2 bytes, versions 2 and 3 in 4, so the dictionary
  // starts at byte 10 or 12.
  const std::size_t field = major == 1 ? 2 : 4;
  if (prefix.size() < 8 + field) {
    error = "ends inside its header";
    return 0;
  }
  const std::uint64_t length = LittleEndian(prefix.substr(8, field));
  // Checked before returning, since RawReader sizes a buffer by the result.
  if (length > kMaxNpyHeaderLength) {
    error = "header of " + std::to_string(length) + " bytes: the tool reads at most " +
            std::to_string(kMaxNpyHeaderLength);
    return 0;
  }
  return 8 + field + static_cast<std::size_t>(length);
}

std::string ParseNpyHeader(std::string_view bytes, NpyHeader& header) {
  std::string error;
  // 12 bytes cover the longest fixed part: magic, version and a 4-byte length.
  const std::size_t total = NpyHeaderLength(bytes.substr(0, 12), error);
  if (total == 0) return error.empty() ? "ends inside its header" : error;
  if (bytes.size() < total) return "ends inside its header";
  const std::size_t start = bytes[6] == 1 ? 10 : 12;
  Literal literal(bytes.substr(start, total - start));
  Entries entries;
  if (!literal.Take('{')) return "header: not a dictionary";
  // The closing brace is tried before each entry, which allows the comma numpy leaves after the
  // last one. An empty dictionary skips the loop and fails in CheckEntries for its missing keys.
  while (!literal.Take('}')) {
    if (std::string wanted = ParseEntry(literal, entries); !wanted.empty()) {
      if (wanted.rfind("dtype", 0) == 0) return wanted;
      return "header byte " + std::to_string(start + literal.Position()) + ": " + wanted;
    }
    if (!literal.Take(',') && literal.Next() != '}') {
      return "header byte " + std::to_string(start + literal.Position()) + ": expected ',' or '}'";
    }
  }
  if (!literal.AtEnd()) {
    return "header byte " + std::to_string(start + literal.Position()) +
           ": text after the dictionary";
  }
  header.dataOffset = total;
  return CheckEntries(entries, header);
}

std::string FormatNpyHeader(bool doubles, bool twoDimensional, std::uint64_t frames,
                            std::uint64_t channels) {
  const std::string first = std::to_string(frames);
  std::string dict = std::string("{'descr': '") + (doubles ? "<f8" : "<f4") +
                     "', 'fortran_order': False, 'shape': (" + first +
                     (twoDimensional ? ", " + std::to_string(channels) + ")" : ",)") + ", }";
  // The blanks make up for a short frame count: 0 gets 20 of them and 1000 gets 17. RawWriter
  // needs this equal length to rewrite the header over the first one.
  if (first.size() < kGrowthDigits) dict.append(kGrowthDigits - first.size(), ' ');
  // Spaces, then the line feed, up to the next multiple of 64 bytes.
  const std::size_t used = 10 + dict.size() + 1;
  // For 0 frames of 1-D float64, dict has 77 characters here, so used is 88 and 40 spaces bring
  // the total to 128. The outer remainder adds none, rather than 64, when used is already a
  // multiple.
  dict.append((kAlign - used % kAlign) % kAlign, ' ');
  dict += '\n';
  std::string bytes(kMagic);
  bytes += '\x01';
  // Appended as a char, because a string literal holding only a NUL would append nothing.
  bytes += '\x00';
  // The length counts the dictionary, its padding and the line feed but not the 10 bytes before
  // it: 118 in a header of 128 bytes.
  bytes += static_cast<char>(dict.size() & 0xff);
  bytes += static_cast<char>(dict.size() >> 8);
  return bytes + dict;
}

}  // namespace brindlevar
