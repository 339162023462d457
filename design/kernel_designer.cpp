/*
 * Builds FIR kernels as text files, each step reading the files that earlier steps wrote. A
 * low-pass is made in two stages: raw windowed sinc values go to a scratch file, then are read
 * back, summed, and read once more to be scaled so that they sum to 1. The high-pass, notch and
 * band-pass follow from low-pass files by negation and addition alone. Each step takes its count
 * of M+1 values from the stored length, so the length must stay the same across steps that share
 * files. Failures travel as DesignResult values: the first one is kept and ends the work.
 */
#include "design/kernel_designer.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "textio/text_value_reader.h"
#include "textio/text_value_writer.h"

namespace brindlevar {

namespace {

// 2π and 4π as these exact decimals, not to full double precision: kernel
// files are compared byte for byte with earlier runs, so the window has to be
// evaluated with the same arguments every time.
constexpr double kTwoPi = 6.2831853;
constexpr double kFourPi = 12.5663706;

// Blackman window coefficients.
constexpr double kWindowA0 = 0.42;
// At i = 0 the three terms give 0.42 - 0.5 + 0.08, zero apart from rounding. At i = M/2 of an even
// M they give 0.42 + 0.5 + 0.08 = 1, which leaves the centre tap at full size.
constexpr double kWindowA1 = 0.5;
constexpr double kWindowA2 = 0.08;

// A null path leaves the result's path empty, and Describe then prints no file prefix. What `line`
// means depends on the status: a line number, a count of values found, or 0 for no line.
DesignResult Failure(DesignStatus status, const char* path, std::uint64_t line = 0,
                     int errorNumber = 0) {
  DesignResult result;
  result.status = status;
  if (path != nullptr) result.path = path;
  result.line = line;
  result.errorNumber = errorNumber;
  return result;
}

// A half-written kernel must not be mistaken for a finished one. Only a
// regular file is removed: an output that names a device or a link (say
// /dev/full in a test) is left as it is.
void RemovePartialOutput(const char* path) {
  // The error_code overloads keep a failed cleanup from throwing. Its error is dropped because the
  // caller already holds the failure it will report.
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::is_regular_file(status)) std::filesystem::remove(path, ec);
}

DesignResult OpenInput(TextValueReader& reader, const char* path) {
  reader.Open(path);
  if (reader.Failed()) {
    const int error = reader.OpenError();
    // EIO stands in when the reader gives no number, so an open failure carries a non-zero
    // errorNumber and Describe has a system message to show.
    return Failure(DesignStatus::kOpenForReading, path, 0, error != 0 ? error : EIO);
  }
  return {};
}

DesignResult OpenOutput(TextValueWriter& writer, const char* path) {
  writer.Open(path);
  if (writer.Failed()) {
    const int error = writer.ErrorNumber();
    return Failure(DesignStatus::kOpenForWriting, path, 0, error != 0 ? error : EIO);
  }
  return {};
}

// Reads the next coefficient; `index` is its 0-based position in the file,
// which is also the number of values found before it.
DesignResult ReadValue(TextValueReader& reader, const char* path, std::uint64_t index,
                       double& value) {
  reader.ReadDouble(value);
  if (reader.LastStatus() == ReadStatus::kOk && !reader.Failed()) return {};
  // Tested before the status, so that a device or file error is reported with its number and not
  // as a short or malformed file.
  if (reader.ReadError() != 0) {
    return Failure(DesignStatus::kOpenForReading, path, reader.LastLine(), reader.ReadError());
  }
  switch (reader.LastStatus()) {
    case ReadStatus::kBlocked:
    case ReadStatus::kEndOfInput:
      // A blocked read counts as the end of the file. With M = 4 and three values present, the
      // read at index 3 fails and the message says the file ends after 3 values.
      return Failure(DesignStatus::kShortFile, path, index);
    default:
      return Failure(DesignStatus::kBadValue, path, reader.LastLine());
  }
}

// `index` is the 0-based position of the value in the output file.
DesignResult WriteValue(TextValueWriter& writer, const char* path, std::uint64_t index,
                        double value) {
  // Checked before writing, so nan or inf never reaches a file. One value per line makes the line
  // number index + 1.
  if (!std::isfinite(value)) return Failure(DesignStatus::kNonFiniteResult, path, index + 1);
  writer.WriteDouble(value);
  if (writer.Failed()) {
    const int error = writer.ErrorNumber();
    return Failure(DesignStatus::kWriteFailed, path, 0, error != 0 ? error : EIO);
  }
  return {};
}

DesignResult CloseOutput(TextValueWriter& writer, const char* path) {
  writer.Close();
  // Failure is tested again after Close, so an error that shows only then still fails the step.
  if (writer.Failed()) {
    const int error = writer.ErrorNumber();
    return Failure(DesignStatus::kWriteFailed, path, 0, error != 0 ? error : EIO);
  }
  return {};
}

// Sum of the first `count` values of `path`, in reading order.
DesignResult SumFile(TextValueReader& reader, const char* path, std::uint64_t count, double& sum) {
  // Sums the values as the text holds them, so a scale derived from this sum fits the same rounded
  // values that WriteScaled reads later. Values past `count` are not read.
  sum = 0.0;
  for (std::uint64_t i = 0; i < count; ++i) {
    double value = 0.0;
    if (DesignResult r = ReadValue(reader, path, i, value); !r.ok()) return r;
    sum += value;
  }
  return {};
}

// Writes scale × v for the first `count` values v of the open reader to the
// open writer. On failure the output is closed and removed.
DesignResult WriteScaled(TextValueReader& reader, const char* inputPath, TextValueWriter& writer,
                         const char* outputPath, std::uint64_t count, double scale) {
  DesignResult result;
  for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
    double value = 0.0;
    result = ReadValue(reader, inputPath, i, value);
    if (result.ok()) result = WriteValue(writer, outputPath, i, scale * value);
  }
  // Closed whether or not the loop succeeded, and before the removal below. The close status
  // counts only if nothing failed earlier, so the first cause is the one reported.
  DesignResult closed = CloseOutput(writer, outputPath);
  if (result.ok()) result = closed;
  if (!result.ok()) RemovePartialOutput(outputPath);
  return result;
}

}  // namespace

std::string Describe(const DesignResult& result) {
  std::string where = result.path.empty() ? std::string() : result.path + ": ";
  const auto errorText = [&result] {
    return result.errorNumber != 0 ? std::system_category().message(result.errorNumber)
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
  }
  // Reached only by a status value outside the enumerators, since each of them returns above.
  return where + "unknown design status";
}

// The kernels go to a fixed directory, while the scratch name is relative and so lands in the
// current directory of the process.
KernelFileSet DefaultKernelFiles() { return KernelFilesIn("C:/Brindlevar/", "TempFile.txt"); }

KernelFileSet KernelFilesIn(const std::string& dataDir, const std::string& scratchPath) {
  std::string kernels = dataDir;
  // "data" and "data/" both give "data/kernels/". An empty dataDir gets no slash, which keeps the
  // result relative: "kernels/", not "/kernels/".
  if (!kernels.empty() && kernels.back() != '/') kernels += '/';
  kernels += "kernels/";
  KernelFileSet files;
  files.lowPass = kernels + "LowPass.txt";
  files.lowPass2 = kernels + "LowPass2.txt";
  files.highPass = kernels + "HighPass.txt";
  files.notch = kernels + "Notch.txt";
  files.bandPass = kernels + "BandPass.txt";
  files.scratch = scratchPath;
  return files;
}

KernelDesigner::KernelDesigner() = default;
KernelDesigner::~KernelDesigner() = default;

// Changes made through this reference take effect at the next operation, because each one reads
// the parameters when it is called.
KernelParameters& KernelDesigner::Parameters() { return parameters_; }
const KernelParameters& KernelDesigner::Parameters() const { return parameters_; }

// Like the other setters, stores any value and returns true. A length of 0 is refused later, by
// DesignLowPass.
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
  const std::uint32_t m = parameters_.length;
  // With M = 0 both window arguments are 0/0: there is no kernel to write.
  if (m == 0) return Failure(DesignStatus::kZeroLength, nullptr);
  // 64 bits: a length of 2^32 - 1 still has 2^32 coefficients.
  const std::uint64_t count = std::uint64_t{m} + 1;
  // Rounded down: M = 4 and M = 5 both put the peak at index 2. InvertSpectrum has to round the
  // same way, or its 1 would miss the peak.
  const std::uint32_t half = m / 2;
  const double length = static_cast<double>(m);
  const double a = kTwoPi * cutoff;
  // Stops a nan, infinite or overflowing cutoff before the scratch file is touched.
  if (!std::isfinite(a)) return Failure(DesignStatus::kNonFiniteResult, outputPath);

  // Raw coefficients go to the scratch file so that memory stays flat for any M;
  // everything after this works on them as rounded by the file's text.
  {
    TextValueWriter scratch;
    if (DesignResult r = OpenOutput(scratch, scratchPath); !r.ok()) return r;
    DesignResult result;
    for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
      const double x = static_cast<double>(i);
      // The product is taken before the division; another order could round differently and change
      // digits in the files. For M = 4 and i = 1, c1 is about π/2 and c2 about π, so the window is
      // 0.42 - 0 - 0.08 = 0.34.
      const double c1 = (kTwoPi * x) / length;
      const double c2 = (kFourPi * x) / length;
      const double window = (kWindowA0 - kWindowA1 * std::cos(c1)) + kWindowA2 * std::cos(c2);
      // The limit of sin(a·d)/d as d goes to 0, needed at the peak where the division would be
      // 0/0. The usual 1/π factor is left out because dividing by the sum cancels any constant
      // factor.
      double sinc = a;
      if (i != half) {
        const double d = x - static_cast<double>(half);
        sinc = std::sin(a * d) / d;
      }
      const double raw = window * sinc;
      // A non-finite raw value (a·d overflowing for a huge cutoff) belongs to
      // the kernel being designed, so that is the file the result names.
      if (!std::isfinite(raw)) {
        result = Failure(DesignStatus::kNonFiniteResult, outputPath);
      } else {
        result = WriteValue(scratch, scratchPath, i, raw);
      }
    }
    DesignResult closed = CloseOutput(scratch, scratchPath);
    if (result.ok()) result = closed;
    if (!result.ok()) {
      RemovePartialOutput(scratchPath);
      return result;
    }
  }

  TextValueReader scratch;
  if (DesignResult r = OpenInput(scratch, scratchPath); !r.ok()) return r;
  double sum = 0.0;
  if (DesignResult r = SumFile(scratch, scratchPath, count, sum); !r.ok()) return r;
  // A cutoff of 0 makes `a` and with it every raw value zero, which ends here before the division.
  if (sum == 0.0) return Failure(DesignStatus::kZeroSum, outputPath);
  const double scale = 1.0 / sum;
  // A sum that is tiny but not zero passes the test above, yet 1/sum can overflow: 1e-310 gives
  // infinity.
  if (!std::isfinite(sum) || !std::isfinite(scale)) {
    return Failure(DesignStatus::kNonFiniteResult, outputPath);
  }

  // Reopened rather than rewound: the second pass starts from a fresh reader
  // state whatever the first pass left.
  scratch.Close();
  if (DesignResult r = OpenInput(scratch, scratchPath); !r.ok()) return r;
  TextValueWriter output;
  // Opened only once the scale is known, so a failure in the raw or summing pass leaves an
  // existing output file untouched.
  if (DesignResult r = OpenOutput(output, outputPath); !r.ok()) return r;
  DesignResult result = WriteScaled(scratch, scratchPath, output, outputPath, count, scale);
  scratch.Close();
  return result;
}

// Subtracts the kernel from a unit impulse at the peak, so a coefficient sum s becomes 1 - s. For
// M = 2, the values 0.25, 0.5, 0.25 become -0.25, 0.5, -0.25: gain 1 at zero frequency turns into
// 0. The input is still being read while the output is written, so the two paths must differ.
DesignResult KernelDesigner::InvertSpectrum(const char* inputPath, const char* outputPath) {
  const std::uint32_t m = parameters_.length;
  const std::uint64_t count = std::uint64_t{m} + 1;
  // The same integer half at which the low-pass puts its sinc peak.
  const std::uint64_t half = m / 2;

  TextValueReader input;
  if (DesignResult r = OpenInput(input, inputPath); !r.ok()) return r;
  TextValueWriter output;
  if (DesignResult r = OpenOutput(output, outputPath); !r.ok()) return r;

  DesignResult result;
  for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
    double value = 0.0;
    result = ReadValue(input, inputPath, i, value);
    if (result.ok()) result = WriteValue(output, outputPath, i, i == half ? 1.0 - value : -value);
  }
  DesignResult closed = CloseOutput(output, outputPath);
  if (result.ok()) result = closed;
  input.Close();
  if (!result.ok()) RemovePartialOutput(outputPath);
  return result;
}

// A first pass finds the sum and a second writes the scaled values: a sum of 4 and a gain of 2
// halve every coefficient. The input is open during the writing, so the output must be another
// file.
DesignResult KernelDesigner::NormalizeToGain(const char* inputPath, const char* outputPath,
                                             double gain) {
  const std::uint64_t count = std::uint64_t{parameters_.length} + 1;

  TextValueReader input;
  if (DesignResult r = OpenInput(input, inputPath); !r.ok()) return r;
  double sum = 0.0;
  if (DesignResult r = SumFile(input, inputPath, count, sum); !r.ok()) return r;
  // Names the input, whose coefficients are the cause, where DesignLowPass names the kernel it was
  // asked to make.
  if (sum == 0.0) return Failure(DesignStatus::kZeroSum, inputPath);
  const double scale = gain / sum;
  if (!std::isfinite(sum) || !std::isfinite(scale)) {
    return Failure(DesignStatus::kNonFiniteResult, outputPath);
  }

  input.Close();
  if (DesignResult r = OpenInput(input, inputPath); !r.ok()) return r;
  TextValueWriter output;
  if (DesignResult r = OpenOutput(output, outputPath); !r.ok()) return r;
  DesignResult result = WriteScaled(input, inputPath, output, outputPath, count, scale);
  input.Close();
  return result;
}

// Reads both inputs in step, pairing values by index. Either one running short of M+1 values fails
// the whole sum, and the result names that file.
DesignResult KernelDesigner::AddKernels(const char* firstInputPath, const char* secondInputPath,
                                        const char* outputPath) {
  const std::uint64_t count = std::uint64_t{parameters_.length} + 1;

  TextValueReader first;
  if (DesignResult r = OpenInput(first, firstInputPath); !r.ok()) return r;
  TextValueReader second;
  if (DesignResult r = OpenInput(second, secondInputPath); !r.ok()) return r;
  TextValueWriter output;
  if (DesignResult r = OpenOutput(output, outputPath); !r.ok()) return r;

  DesignResult result;
  for (std::uint64_t i = 0; i < count && result.ok(); ++i) {
    double a = 0.0;
    double b = 0.0;
    result = ReadValue(first, firstInputPath, i, a);
    if (result.ok()) result = ReadValue(second, secondInputPath, i, b);
    if (result.ok()) result = WriteValue(output, outputPath, i, a + b);
  }
  first.Close();
  second.Close();
  DesignResult closed = CloseOutput(output, outputPath);
  if (result.ok()) result = closed;
  if (!result.ok()) RemovePartialOutput(outputPath);
  return result;
}

DesignResult KernelDesigner::DesignAllKernels() { return DesignAllKernels(DefaultKernelFiles()); }

DesignResult KernelDesigner::DesignAllKernels(const KernelFileSet& files) {
  // A centre of 0.1 and a half width of 0.02 give cutoffs of 0.08 and 0.12. A half width equal to
  // the centre makes the lower cutoff 0, and the first design then fails with kZeroSum.
  const double lowerCutoff = parameters_.centerFrequency - parameters_.halfWidth;
  const double upperCutoff = parameters_.centerFrequency + parameters_.halfWidth;
  const char* scratch = files.scratch.c_str();

  if (DesignResult r = DesignLowPass(lowerCutoff, files.lowPass.c_str(), scratch); !r.ok()) {
    return r;
  }
  // Reuses the scratch path, which the first design has finished reading by now.
  if (DesignResult r = DesignLowPass(upperCutoff, files.lowPass2.c_str(), scratch); !r.ok()) {
    return r;
  }
  if (DesignResult r = InvertSpectrum(files.lowPass2.c_str(), files.highPass.c_str()); !r.ok()) {
    return r;
  }
  // The sum passes what lies below the lower cutoff or above the upper one and rejects the band
  // between. Both inputs must come from the same length so that their peaks line up.
  if (DesignResult r =
          AddKernels(files.lowPass.c_str(), files.highPass.c_str(), files.notch.c_str());
      !r.ok()) {
    return r;
  }
  // Inverting the notch leaves the band between the cutoffs. If this or an earlier step fails, the
  // kernels already finished stay on disk.
  return InvertSpectrum(files.notch.c_str(), files.bandPass.c_str());
}

}  // namespace brindlevar
