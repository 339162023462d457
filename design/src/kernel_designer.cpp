#include "design/kernel_designer.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "design/filter_id.h"
#include "textio/file_failure.h"
#include "textio/number_format.h"
#include "textio/text_value_reader.h"
#include "textio/text_value_writer.h"

namespace brindlevar {

namespace {

DesignResult Failure(DesignStatus status, const char* path, std::uint64_t line = 0,
                     int errorNumber = 0) {
  DesignResult result;
  result.status = status;
  if (path != nullptr) result.path = path;
  result.line = line;
  result.errorNumber = errorNumber;
  return result;
}

DesignResult OpenInput(TextValueReader& reader, const char* path) {
  reader.Open(path);
  if (reader.Failed()) {
    const int error = reader.OpenError();
    return Failure(DesignStatus::kOpenForReading, path, 0, error != 0 ? error : EIO);
  }
  return {};
}

// Reads the next coefficient; `index` is its 0-based position in the file,
// which is also the number of values found before it.
DesignResult ReadValue(TextValueReader& reader, const char* path, std::uint64_t index,
                       double& value) {
  reader.ReadDouble(value);
  if (reader.LastStatus() == ReadStatus::kOk && !reader.Failed()) return {};
  if (reader.ReadError() != 0) {
    return Failure(DesignStatus::kOpenForReading, path, reader.LastLine(), reader.ReadError());
  }
  switch (reader.LastStatus()) {
    case ReadStatus::kBlocked:
    case ReadStatus::kEndOfInput:
      return Failure(DesignStatus::kShortFile, path, index);
    default:
      return Failure(DesignStatus::kBadValue, path, reader.LastLine());
  }
}

// A kernel (or scratch) file while it is being written. Unless Close reports
// success the file is removed: a half-written kernel must not be mistaken for
// a finished one, and an early return from a failed step leaves nothing
// behind either. Only a regular file is removed: an output that names a
// device or a link (say /dev/full in a test) is left as it is.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (!writer_.IsOpen()) return;
    writer_.Close();
    RemovePartial();
  }

  DesignResult Open(const char* path, const FileIdentity* expected) {
    path_ = path;
    writer_.Open(path, expected);
    if (writer_.Failed()) return WriterFailure(DesignStatus::kOpenForWriting);
    // A kernel of a million taps is a million lines, and nobody watches them
    // arrive: one system call per line made such a design take seconds.
    // The bytes are the same either way.
    writer_.SetBuffered(true);
    return {};
  }

  // `index` is the value's 0-based position in the file. readBack, unless
  // null, receives the value the written text reads back as: what a later
  // step would read from the file, got without reading it.
  DesignResult Write(std::uint64_t index, double value, double* readBack = nullptr) {
    if (!std::isfinite(value)) return Failure(DesignStatus::kNonFiniteResult, path_, index + 1);
    if (readBack == nullptr) {
      writer_.WriteDouble(value);
    } else {
      char text[kMaxDoubleTextLength + 1];
      const std::size_t length = FormatDouble(value, text);
      text[length] = '\0';
      // Text the readers would refuse must fail here as it would there.
      if (TextValueReader::ParseDoubleStatus(std::string_view(text, length), *readBack) !=
          ReadStatus::kOk) {
        return Failure(DesignStatus::kBadValue, path_, index + 1);
      }
      writer_.WriteString(text);
    }
    if (writer_.Failed()) return WriterFailure(DesignStatus::kWriteFailed);
    return {};
  }

  // Closes the file and returns `result`, the outcome of writing it, or the
  // close's failure if that was all that went wrong.
  DesignResult Close(DesignResult result) {
    writer_.Close();
    if (result.ok() && writer_.Failed()) result = WriterFailure(DesignStatus::kWriteFailed);
    if (!result.ok()) RemovePartial();
    return result;
  }

 private:
  DesignResult WriterFailure(DesignStatus status) const {
    const int error = writer_.ErrorNumber();
    return Failure(status, path_, 0, error != 0 ? error : EIO);
  }

  void RemovePartial() const {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path_, ec);
    if (!ec && std::filesystem::is_regular_file(status)) std::filesystem::remove(path_, ec);
  }

  TextValueWriter writer_;
  const char* path_ = nullptr;
};

// Sum of the first `count` values of `path`, in reading order.
DesignResult SumFile(TextValueReader& reader, const char* path, std::uint64_t count, double& sum) {
  sum = 0.0;
  for (std::uint64_t i = 0; i < count; ++i) {
    double value = 0.0;
    if (DesignResult r = ReadValue(reader, path, i, value); !r.ok()) return r;
    sum += value;
  }
  return {};
}

// Writes scale × v for the first `count` values v of the open reader to the
// open output, and closes the output.
DesignResult WriteScaled(TextValueReader& reader, const char* inputPath, OutputFile& output,
                         std::uint64_t count, double scale) {
  DesignResult result;
  for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
    double value = 0.0;
    result = ReadValue(reader, inputPath, i, value);
    if (result.ok()) result = output.Write(i, scale * value);
  }
  return output.Close(result);
}

// The identity `path` must still have, if `files` lists one.
const FileIdentity* ExpectedIn(const KernelFileSet& files, const std::string& path) {
  for (const auto& [name, identity] : files.expected) {
    if (name == path) return &identity;
  }
  return nullptr;
}

const std::string& KernelPath(const KernelFileSet& files, FilterId filter) {
  switch (filter) {
    case FilterId::kLowPass:
      return files.lowPass;
    case FilterId::kLowPass2:
      return files.lowPass2;
    case FilterId::kHighPass:
      return files.highPass;
    case FilterId::kNotch:
      return files.notch;
    case FilterId::kBandPass:
      break;
  }
  return files.bandPass;
}

// The spectral inversion of one coefficient: the unit impulse at the
// kernel's integer half, where the low-pass puts its sinc peak.
double Inverted(double value, bool atHalf) { return atHalf ? 1.0 - value : -value; }

// One file of the chain: `values` become its M+1 lines, and `kept`
// receives each as its line reads back. The file is removed on failure.
template <typename ValueAt>
DesignResult WriteKept(const std::string& path, const FileIdentity* expected, std::uint64_t count,
                       ValueAt valueAt, std::vector<double>& kept) {
  // Filled as written, not zeroed first: at long M a pass over the
  // vector is a cost of its own.
  kept.clear();
  kept.reserve(count);
  OutputFile output;
  if (DesignResult r = output.Open(path.c_str(), expected); !r.ok()) return r;
  DesignResult result;
  for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
    double readBack = 0.0;
    result = output.Write(i, valueAt(i), &readBack);
    kept.push_back(readBack);
  }
  return output.Close(result);
}

// The windowed-sinc low-pass for `cutoff` into outputPath, M from `m`: the
// raw coefficients w(i) · h(i) to scratchPath, then each of them as read
// back times 1/(their sum). `raw` receives the raw coefficients as read
// back, `kernel` the kernel's values. outputPath is the kernel being
// designed, which a failure of the design (not of a file) names.
DesignResult WriteLowPass(double cutoff, std::uint32_t m, const Window& window,
                          const KernelFileSet& files, const std::string& outputPath,
                          std::vector<double>& raw, std::vector<double>& kernel) {
  const char* output = outputPath.c_str();
  if (!IsValidWindow(window)) return Failure(DesignStatus::kBadWindow, output);
  // With M = 0 both window arguments are 0/0: there is no kernel to write.
  if (m == 0) return Failure(DesignStatus::kZeroLength, nullptr);
  const double a = DesignTwoPi(window) * cutoff;
  if (!std::isfinite(a)) return Failure(DesignStatus::kNonFiniteResult, output);
  const WindowFunction w(window, m);
  // 64 bits: a length of 2^32 - 1 still has 2^32 coefficients.
  const std::uint64_t count = std::uint64_t{m} + 1;
  const std::uint32_t half = m / 2;
  bool finite = true;
  const DesignResult scratch = WriteKept(
      files.scratch, ExpectedIn(files, files.scratch), count,
      [&](std::uint64_t i) {
        double sinc = a;
        if (i != half) {
          const double d = static_cast<double>(i) - static_cast<double>(half);
          sinc = std::sin(a * d) / d;
        }
        const double value = w(i) * sinc;
        finite = finite && std::isfinite(value);
        return value;
      },
      raw);
  // A non-finite raw value (a·d overflowing for a huge cutoff) belongs to
  // the kernel being designed, so that is the file the result names.
  if (!finite) return Failure(DesignStatus::kNonFiniteResult, output);
  if (!scratch.ok()) return scratch;
  double sum = 0.0;
  for (const double value : raw) sum += value;
  if (sum == 0.0) return Failure(DesignStatus::kZeroSum, output);
  const double scale = 1.0 / sum;
  if (!std::isfinite(sum) || !std::isfinite(scale)) {
    return Failure(DesignStatus::kNonFiniteResult, output);
  }
  return WriteKept(
      outputPath, ExpectedIn(files, outputPath), count,
      [&](std::uint64_t i) { return scale * raw[i]; }, kernel);
}

// Where the chain stops: a band-stop kernel is the chain's Notch.
enum class ChainEnd { kNotch, kBandPass };

// The chain's steps, with `lower` and `upper` as the two low-passes' cutoffs:
// LowPass, LowPass2, HighPass, Notch and, unless `end` says the notch,
// BandPass. Every kernel the designer writes from a band comes from here.
// Each step takes its inputs as the files before it read back, kept in
// `kernels` (by the slot of their FilterId) as they are written.
DesignResult DesignBand(double lower, double upper, std::uint32_t m, const KernelFileSet& files,
                        const Window& window, ChainEnd end, DesignedKernels& kernels) {
  auto& k = kernels.values;
  const std::uint64_t count = std::uint64_t{m} + 1;
  const std::uint64_t half = m / 2;
  const auto path = [&files](FilterId filter) -> const std::string& {
    return KernelPath(files, filter);
  };
  const auto write = [&](FilterId filter, auto valueAt) {
    return WriteKept(path(filter), ExpectedIn(files, path(filter)), count, valueAt,
                     k[SlotOf(filter)]);
  };
  const std::vector<double>& low = k[SlotOf(FilterId::kLowPass)];
  const std::vector<double>& low2 = k[SlotOf(FilterId::kLowPass2)];
  const std::vector<double>& high = k[SlotOf(FilterId::kHighPass)];
  const std::vector<double>& notch = k[SlotOf(FilterId::kNotch)];
  // The raw coefficients of one low-pass, then of the other.
  std::vector<double> raw;
  DesignResult r = WriteLowPass(lower, m, window, files, path(FilterId::kLowPass), raw,
                                k[SlotOf(FilterId::kLowPass)]);
  if (r.ok()) {
    r = WriteLowPass(upper, m, window, files, path(FilterId::kLowPass2), raw,
                     k[SlotOf(FilterId::kLowPass2)]);
  }
  if (r.ok()) {
    r = write(FilterId::kHighPass, [&](std::uint64_t i) { return Inverted(low2[i], i == half); });
  }
  if (r.ok()) r = write(FilterId::kNotch, [&](std::uint64_t i) { return low[i] + high[i]; });
  if (!r.ok() || end == ChainEnd::kNotch) return r;
  return write(FilterId::kBandPass, [&](std::uint64_t i) { return Inverted(notch[i], i == half); });
}

std::string WithTrailingSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Kept in the one table the parser and the help text both read.
constexpr KernelTypeInfo kKernelTypes[] = {
    {KernelType::kLowPass, "lowpass", 1},
    {KernelType::kHighPass, "highpass", 1},
    {KernelType::kBandPass, "bandpass", 2},
    {KernelType::kBandStop, "bandstop", 2},
};

}  // namespace

std::string Describe(const DesignResult& result) {
  std::string where = result.path.empty() ? std::string() : result.path + ": ";
  const auto errorText = [&result] {
    return result.errorNumber != 0
               ? DescribeFileError(result.errorNumber,
                                   result.status == DesignStatus::kOpenForReading)
               : std::string("unknown error");
  };
  switch (result.status) {
    case DesignStatus::kOk:
      return where + "ok";
    case DesignStatus::kZeroLength:
      return where + "kernel length 0: the window is undefined";
    case DesignStatus::kZeroSum:
      return where + "the coefficients sum to zero (as a cutoff of 0 gives): no finite scale";
    case DesignStatus::kNonFiniteResult:
      if (result.line != 0) where += "line " + std::to_string(result.line) + ": ";
      return where + "a coefficient or the scale is not finite";
    case DesignStatus::kOpenForReading:
      return where + "cannot be read: " + errorText();
    case DesignStatus::kOpenForWriting:
      return where + "cannot be created: " + errorText();
    case DesignStatus::kBadValue:
      return where + "line " + std::to_string(result.line) + ": not a number";
    case DesignStatus::kShortFile:
      return where + "ends after " + std::to_string(result.line) +
             (result.line == 1 ? " value" : " values") + ", before the kernel length";
    case DesignStatus::kWriteFailed:
      return where + "write failed: " + errorText();
    case DesignStatus::kBadWindow:
      return where + "the window's Kaiser beta is not in 0.." +
             std::to_string(static_cast<int>(kMaxKaiserBeta));
    case DesignStatus::kUnknownKernelType:
      return where + "unknown kernel type";
  }
  return where + "unknown design status";
}

KernelFileSet DefaultKernelFiles() {
  return KernelFilesIn(ChainLocations::kDefaultDataDir, ChainLocations::kScratchFile);
}

namespace {

// The five kernel files by their layout names in `folder` (ending in '/').
KernelFileSet KernelFilesUnder(const std::string& folder, const std::string& scratchPath) {
  KernelFileSet files;
  files.lowPass = folder + KernelFileName(FilterId::kLowPass);
  files.lowPass2 = folder + KernelFileName(FilterId::kLowPass2);
  files.highPass = folder + KernelFileName(FilterId::kHighPass);
  files.notch = folder + KernelFileName(FilterId::kNotch);
  files.bandPass = folder + KernelFileName(FilterId::kBandPass);
  files.scratch = scratchPath;
  return files;
}

}  // namespace

KernelFileSet KernelFilesIn(const std::string& dataDir, const std::string& scratchPath) {
  return KernelFilesUnder(WithTrailingSlash(dataDir) + ChainLocations::kKernelsDir, scratchPath);
}

std::span<const KernelTypeInfo> KernelTypes() { return kKernelTypes; }

const KernelTypeInfo* FindKernelType(std::string_view name) {
  for (const KernelTypeInfo& info : kKernelTypes) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

KernelDesigner gKernelDesigner;

KernelDesigner::KernelDesigner() = default;
KernelDesigner::~KernelDesigner() = default;

KernelParameters& KernelDesigner::Parameters() { return parameters_; }
const KernelParameters& KernelDesigner::Parameters() const { return parameters_; }

bool KernelDesigner::SetLength(std::uint32_t value) {
  parameters_.length = value;
  return true;
}
bool KernelDesigner::SetCenterFrequency(double value) {
  parameters_.centerFrequency = value;
  return true;
}
bool KernelDesigner::SetHalfWidth(double value) {
  parameters_.halfWidth = value;
  return true;
}
bool KernelDesigner::SetExtraValue(double value) {
  parameters_.extraValue = value;
  return true;
}
bool KernelDesigner::SetExtraFlag(bool value) {
  parameters_.extraFlag = value;
  return true;
}
bool KernelDesigner::SetExtraValue2(double value) {
  parameters_.extraValue2 = value;
  return true;
}
bool KernelDesigner::SetExtraValue3(double value) {
  parameters_.extraValue3 = value;
  return true;
}
bool KernelDesigner::SetExtraCount(std::int32_t value) {
  parameters_.extraCount = value;
  return true;
}
bool KernelDesigner::SetExtraCount2(std::int32_t value) {
  parameters_.extraCount2 = value;
  return true;
}

DesignResult KernelDesigner::DesignLowPass(double cutoff, const char* outputPath,
                                           const char* scratchPath) {
  return DesignLowPass(cutoff, outputPath, scratchPath, Window{});
}

DesignResult KernelDesigner::DesignLowPass(double cutoff, const char* outputPath,
                                           const char* scratchPath, const Window& window) {
  KernelFileSet files;
  files.scratch = scratchPath != nullptr ? scratchPath : "";
  std::vector<double> raw;
  std::vector<double> kernel;
  return WriteLowPass(cutoff, parameters_.length, window, files,
                      outputPath != nullptr ? outputPath : "", raw, kernel);
}

DesignResult KernelDesigner::InvertSpectrum(const char* inputPath, const char* outputPath) {
  const std::uint32_t m = parameters_.length;
  const std::uint64_t count = std::uint64_t{m} + 1;
  // The same integer half at which the low-pass puts its sinc peak.
  const std::uint64_t half = m / 2;

  TextValueReader input;
  if (DesignResult r = OpenInput(input, inputPath); !r.ok()) return r;
  OutputFile output;
  if (DesignResult r = output.Open(outputPath, nullptr); !r.ok()) return r;

  DesignResult result;
  for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
    double value = 0.0;
    result = ReadValue(input, inputPath, i, value);
    if (result.ok()) result = output.Write(i, Inverted(value, i == half));
  }
  return output.Close(result);
}

DesignResult KernelDesigner::NormalizeToGain(const char* inputPath, const char* outputPath,
                                             double gain) {
  const std::uint64_t count = std::uint64_t{parameters_.length} + 1;

  TextValueReader input;
  if (DesignResult r = OpenInput(input, inputPath); !r.ok()) return r;
  double sum = 0.0;
  if (DesignResult r = SumFile(input, inputPath, count, sum); !r.ok()) return r;
  if (sum == 0.0) return Failure(DesignStatus::kZeroSum, inputPath);
  const double scale = gain / sum;
  if (!std::isfinite(sum) || !std::isfinite(scale)) {
    return Failure(DesignStatus::kNonFiniteResult, outputPath);
  }

  input.Close();
  if (DesignResult r = OpenInput(input, inputPath); !r.ok()) return r;
  OutputFile output;
  if (DesignResult r = output.Open(outputPath, nullptr); !r.ok()) return r;
  return WriteScaled(input, inputPath, output, count, scale);
}

DesignResult KernelDesigner::AddKernels(const char* firstInputPath, const char* secondInputPath,
                                        const char* outputPath) {
  const std::uint64_t count = std::uint64_t{parameters_.length} + 1;

  TextValueReader first;
  if (DesignResult r = OpenInput(first, firstInputPath); !r.ok()) return r;
  TextValueReader second;
  if (DesignResult r = OpenInput(second, secondInputPath); !r.ok()) return r;
  OutputFile output;
  if (DesignResult r = output.Open(outputPath, nullptr); !r.ok()) return r;

  DesignResult result;
  for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
    double a = 0.0;
    double b = 0.0;
    result = ReadValue(first, firstInputPath, i, a);
    if (result.ok()) result = ReadValue(second, secondInputPath, i, b);
    if (result.ok()) result = output.Write(i, a + b);
  }
  return output.Close(result);
}

DesignResult KernelDesigner::DesignAllKernels() { return DesignAllKernels(DefaultKernelFiles()); }

DesignResult KernelDesigner::DesignAllKernels(const KernelFileSet& files) {
  return DesignAllKernels(files, Window{});
}

DesignResult KernelDesigner::DesignAllKernels(const KernelFileSet& files, const Window& window) {
  DesignedKernels kernels;
  return DesignAllKernels(files, window, kernels);
}

DesignResult KernelDesigner::DesignAllKernels(const KernelFileSet& files, const Window& window,
                                              DesignedKernels& kernels) {
  const Band band = BandOf(parameters_);
  return DesignBand(band.lower, band.upper, parameters_.length, files, window, ChainEnd::kBandPass,
                    kernels);
}

DesignResult KernelDesigner::DesignKernel(const KernelShape& shape, const char* outputPath,
                                          const char* workDir) {
  // Checked here too, so that the result names the kernel asked for rather
  // than an intermediate file.
  if (!IsValidWindow(shape.window)) return Failure(DesignStatus::kBadWindow, outputPath);
  // The batch run's file names, flat in the work folder.
  const std::string work = WithTrailingSlash(workDir);
  KernelFileSet files = KernelFilesUnder(work, work + ChainLocations::kScratchFile);
  DesignedKernels kernels;

  switch (shape.type) {
    case KernelType::kLowPass:
      return DesignLowPass(shape.cutoff, outputPath, files.scratch.c_str(), shape.window);
    case KernelType::kHighPass:
      // The chain's HighPass is the inversion of its LowPass2.
      if (DesignResult r = DesignLowPass(shape.cutoff, files.lowPass2.c_str(),
                                         files.scratch.c_str(), shape.window);
          !r.ok()) {
        return r;
      }
      return InvertSpectrum(files.lowPass2.c_str(), outputPath);
    case KernelType::kBandStop:
      files.notch = outputPath;
      return DesignBand(shape.cutoff, shape.upperCutoff, parameters_.length, files, shape.window,
                        ChainEnd::kNotch, kernels);
    case KernelType::kBandPass:
      files.bandPass = outputPath;
      return DesignBand(shape.cutoff, shape.upperCutoff, parameters_.length, files, shape.window,
                        ChainEnd::kBandPass, kernels);
  }
  return Failure(DesignStatus::kUnknownKernelType, outputPath);
}

}  // namespace brindlevar
