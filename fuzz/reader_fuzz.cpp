// TextValueReader on an arbitrary file, driven by a script of operations and
// held step by step against the plain model in text_model.h.
//
// Input layout: byte 0 gives the number of operations (its low five bits),
// the following bytes are the operations, everything after them is the
// file. When bits 5 to 7 of byte 0 are all set, blanks before the file make
// it start just before a block boundary of the reader.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/text_model.h"
#include "textio/text_value_reader.h"

namespace brindlevar::fuzz {
namespace {

// Written into every target before a read: a read that must leave its
// target alone is caught even if it writes a plausible value.
constexpr std::uint64_t kDoubleSentinel = 0x7ff4deadbeef0001;
constexpr std::uint32_t kUnsignedSentinel = 0xa5a5a5a5;
constexpr std::int32_t kIntSentinel = -0x5a5a5a5a;

enum class Op : std::uint8_t {
  kReadDouble,
  kReadBool,
  kReadLineAsUnsigned,
  kReadLineAsInt,
  kReadLine,
  kRewind,
  kCloseOpen,
  kClose,
  kOpen,
  kOpenMissing,
  kCount
};

// The file every input is written to, one per process, removed at exit.
class FuzzFile {
 public:
  FuzzFile()
      : path_((std::filesystem::temp_directory_path() /
               ("brindlevar-reader-fuzz-" + std::to_string(getpid()) + ".txt"))
                  .string()) {}
  ~FuzzFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& FilePath() {
  static const FuzzFile file;
  return file.path();
}

const std::string& MissingPath() {
  static const std::string path = FilePath() + ".missing";
  return path;
}

void WriteContent(const std::string& content) {
  // A new file rather than a truncated one: ext4 forces the data of a
  // truncated-and-rewritten file out at close, which costs milliseconds.
  std::remove(FilePath().c_str());
  std::FILE* file = std::fopen(FilePath().c_str(), "wb");
  Check(file != nullptr, "cannot create the fuzz file", FilePath());
  Check(std::fwrite(content.data(), 1, content.size(), file) == content.size(),
        "cannot write the fuzz file");
  std::fclose(file);
}

std::string Hex(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

void CheckState(const TextValueReader& reader, const ReaderModel& model, int step) {
  const std::string where = "step " + std::to_string(step);
  Check(reader.IsOpen() == model.IsOpen(), "IsOpen differs", where);
  Check(reader.Failed() == model.Failed(), "Failed differs", where);
  Check(reader.AtEnd() == model.AtEnd(), "AtEnd differs", where);
}

void CheckRead(const TextValueReader& reader, const ReaderModel::Read& expected, int step) {
  const std::string where = "step " + std::to_string(step) + ": reader " +
                            ReadStatusName(reader.LastStatus()) + ", model " +
                            ReadStatusName(expected.status);
  Check(reader.LastStatus() == expected.status, "status differs", where);
  Check(reader.LastLine() != 0, "LastLine is 0 after a read", where);
}

void RunScript(const std::uint8_t* ops, std::size_t opCount, const std::string& content) {
  TextValueReader reader;
  ReaderModel model(content);
  reader.Open(FilePath().c_str());
  model.Open(true);
  CheckState(reader, model, -1);
  for (std::size_t i = 0; i < opCount; ++i) {
    const int step = static_cast<int>(i);
    const Op op = static_cast<Op>(ops[i] % static_cast<std::uint8_t>(Op::kCount));
    // Independent of the model: a read on a failed or exhausted reader
    // never writes its target.
    const bool blocked = reader.Failed() || reader.AtEnd();
    switch (op) {
      case Op::kReadDouble: {
        double target = std::bit_cast<double>(kDoubleSentinel);
        reader.ReadDouble(target);
        const ReaderModel::Read expected = model.ReadDouble();
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(target);
        if (blocked) Check(bits == kDoubleSentinel, "failed reader wrote its double target");
        CheckRead(reader, expected, step);
        if (!expected.touched) {
          Check(bits == kDoubleSentinel, "double target written", Hex(target));
        } else {
          Check(bits == std::bit_cast<std::uint64_t>(expected.number), "double differs",
                Hex(target) + " vs " + Hex(expected.number));
        }
        Check(reader.LastLine() == model.LastLine(), "LastLine differs",
              std::to_string(reader.LastLine()) + " vs " + std::to_string(model.LastLine()));
        break;
      }
      case Op::kReadBool: {
        const bool flag = reader.ReadBool();
        const ReaderModel::Read expected = model.ReadBool();
        CheckRead(reader, expected, step);
        Check(flag == expected.flag, "flag differs");
        Check(reader.LastLine() == model.LastLine(), "LastLine differs",
          std::to_string(reader.LastLine()) + " vs " + std::to_string(model.LastLine()) + " " +
              ReadStatusName(reader.LastStatus()));
        break;
      }
      case Op::kReadLineAsUnsigned: {
        std::uint32_t target = kUnsignedSentinel;
        reader.ReadLineAsUnsigned(target);
        const ReaderModel::Read expected = model.ReadLine(false, false);
        if (blocked) Check(target == kUnsignedSentinel, "failed reader wrote its unsigned target");
        CheckRead(reader, expected, step);
        const std::int64_t want = expected.touched ? expected.integer : kUnsignedSentinel;
        Check(std::int64_t{target} == want, "unsigned differs",
              std::to_string(target) + " vs " + std::to_string(want));
        Check(reader.LastLine() == model.LastLine(), "LastLine differs",
          std::to_string(reader.LastLine()) + " vs " + std::to_string(model.LastLine()) + " " +
              ReadStatusName(reader.LastStatus()));
        break;
      }
      case Op::kReadLineAsInt: {
        std::int32_t target = kIntSentinel;
        reader.ReadLineAsInt(target);
        const ReaderModel::Read expected = model.ReadLine(false, true);
        if (blocked) Check(target == kIntSentinel, "failed reader wrote its int target");
        CheckRead(reader, expected, step);
        const std::int64_t want = expected.touched ? expected.integer : kIntSentinel;
        Check(std::int64_t{target} == want, "int differs",
              std::to_string(target) + " vs " + std::to_string(want));
        Check(reader.LastLine() == model.LastLine(), "LastLine differs",
          std::to_string(reader.LastLine()) + " vs " + std::to_string(model.LastLine()) + " " +
              ReadStatusName(reader.LastStatus()));
        break;
      }
      case Op::kReadLine: {
        const std::string line = reader.ReadLine();
        const ReaderModel::Read expected = model.ReadLine(true, false);
        if (blocked) Check(line.empty(), "failed reader returned a line");
        CheckRead(reader, expected, step);
        Check(line == expected.line, "line differs");
        Check(reader.LastLine() == model.LastLine(), "LastLine differs",
          std::to_string(reader.LastLine()) + " vs " + std::to_string(model.LastLine()) + " " +
              ReadStatusName(reader.LastStatus()));
        break;
      }
      case Op::kRewind:
        reader.Rewind();
        model.Rewind();
        break;
      case Op::kCloseOpen:
        reader.Close();
        model.Close();
        reader.Open(FilePath().c_str());
        model.Open(true);
        break;
      case Op::kClose:
        reader.Close();
        model.Close();
        break;
      case Op::kOpen:
        reader.Open(FilePath().c_str());
        model.Open(true);
        break;
      case Op::kOpenMissing:
        reader.Open(MissingPath().c_str());
        model.Open(false);
        break;
      case Op::kCount:
        break;
    }
    CheckState(reader, model, step);
  }
}

// The text helpers read a text as a fresh reader reads a file holding it.
void CheckHelpersAgainstFreshReader(const std::string& content) {
  {
    double parsed = std::bit_cast<double>(kDoubleSentinel);
    const ReadStatus status = TextValueReader::ParseDoubleStatus(content, parsed);
    double plain = std::bit_cast<double>(kDoubleSentinel);
    TextValueReader::ParseDouble(content, plain);
    Check(std::bit_cast<std::uint64_t>(plain) == std::bit_cast<std::uint64_t>(parsed),
          "ParseDouble and ParseDoubleStatus differ");
    bool touched = false;
    const ModelDouble model = ParseDoubleText(content, touched);
    TextValueReader reader;
    reader.Open(FilePath().c_str());
    double read = std::bit_cast<double>(kDoubleSentinel);
    reader.ReadDouble(read);
    Check(std::bit_cast<std::uint64_t>(read) == std::bit_cast<std::uint64_t>(parsed),
          "ParseDouble differs from the first read", Hex(parsed) + " vs " + Hex(read));
    Check(status == reader.LastStatus(), "ParseDouble status differs from the first read",
          std::string(ReadStatusName(status)) + " vs " + ReadStatusName(reader.LastStatus()));
    Check(status == model.status, "ParseDouble status differs from the model");
    if (touched) {
      Check(std::bit_cast<std::uint64_t>(parsed) == std::bit_cast<std::uint64_t>(model.value),
            "ParseDouble differs from strtod", Hex(parsed) + " vs " + Hex(model.value));
    }
  }
  // Integer helpers against a line read of the first line.
  const std::string firstLine = content.substr(0, content.find('\n'));
  for (const bool isSigned : {false, true}) {
    std::int64_t parsed;
    std::int64_t read;
    ReadStatus parseStatus;
    TextValueReader reader;
    reader.Open(FilePath().c_str());
    if (isSigned) {
      std::int32_t p = kIntSentinel, r = kIntSentinel;
      parseStatus = TextValueReader::ParseIntStatus(firstLine, p);
      reader.ReadLineAsInt(r);
      parsed = p;
      read = r;
    } else {
      std::uint32_t p = kUnsignedSentinel, r = kUnsignedSentinel;
      parseStatus = TextValueReader::ParseUnsignedStatus(firstLine, p);
      reader.ReadLineAsUnsigned(r);
      parsed = p;
      read = r;
    }
    Check(parsed == read, "integer parse differs from the line read",
          std::to_string(parsed) + " vs " + std::to_string(read));
    const ModelParse model = ParseIntegerText(firstLine, isSigned);
    Check(parseStatus == model.status, "integer parse status differs from the model",
          std::string(ReadStatusName(parseStatus)) + " vs " + ReadStatusName(model.status));
    if (model.value) Check(parsed == *model.value, "integer parse differs from the model");
    // A blank line leaves both targets alone; otherwise the statuses agree.
    if (parseStatus != ReadStatus::kEndOfInput) {
      Check(parseStatus == reader.LastStatus(), "integer parse status differs from the line read");
    }
  }
}

}  // namespace
}  // namespace brindlevar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlevar::fuzz;
  if (size == 0) return 0;
  std::size_t opCount = data[0] % 32;
  if (opCount > size - 1) opCount = size - 1;
  const std::uint8_t* ops = data + 1;
  std::string content;
  if ((data[0] & 0xe0) == 0xe0) {
    // Blanks that put the rest of the file just before the reader's block
    // boundary, so that values and lines are split between two reads. Kept
    // to one input in eight: 64 KiB of blanks slow an execution down a
    // hundredfold under the fuzzer's comparison tracing.
    content.assign(brindlevar::kReaderBlockSize - 1 - 3 * (size % 4), ' ');
  }
  content.append(reinterpret_cast<const char*>(data + 1 + opCount), size - 1 - opCount);
  WriteContent(content);
  RunScript(ops, opCount, content);
  CheckHelpersAgainstFreshReader(content);
  return 0;
}
