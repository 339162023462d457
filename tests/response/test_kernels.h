// The five kernels of a band, built in memory at full double precision so
// that the response tests do not depend on the design module or on files.
#ifndef BRINDLEVAR_TESTS_RESPONSE_TEST_KERNELS_H
#define BRINDLEVAR_TESTS_RESPONSE_TEST_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/reference_kernel.h"

namespace brindlevar::testing {

// Blackman-windowed sinc, M+1 taps, sinc peak at M/2 rounded down, scaled to
// unit sum, with 2π to full precision.
inline std::vector<double> BlackmanLowPass(std::uint32_t m, double cutoff) {
  return ReferenceBlackmanLowPass(m, cutoff);
}

// Negated kernel plus a unit impulse at the sinc's peak.
inline std::vector<double> InvertSpectrum(std::vector<double> kernel) {
  for (double& c : kernel) c = -c;
  kernel[(kernel.size() - 1) / 2] += 1.0;
  return kernel;
}

inline std::vector<double> AddKernels(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

struct BandKernels {
  std::vector<double> lowPass, lowPass2, highPass, notch, bandPass;
};

inline BandKernels MakeBandKernels(std::uint32_t m, double centre, double halfWidth) {
  BandKernels k;
  k.lowPass = BlackmanLowPass(m, centre - halfWidth);
  k.lowPass2 = BlackmanLowPass(m, centre + halfWidth);
  k.highPass = InvertSpectrum(k.lowPass2);
  k.notch = AddKernels(k.lowPass, k.highPass);
  k.bandPass = InvertSpectrum(k.notch);
  return k;
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_RESPONSE_TEST_KERNELS_H
