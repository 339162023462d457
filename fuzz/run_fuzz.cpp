// The whole run, in process, on an arbitrary parameter file and input wave.
//
// Input layout: byte 0 holds option bits (below), byte 1 the length of the
// parameter file; the parameter file follows, and the rest is the input
// wave. Kernel lengths above kMaxFuzzLength are skipped: they are valid, but
// a design of thousands of taps per input would starve the fuzzer.
//
// A run must end in an Outcome. A failed one must name a file of the data
// folder on one line and leave every file as it was; a successful one must
// leave complete files and no temporary.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/filter_application.h"
#include "fuzz/text_model.h"
#include "textio/text_value_reader.h"

namespace brindlevar::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMaxFuzzLength = 64;

enum OptionBits : std::uint8_t {
  kLineFlush = 1,
  kTwoJobs = 2,
  kOldFiles = 4,  // kernel, output and scratch files from an earlier run exist
  kPlot = 8,
  kNoWave = 16,  // the input wave file is missing
  kNoParameters = 32,
};

const char* const kNames[kFilterCount] = {"LowPass", "LowPass2", "HighPass", "Notch", "BandPass"};

// One folder per process, removed at exit.
class Workspace {
 public:
  Workspace()
      : root_(fs::temp_directory_path() / ("brindlevar-run-fuzz-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    for (const char* sub : {"inputs", "kernels", "outputs"}) fs::create_directories(data() / sub);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root() const { return root_; }
  fs::path data() const { return root_ / "data"; }
  fs::path scratch() const { return root_ / "TempFile.txt"; }

 private:
  fs::path root_;
};

Workspace& Space() {
  static Workspace space;
  return space;
}

void Put(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  Check(static_cast<bool>(out), "cannot write", path.string());
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string content = "<folder>";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    entries[entry.path().string()] = content;
  }
  return entries;
}

// Lines ended by CR LF, or -1 when the text is not made of such lines.
long CrLfLines(const std::string& text) {
  long lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i == 0 || text[i - 1] != '\r') return -1;
    ++lines;
  }
  if (!text.empty() && text.back() != '\n') return -1;
  return lines;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PrepareFolder(std::uint8_t options, const std::string& parameters, const std::string& wave) {
  Workspace& space = Space();
  const fs::path inputs = space.data() / "inputs";
  if (options & kNoParameters) {
    fs::remove(inputs / "Kernel.ker");
  } else {
    Put(inputs / "Kernel.ker", parameters);
  }
  if (options & kNoWave) {
    fs::remove(inputs / "inputwave.txt");
  } else {
    Put(inputs / "inputwave.txt", wave);
  }
  for (int i = 0; i < kFilterCount; ++i) {
    const fs::path kernel = space.data() / "kernels" / (std::string(kNames[i]) + ".txt");
    const fs::path output = space.data() / "outputs" / (std::string(kNames[i]) + "Out.txt");
    if (options & kOldFiles) {
      Put(kernel, std::string("old kernel ") + kNames[i] + "\r\n");
      Put(output, std::string("old output ") + kNames[i] + "\r\n");
    } else {
      fs::remove(kernel);
      fs::remove(output);
    }
  }
  fs::remove(space.data() / "outputs" / "responses.svg");
  if (options & kOldFiles) {
    Put(space.scratch(), "old scratch\r\n");
  } else {
    fs::remove(space.scratch());
  }
}

void CheckSuccess(bool plot) {
  Workspace& space = Space();
  for (const auto& entry : fs::recursive_directory_iterator(space.root())) {
    Check(entry.path().filename().string().find(".tmp-") == std::string::npos,
          "a temporary was left", entry.path().string());
  }
  const std::uint32_t m = gKernelDesigner.Parameters().length;
  std::uint32_t n = 0;
  TextValueReader::ParseUnsigned(Read(space.data() / "inputs/inputwave.txt"), n);
  Check(CrLfLines(Read(space.scratch())) == long{m} + 1, "scratch file length");
  for (int i = 0; i < kFilterCount; ++i) {
    const std::string kernel = Read(space.data() / "kernels" / (std::string(kNames[i]) + ".txt"));
    Check(CrLfLines(kernel) == long{m} + 1, "kernel file length", kNames[i]);
    const std::string output =
        Read(space.data() / "outputs" / (std::string(kNames[i]) + "Out.txt"));
    Check(CrLfLines(output) == static_cast<long>(n) + m + 2, "output file length", kNames[i]);
    Check(output.rfind(std::to_string(n) + "\r\n", 0) == 0, "output does not start with N",
          kNames[i]);
  }
  Check(fs::exists(space.data() / "outputs/responses.svg") == plot, "plot file");
}

}  // namespace
}  // namespace brindlevar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlevar;
  using namespace brindlevar::fuzz;
  if (size < 2) return 0;
  const std::uint8_t options = data[0];
  const std::size_t parameterSize = std::min<std::size_t>(data[1], size - 2);
  const std::string parameters(reinterpret_cast<const char*>(data + 2), parameterSize);
  const std::string wave(reinterpret_cast<const char*>(data + 2 + parameterSize),
                         size - 2 - parameterSize);

  std::uint32_t length = 0;
  TextValueReader::ParseUnsigned(parameters.substr(0, parameters.find('\n')), length);
  if (!(options & kNoParameters) && length > kMaxFuzzLength && length <= kMaxKernelLength) {
    return 0;
  }

  PrepareFolder(options, parameters, wave);
  Workspace& space = Space();
  const auto before = Snapshot(space.root());

  RunOptions runOptions;
  runOptions.dataDir = space.data().string();
  runOptions.scratchPath = space.scratch().string();
  runOptions.lineFlush = (options & kLineFlush) != 0;
  runOptions.jobs = (options & kTwoJobs) != 0 ? 2 : 1;
  runOptions.plot = (options & kPlot) != 0;
  runOptions.progress = false;
  FilterApplication application(runOptions);
  const Outcome outcome = application.Run();

  if (outcome.ok) {
    CheckSuccess(runOptions.plot);
    return 0;
  }
  Check(!outcome.message.empty(), "failure without a message");
  Check(outcome.message.find('\n') == std::string::npos, "message of more than one line",
        outcome.message);
  Check(outcome.message.find(space.data().string()) != std::string::npos,
        "message names no file of the data folder", outcome.message);
  Check(Snapshot(space.root()) == before, "a failed run changed the folder", outcome.message);
  return 0;
}
