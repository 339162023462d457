// Designs one equiripple kernel from a band list and writes its taps, one
// per line, to standard output; the benchmark script times it and measures
// the taps beside scipy's remez.
//
//   equiripple_design TAPS LOWER:UPPER:GAIN:WEIGHT [...]
//
// On standard error: ok|precision|failed, iterations, the largest weighted
// error the design reports, the seconds it took (wall clock, then processor
// time), and the error text.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "optimal/optimal_design.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: equiripple_design TAPS LOWER:UPPER:GAIN:WEIGHT [...]\n");
    return 2;
  }
  const auto count = static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10));
  std::vector<brindlevar::DesignBand> bands;
  for (int i = 2; i < argc; ++i) {
    brindlevar::DesignBand band{};
    if (std::sscanf(argv[i], "%lf:%lf:%lf:%lf", &band.lower, &band.upper, &band.gain,
                    &band.weight) != 4) {
      std::fprintf(stderr, "equiripple_design: band %d: want LOWER:UPPER:GAIN:WEIGHT, got %s\n",
                   i - 1, argv[i]);
      return 2;
    }
    bands.push_back(band);
  }
  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  const brindlevar::OptimalDesign design = brindlevar::DesignEquiripple(count, bands);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  for (const double tap : design.taps) std::printf("%.17g\n", tap);
  const char* state = !design.ok ? "failed" : design.atPrecisionLimit ? "precision" : "ok";
  std::fprintf(stderr, "%s %d %.6g %.4f %.4f %s\n", state, design.iterations,
               design.largestWeightedError, seconds.count(), cpu, design.error.c_str());
  return design.ok ? 0 : 1;
}
