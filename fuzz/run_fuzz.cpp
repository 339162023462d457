// The whole run, in process, on an arbitrary parameter file and input wave.
//
// Input layout: byte 0 holds option bits (below), byte 1 the length of the
// parameter file; the parameter file follows, and the rest is the input
// wave. Kernel lengths above kMaxFuzzLength are skipped unless the run
// convolves them by FFT, up to kMaxFftFuzzLength, without a plot: they are
// valid, but a direct convolution with thousands of taps per input would
// starve the fuzzer, while the FFT path costs little more for them than for
// short ones.
//
// A run must end in an Outcome. A failed one must name a file of the data
// folder on one line and leave every file as it was; a successful one must
// leave complete files and no temporary.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "batch/filter_application.h"
#include "stream/filter_engine.h"
#include "text_model.h"
#include "textio/text_value_reader.h"

namespace brindlevar::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMaxFuzzLength = 64;
// Above FilterEngine::kAutoDirectMaxLength, so that `auto` reaches the FFT
// path as well.
constexpr std::uint32_t kMaxFftFuzzLength = 2048;

enum OptionBits : std::uint8_t {
  kLineFlush = 1,
  kTwoJobs = 2,
  kOldFiles = 4,  // kernel, output and scratch files from an earlier run exist
  kPlot = 8,
  kNoWave = 16,  // the input wave file is missing
  kNoParameters = 32,
  kFftMethod = 64,      // --method fft
  kDirectMethod = 128,  // --method direct, unless kFftMethod; neither: auto
};

// One folder per process, removed at exit.
class Workspace {
 public:
  Workspace()
      : root_(fs::temp_directory_path() / ("brindlevar-run-fuzz-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    for (const char* sub :
         {DataLayout::kInputsDir, DataLayout::kKernelsDir, DataLayout::kOutputsDir}) {
      fs::create_directories(data() / sub);
    }
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root() const { return root_; }
  fs::path data() const { return root_ / "data"; }
  fs::path scratch() const { return root_ / DataLayout::kScratchFile; }
  fs::path file(const std::string& relative) const { return data() / relative; }
  fs::path input(const char* name) const { return data() / DataLayout::kInputsDir / name; }
  fs::path plot() const { return data() / DataLayout::kOutputsDir / DataLayout::kPlotFile; }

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

// Puts `content` at `path` when `put`, else removes the file.
void PutOrRemove(const fs::path& path, bool put, const std::string& content) {
  if (put) {
    Put(path, content);
  } else {
    fs::remove(path);
  }
}

void PrepareFolder(std::uint8_t options, const std::string& parameters, const std::string& wave) {
  Workspace& space = Space();
  PutOrRemove(space.input(DataLayout::kParameterFile), !(options & kNoParameters), parameters);
  PutOrRemove(space.input(DataLayout::kInputWave), !(options & kNoWave), wave);
  const bool old = (options & kOldFiles) != 0;
  for (const FilterId filter : kAllFilters) {
    const std::string name(FilterName(filter));
    PutOrRemove(space.file(DataLayout::KernelFile(filter)), old, "old kernel " + name + "\r\n");
    PutOrRemove(space.file(DataLayout::OutputFile(filter)), old, "old output " + name + "\r\n");
  }
  fs::remove(space.plot());
  PutOrRemove(space.scratch(), old, "old scratch\r\n");
}

void CheckSuccess(bool plot) {
  Workspace& space = Space();
  for (const auto& entry : fs::recursive_directory_iterator(space.root())) {
    Check(entry.path().filename().string().find(".tmp-") == std::string::npos,
          "a temporary was left", entry.path().string());
  }
  const std::uint32_t m = gKernelDesigner.Parameters().length;
  std::uint32_t n = 0;
  // N from the count line alone: the tool ignores whatever follows the last
  // sample, NUL bytes included, which a parse of the whole text would not.
  const std::string wave = Read(space.input(DataLayout::kInputWave));
  TextValueReader::ParseUnsigned(wave.substr(0, wave.find_first_of("\r\n")), n);
  Check(CrLfLines(Read(space.scratch())) == long{m} + 1, "scratch file length");
  for (const FilterId filter : kAllFilters) {
    const std::string name(FilterName(filter));
    const std::string kernel = Read(space.file(DataLayout::KernelFile(filter)));
    Check(CrLfLines(kernel) == long{m} + 1, "kernel file length", name);
    const std::string output = Read(space.file(DataLayout::OutputFile(filter)));
    Check(CrLfLines(output) == static_cast<long>(n) + m + 2, "output file length", name);
    Check(output.rfind(std::to_string(n) + "\r\n", 0) == 0, "output does not start with N", name);
  }
  Check(fs::exists(space.plot()) == plot, "plot file");
}

void CheckFailure(const Outcome& outcome, const std::map<std::string, std::string>& before) {
  Workspace& space = Space();
  Check(!outcome.message.empty(), "failure without a message");
  Check(outcome.message.find('\n') == std::string::npos, "message of more than one line",
        outcome.message);
  Check(outcome.message.find(space.data().string()) != std::string::npos,
        "message names no file of the data folder", outcome.message);
  Check(Snapshot(space.root()) == before, "a failed run changed the folder", outcome.message);
}

ConvolutionMethod MethodOf(std::uint8_t options) {
  if (options & kFftMethod) return ConvolutionMethod::kFft;
  if (options & kDirectMethod) return ConvolutionMethod::kDirect;
  return ConvolutionMethod::kAuto;
}

RunOptions OptionsOf(std::uint8_t options) {
  RunOptions run;
  run.dataDir = Space().data().string();
  run.scratchPath = Space().scratch().string();
  run.lineFlush = (options & kLineFlush) != 0;
  run.jobs = (options & kTwoJobs) != 0 ? 2 : 1;
  run.plot = (options & kPlot) != 0;
  run.progress = false;
  run.method = MethodOf(options);
  return run;
}

// Whether the run would design a kernel too long for the fuzzer's pace. The
// plot of a kernel of a thousand taps or more takes tenths of a second, so
// long kernels go without it.
bool TooSlow(std::uint8_t options, const std::string& parameters) {
  if (options & kNoParameters) return false;
  std::uint32_t length = 0;
  TextValueReader::ParseUnsigned(parameters.substr(0, parameters.find_first_of("\r\n")), length);
  if (length <= kMaxFuzzLength || length > kMaxKernelLength) return false;
  const bool fft = FilterEngine::UsesFft(MethodOf(options), length);
  return !fft || length > kMaxFftFuzzLength || (options & kPlot) != 0;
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
  if (TooSlow(options, parameters)) return 0;

  PrepareFolder(options, parameters, wave);
  const auto before = Snapshot(Space().root());
  const RunOptions runOptions = OptionsOf(options);
  FilterApplication application(runOptions);
  const Outcome outcome = application.Run();
  if (outcome.ok) {
    CheckSuccess(runOptions.plot);
  } else {
    CheckFailure(outcome, before);
  }
  return 0;
}
