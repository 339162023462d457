// Designs FIR kernels by the windowed sinc method (Blackman unless told
// otherwise) and transforms kernel coefficient files into new ones.
//
// A kernel coefficient file holds M+1 values, one per line, coefficient 0
// first, with no header; M is the designer's `length`. Every value a step
// works on carries the six significant digits it was written with. The
// transforms stream from file to file; the low-pass design and the
// five-kernel chain write each file once and keep each value as its text
// reads back, so no step reads a file the chain wrote (memory: a few
// vectors of M+1 values).
//
// Operations report what went wrong instead of writing a kernel of nan/inf or
// of made-up values; they never print and never exit.
#ifndef BRINDLEVAR_DESIGN_KERNEL_DESIGNER_H
#define BRINDLEVAR_DESIGN_KERNEL_DESIGNER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "design/filter_id.h"
#include "design/kernel_parameters.h"
#include "design/window.h"
#include "textio/file_identity.h"

namespace brindlevar {

enum class DesignStatus {
  kOk,
  kZeroLength,         // M = 0: the window is 0/0 and the kernel is not a number
  kZeroSum,            // the coefficients sum to zero (for instance a cutoff of 0): no finite scale
  kNonFiniteResult,    // a scale or coefficient came out as nan or inf
  kOpenForReading,     // an input file could not be opened (errorNumber says why)
  kOpenForWriting,     // an output file could not be created (errorNumber says why)
  kBadValue,           // an input file holds a value that is not a number
  kShortFile,          // an input file holds fewer than M+1 values
  kWriteFailed,        // writing an output file failed (errorNumber says why)
  kBadWindow,          // a Kaiser beta outside 0..kMaxKaiserBeta (path: the kernel to design)
  kUnknownKernelType,  // a KernelType value outside the enumeration
};

struct DesignResult {
  DesignStatus status = DesignStatus::kOk;
  std::string path;        // the file concerned, empty for kZeroLength
  std::uint64_t line = 0;  // for kBadValue and kShortFile: the line (kShortFile: values found);
                           // kNonFiniteResult: the output line, or 0 (cutoff or scale at fault)
  int errorNumber = 0;     // errno for open and write failures
  bool ok() const { return status == DesignStatus::kOk; }
};

// One-line description of a failed result, naming the file: for messages.
std::string Describe(const DesignResult& result);

// Where DesignAllKernels writes its five kernels and its scratch file.
struct KernelFileSet {
  std::string lowPass;   // low-pass at centre - half width
  std::string lowPass2;  // low-pass at centre + half width
  std::string highPass;  // spectral inversion of lowPass2
  std::string notch;     // lowPass + highPass
  std::string bandPass;  // spectral inversion of notch
  std::string scratch;   // raw windowed coefficients of the low-pass being designed
  // Files that exist already and must still be the very files that were
  // created (staged temporaries): each is written and read back only through
  // an open that refuses a symbolic link or another file swapped in under
  // its name. Files not listed are opened as they are.
  std::vector<std::pair<std::string, FileIdentity>> expected;
};

// The values of the kernels a design wrote, by the slot of their FilterId,
// each exactly as its file reads back: what a filter run would load from it.
struct DesignedKernels {
  std::array<std::vector<double>, kFilterCount> values;
};

// The kernels one design writes on its own, each made by exactly the steps
// the five-kernel chain takes, so that with the Blackman window they are byte
// for byte the chain's files for the same cutoffs:
//   lowpass(c)       = DesignLowPass(c)                       (LowPass, LowPass2)
//   highpass(c)      = InvertSpectrum(lowpass(c))             (HighPass)
//   bandstop(lo, hi) = AddKernels(lowpass(lo), highpass(hi))  (Notch)
//   bandpass(lo, hi) = InvertSpectrum(bandstop(lo, hi))       (BandPass)
enum class KernelType { kLowPass, kHighPass, kBandPass, kBandStop };

struct KernelTypeInfo {
  KernelType type;
  std::string_view name;  // as the user types it: "lowpass", "highpass", "bandpass", "bandstop"
  int cutoffCount;        // 1, or 2 for the band types (lower edge, then upper)
};

// The four types in the order above, for parsing and help text.
std::span<const KernelTypeInfo> KernelTypes();
// The entry for `name` (lower case, whole), or nullptr.
const KernelTypeInfo* FindKernelType(std::string_view name);

struct KernelShape {
  KernelType type = KernelType::kLowPass;
  // Cycles per sample, used unchanged as the chain uses its cutoffs: nonzero,
  // and meaningful for 0 < cutoff < 0.5. Low- and high-pass read `cutoff`
  // only; the band types read `cutoff` as the lower edge and `upperCutoff` as
  // the upper, and mean a band only when cutoff < upperCutoff. Checking the
  // ranges is the caller's business.
  double cutoff = 0.0;
  double upperCutoff = 0.0;
  Window window;
};

// The standard locations: "C:/Brindlevar/kernels/..." and "TempFile.txt".
KernelFileSet DefaultKernelFiles();
// The same file names under dataDir (which ends in '/' or not) and the scratch file given.
KernelFileSet KernelFilesIn(const std::string& dataDir, const std::string& scratchPath);

class KernelDesigner {
 public:
  KernelDesigner();
  virtual ~KernelDesigner();

  // The designer's own record, not a copy.
  KernelParameters& Parameters();
  const KernelParameters& Parameters() const;

  bool SetLength(std::uint32_t value);
  bool SetCenterFrequency(double value);
  bool SetHalfWidth(double value);
  bool SetExtraValue(double value);
  bool SetExtraFlag(bool value);
  bool SetExtraValue2(double value);
  bool SetExtraValue3(double value);
  bool SetExtraCount(std::int32_t value);
  bool SetExtraCount2(std::int32_t value);

  // Windowed-sinc low-pass with unit gain at zero frequency.
  // cutoff: cycles per sample, used unchanged (a negative cutoff gives the
  // kernel of its magnitude; 0 gives no finite scale). Writes the raw
  // coefficients to scratchPath, then the scaled kernel to outputPath.
  DesignResult DesignLowPass(double cutoff, const char* outputPath,
                             const char* scratchPath = "TempFile.txt");
  // The same with another window (the three-argument form is Blackman).
  DesignResult DesignLowPass(double cutoff, const char* outputPath, const char* scratchPath,
                             const Window& window);
  // -v for every coefficient, 1 - v at index M/2 (rounded down).
  DesignResult InvertSpectrum(const char* inputPath, const char* outputPath);
  // Every coefficient times gain / (sum of the input's coefficients).
  DesignResult NormalizeToGain(const char* inputPath, const char* outputPath, double gain);
  // Coefficient-wise sum of two kernels.
  DesignResult AddKernels(const char* firstInputPath, const char* secondInputPath,
                          const char* outputPath);
  // LowPass, LowPass2, HighPass, Notch, BandPass, in this order; stops at the
  // first step that fails.
  DesignResult DesignAllKernels();
  DesignResult DesignAllKernels(const KernelFileSet& files);
  // The same with another window for both low-passes.
  DesignResult DesignAllKernels(const KernelFileSet& files, const Window& window);
  // The same, keeping the five kernels' values as their files read back.
  DesignResult DesignAllKernels(const KernelFileSet& files, const Window& window,
                                DesignedKernels& kernels);

  // Writes the one kernel `shape` asks for to outputPath, M+1 coefficients
  // with M from `length`. The files it is made from (the chain's names:
  // TempFile.txt, LowPass.txt, LowPass2.txt, HighPass.txt, Notch.txt, as the
  // type needs them) go to workDir, which must exist; they are left there for
  // the caller, who owns the folder (best a private temporary one: the names
  // are fixed). outputPath must not be one of them. A failure leaves no
  // partial outputPath.
  DesignResult DesignKernel(const KernelShape& shape, const char* outputPath, const char* workDir);

 private:
  KernelParameters parameters_;
};

// The one designer of the process. Parameters reach the design and the filter
// runs only through its record.
extern KernelDesigner gKernelDesigner;

}  // namespace brindlevar

#endif  // BRINDLEVAR_DESIGN_KERNEL_DESIGNER_H
