// The filter-design parameters read from the parameter file.
#ifndef BRINDLEVAR_DESIGN_KERNEL_PARAMETERS_H
#define BRINDLEVAR_DESIGN_KERNEL_PARAMETERS_H

#include <cstdint>

namespace brindlevar {

// Every field starts at zero and is stored unchanged by whoever writes it;
// nothing here is validated (the application checks the ranges it needs).
struct KernelParameters {
  std::uint32_t length = 0;      // kernel length M: every kernel has M+1 coefficients
  double centerFrequency = 0.0;  // centre of the band, cycles per sample
  double halfWidth = 0.0;        // half the band's width, cycles per sample
  double extraValue = 0.0;       // fourth value of the parameter file; stored only
  bool extraFlag = false;        // fifth value of the parameter file; stored only
  double extraValue2 = 0.0;      // stored only
  double extraValue3 = 0.0;      // stored only
  std::int32_t extraCount = 0;   // stored only
  std::int32_t extraCount2 = 0;  // stored only
};

// The band of the parameters: its edges are the cutoffs of the two low-pass
// designs (lower: LowPass, upper: LowPass2).
struct Band {
  double lower = 0.0;  // centre - half width, cycles per sample
  double upper = 0.0;  // centre + half width
};
inline Band BandOf(const KernelParameters& parameters) {
  return {parameters.centerFrequency - parameters.halfWidth,
          parameters.centerFrequency + parameters.halfWidth};
}

}  // namespace brindlevar

#endif  // BRINDLEVAR_DESIGN_KERNEL_PARAMETERS_H
