// What a kernel achieves, in numbers and as the text `design --report`
// prints: taps, method, band edges, the passband's largest deviation, the
// stopband's smallest attenuation, the -3 dB and -6 dB frequencies, the
// group delay and, for a design from requirements, which one bound the
// length.
#ifndef BRINDLEVAR_REQUIREMENTS_DESIGN_REPORT_H
#define BRINDLEVAR_REQUIREMENTS_DESIGN_REPORT_H

#include <span>
#include <string>
#include <vector>

#include "requirements/filter_requirements.h"
#include "requirements/kernel_measurement.h"
#include "requirements/shortest_kernel.h"

namespace brindlevar {

// What the report is about, besides the taps.
struct ReportSubject {
  KernelType type = KernelType::kLowPass;
  double cutoff = 0.0;       // cycles per sample
  double upperCutoff = 0.0;  // band types
  // Transition width in cycles per sample; 0: none was given, and each
  // stop band starts at the response's first null past its cutoff (the end
  // of a window design's main lobe), each pass band as far the other side.
  double transition = 0.0;
  std::string method;  // "window kaiser:7.857", "equiripple", ...
  double rate = 0.0;   // Hz; 0: frequencies in cycles per sample
  // A design from requirements: what was asked and what the search found.
  const FilterRequirements* requirements = nullptr;
  const RequirementDesign* search = nullptr;
  // Bands given edge by edge, and each as the user typed it ("pass
  // 0:1kHz"), in the same order: the report names them so and measures each
  // one. Empty: the type's bands.
  std::vector<RequirementBand> bands{};
  std::vector<std::string> bandWords{};
  // Requirements taken at their defaults, said so beside them.
  bool defaultAttenuation = false;
  bool defaultTransition = false;
};

// A measured figure in six digits rounded the safe way, so that the bound
// printed holds: an "at most" figure (direction +1) never below the value,
// an "at least" figure (-1) never above it. AtMost and AtLeast add
// " dB at most" and " dB at least".
std::string Bound(double value, int direction);
std::string AtMost(double value);
std::string AtLeast(double value);

// Frequencies where |H| crosses levelDb, ascending, each refined on the
// response itself between two grid points.
std::vector<double> LevelCrossings(const DenseResponse& response, std::span<const double> taps,
                                   double levelDb);

struct GroupDelay {
  double samples = 0.0;
  bool linearPhase = false;  // symmetric taps: the delay is M/2 at every frequency
  double at = 0.0;           // otherwise: the frequency it was measured at (cycles per sample)
};
// M/2 for taps symmetric to within 1e-5 of the largest (six-digit kernels
// included); otherwise the delay at `frequency`.
GroupDelay KernelGroupDelay(std::span<const double> taps, double frequency);

// The transition width the report measures when none was given (see
// ReportSubject::transition).
double MeasuredTransition(const DenseResponse& response, const ReportSubject& subject);

// The report, one line per item, each ending in '\n'.
std::string DesignReportText(std::span<const double> taps, const ReportSubject& subject);

// What can be measured of a kernel read from `source` (a file name), with
// no bands to measure it on: taps, the -3 dB and -6 dB frequencies and the
// group delay, in the same lines as DesignReportText. rate: Hz; 0:
// frequencies in cycles per sample.
std::string KernelFileReportText(std::span<const double> taps, const std::string& source,
                                 double rate);

}  // namespace brindlevar

#endif  // BRINDLEVAR_REQUIREMENTS_DESIGN_REPORT_H
