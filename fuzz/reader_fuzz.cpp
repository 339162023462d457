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
#include <type_traits>

#include "text_model.h"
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

// The reader under test beside its model, driven through the same steps.
struct ReaderAndModel {
  explicit ReaderAndModel(const std::string& content) : model(content) {}
  TextValueReader reader;
  ReaderModel model;
};

void CheckState(const ReaderAndModel& pair, int step) {
  const std::string where = "step " + std::to_string(step);
  Check(pair.reader.IsOpen() == pair.model.IsOpen(), "IsOpen differs", where);
  Check(pair.reader.Failed() == pair.model.Failed(), "Failed differs", where);
  Check(pair.reader.AtEnd() == pair.model.AtEnd(), "AtEnd differs", where);
}

// What every read must agree on: its status and the line it names.
void CheckRead(const ReaderAndModel& pair, const ReaderModel::Read& expected, int step) {
  const TextValueReader& reader = pair.reader;
  const std::string where = "step " + std::to_string(step) + ": reader " +
                            ReadStatusName(reader.LastStatus()) + ", model " +
                            ReadStatusName(expected.status);
  Check(reader.LastStatus() == expected.status, "status differs", where);
  Check(reader.LastLine() != 0, "LastLine is 0 after a read", where);
  Check(reader.LastLine() == pair.model.LastLine(), "LastLine differs",
        std::to_string(reader.LastLine()) + " vs " + std::to_string(pair.model.LastLine()) + " " +
            ReadStatusName(reader.LastStatus()));
}

// blocked: the reader was failed or exhausted before the read, which then
// must leave its target alone whatever the model says.
void StepReadDouble(ReaderAndModel& pair, int step, bool blocked) {
  double target = std::bit_cast<double>(kDoubleSentinel);
  pair.reader.ReadDouble(target);
  const ReaderModel::Read expected = pair.model.ReadDouble();
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(target);
  if (blocked) Check(bits == kDoubleSentinel, "failed reader wrote its double target");
  CheckRead(pair, expected, step);
  if (!expected.touched) {
    Check(bits == kDoubleSentinel, "double target written", Hex(target));
  } else {
    Check(bits == std::bit_cast<std::uint64_t>(expected.number), "double differs",
          Hex(target) + " vs " + Hex(expected.number));
  }
}

void StepReadBool(ReaderAndModel& pair, int step) {
  const bool flag = pair.reader.ReadBool();
  const ReaderModel::Read expected = pair.model.ReadBool();
  CheckRead(pair, expected, step);
  Check(flag == expected.flag, "flag differs");
}

// ReadLineAsUnsigned or ReadLineAsInt, by the target's type.
template <typename Target>
void StepReadLineAsInteger(ReaderAndModel& pair, int step, bool blocked) {
  constexpr bool kSigned = std::is_signed_v<Target>;
  constexpr Target kSentinel = kSigned ? Target(kIntSentinel) : Target(kUnsignedSentinel);
  Target target = kSentinel;
  if constexpr (kSigned) {
    pair.reader.ReadLineAsInt(target);
  } else {
    pair.reader.ReadLineAsUnsigned(target);
  }
  const ReaderModel::Read expected = pair.model.ReadLine(false, kSigned);
  if (blocked) Check(target == kSentinel, "failed reader wrote its integer target");
  CheckRead(pair, expected, step);
  const std::int64_t want = expected.touched ? expected.integer : std::int64_t{kSentinel};
  Check(std::int64_t{target} == want, kSigned ? "int differs" : "unsigned differs",
        std::to_string(target) + " vs " + std::to_string(want));
}

void StepReadLine(ReaderAndModel& pair, int step, bool blocked) {
  const std::string line = pair.reader.ReadLine();
  const ReaderModel::Read expected = pair.model.ReadLine(true, false);
  if (blocked) Check(line.empty(), "failed reader returned a line");
  CheckRead(pair, expected, step);
  Check(line == expected.line, "line differs");
}

void OpenBoth(ReaderAndModel& pair, bool exists) {
  pair.reader.Open(exists ? FilePath().c_str() : MissingPath().c_str());
  pair.model.Open(exists);
}

void CloseBoth(ReaderAndModel& pair) {
  pair.reader.Close();
  pair.model.Close();
}

void RunStep(ReaderAndModel& pair, Op op, int step) {
  const bool blocked = pair.reader.Failed() || pair.reader.AtEnd();
  switch (op) {
    case Op::kReadDouble:
      return StepReadDouble(pair, step, blocked);
    case Op::kReadBool:
      return StepReadBool(pair, step);
    case Op::kReadLineAsUnsigned:
      return StepReadLineAsInteger<std::uint32_t>(pair, step, blocked);
    case Op::kReadLineAsInt:
      return StepReadLineAsInteger<std::int32_t>(pair, step, blocked);
    case Op::kReadLine:
      return StepReadLine(pair, step, blocked);
    case Op::kRewind:
      pair.reader.Rewind();
      pair.model.Rewind();
      return;
    case Op::kCloseOpen:
      CloseBoth(pair);
      return OpenBoth(pair, true);
    case Op::kClose:
      return CloseBoth(pair);
    case Op::kOpen:
      return OpenBoth(pair, true);
    case Op::kOpenMissing:
      return OpenBoth(pair, false);
    case Op::kCount:
      return;
  }
}

void RunScript(const std::uint8_t* ops, std::size_t opCount, const std::string& content) {
  ReaderAndModel pair(content);
  OpenBoth(pair, true);
  CheckState(pair, -1);
  for (std::size_t i = 0; i < opCount; ++i) {
    const int step = static_cast<int>(i);
    RunStep(pair, static_cast<Op>(ops[i] % static_cast<std::uint8_t>(Op::kCount)), step);
    CheckState(pair, step);
  }
}

// ParseDouble reads a text as a fresh reader's first ReadDouble reads a
// file holding it, and as the model does.
void CheckParseDoubleAgainstFreshReader(const std::string& content) {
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

// ParseUnsigned or ParseInt (by the target's type) on the file's first line
// against a fresh reader's line read of it, and against the model.
template <typename Target>
void CheckIntegerParseAgainstLineRead(const std::string& content) {
  constexpr bool kSigned = std::is_signed_v<Target>;
  constexpr Target kSentinel = kSigned ? Target(kIntSentinel) : Target(kUnsignedSentinel);
  const std::string firstLine = content.substr(0, content.find_first_of("\r\n"));
  Target parsed = kSentinel;
  Target read = kSentinel;
  TextValueReader reader;
  reader.Open(FilePath().c_str());
  ReadStatus parseStatus;
  if constexpr (kSigned) {
    parseStatus = TextValueReader::ParseIntStatus(firstLine, parsed);
    reader.ReadLineAsInt(read);
  } else {
    parseStatus = TextValueReader::ParseUnsignedStatus(firstLine, parsed);
    reader.ReadLineAsUnsigned(read);
  }
  Check(parsed == read, "integer parse differs from the line read",
        std::to_string(parsed) + " vs " + std::to_string(read));
  const ModelParse model = ParseIntegerText(firstLine, kSigned);
  Check(parseStatus == model.status, "integer parse status differs from the model",
        std::string(ReadStatusName(parseStatus)) + " vs " + ReadStatusName(model.status));
  if (model.value)
    Check(std::int64_t{parsed} == *model.value, "integer parse differs from the model");
  // A blank line leaves both targets alone; otherwise the statuses agree.
  if (parseStatus != ReadStatus::kEndOfInput) {
    Check(parseStatus == reader.LastStatus(), "integer parse status differs from the line read");
  }
}

// The text helpers read a text as a fresh reader reads a file holding it.
void CheckHelpersAgainstFreshReader(const std::string& content) {
  CheckParseDoubleAgainstFreshReader(content);
  CheckIntegerParseAgainstLineRead<std::uint32_t>(content);
  CheckIntegerParseAgainstLineRead<std::int32_t>(content);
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
