// Designs FIR kernels by the Blackman-windowed sinc method and transforms
// kernel coefficient files into new ones.
//
// A kernel coefficient file holds M+1 values, one per line, coefficient 0
// first, with no header; M is the designer's `length`. Every operation
// streams from file to file: no kernel is held in memory, and every value a
// step reads back carries the six significant digits it was written with.
//
// Operations report what went wrong instead of writing a kernel of nan/inf or
// of made-up values; they never print and never exit.
#ifndef BRINDLEVAR_DESIGN_KERNEL_DESIGNER_H
#define BRINDLEVAR_DESIGN_KERNEL_DESIGNER_H

#include <cstdint>
#include <string>

#include "design/kernel_parameters.h"

namespace brindlevar {

enum class DesignStatus {
  kOk,
  kZeroLength,       // M = 0: the window is 0/0 and the kernel is not a number
  kZeroSum,          // the coefficients sum to zero (for instance a cutoff of 0): no finite scale
  kNonFiniteResult,  // a scale or coefficient came out as nan or inf
  kOpenForReading,   // an input file could not be opened (errorNumber says why)
  kOpenForWriting,   // an output file could not be created (errorNumber says why)
  kBadValue,         // an input file holds a value that is not a number
  kShortFile,        // an input file holds fewer than M+1 values
  kWriteFailed,      // writing an output file failed (errorNumber says why)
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

 private:
  KernelParameters parameters_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_DESIGN_KERNEL_DESIGNER_H
