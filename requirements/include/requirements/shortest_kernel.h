// The shortest kernel that meets a filter's requirements: estimate M by
// Kaiser's formulas, find a length that meets them from there up, then try
// every length from well below the estimate up to it, shortest first.
// Meeting the requirements is not monotonic in M, so neither a bisection
// nor a walk down from the estimate that stops at the first failure finds
// the shortest. Long kernels, whose lengths cost seconds each, get a
// bounded search instead: bisection between a failing and a meeting
// length, then every length of a short interval below the meeting one.
#ifndef BRINDLEVAR_REQUIREMENTS_SHORTEST_KERNEL_H
#define BRINDLEVAR_REQUIREMENTS_SHORTEST_KERNEL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "design/window.h"
#include "requirements/filter_requirements.h"
#include "requirements/kernel_measurement.h"

namespace brindlevar {

struct DesignedKernel {
  std::vector<double> taps;  // M + 1 coefficients
  std::string error;         // empty on success, else one line saying what failed
  bool cannotMeet = false;   // see DesignForRequirements' onlyIfItCanMeet
  // Equiripple: the optimum lies below what double precision resolves; the
  // taps are the best the exchange reached (OptimalDesign::atPrecisionLimit).
  bool atPrecisionLimit = false;
  bool ok() const { return error.empty(); }
};

// The window a requirement design by the window method uses: Kaiser's, its
// beta from KaiserAttenuationDb (the tighter of the two bands' tolerances).
Window RequirementWindow(const FilterRequirements& requirements);

// One kernel of M + 1 taps by `method` for the requirements' bands. The
// window method uses RequirementWindow; equiripple and least squares weight
// each band by 1 / its allowed deviation, or all alike when no attenuation
// is given (attenuationDb 0, for a design of a given length).
// onlyIfItCanMeet: an equiripple design stops as soon as it proves that no
// kernel of this length meets the requirements (cannotMeet, no taps).
DesignedKernel DesignForRequirements(const FilterRequirements& requirements, DesignMethod method,
                                     std::uint32_t m, bool onlyIfItCanMeet = false);

// The longest kernel (M) a method designs: the kernel length limit for the
// window method, the optimal designs' tap limit less one for the others.
std::uint64_t LongestDesign(DesignMethod method);
// The shortest (M): 1 for the window method, 2 (three taps) for the others.
std::uint64_t ShortestDesign(DesignMethod method);

struct RequirementDesign {
  DesignedKernel kernel;
  KernelMeasurement achieved;
  // The kernel two shorter (or one, for a type that allows either parity),
  // which fails a requirement: the one that bound the length. Absent when
  // the kernel is the shortest the type allows.
  bool hasShorter = false;
  // The lowest length of the search interval: every allowed length from it
  // up to the kernel's was designed, and those that were not shorter
  // failed a requirement (or could not be designed).
  std::uint32_t searchedFrom = 0;
  std::uint32_t shorterLength = 0;
  KernelMeasurement shorter;
  // The requirements cannot be met within LongestDesign (a usage error);
  // otherwise a failure of the design itself.
  bool unmeetable = false;
};

// Told before each length is designed: the length M and how many were
// designed before it (for a progress line; a search of long kernels can
// take seconds).
using SearchProgress = std::function<void(std::uint64_t m, std::size_t designed)>;

// The interval searched starts 20% below the estimate for the window
// design, 10% for the minimax and least-squares ones, or, for long
// kernels, as far below the first length found to meet as a bounded amount
// of work allows (at least the two next shorter lengths); should its lowest
// length meet, it grows down until one fails. A length whose design fails
// counts as failing; the search goes on. Requirements whose estimate lies
// beyond LongestDesign are refused before any design (unmeetable).
// The requirements must have passed CheckRequirements.
RequirementDesign DesignShortestKernel(const FilterRequirements& requirements, DesignMethod method,
                                       const SearchProgress& progress = {});

}  // namespace brindlevar

#endif  // BRINDLEVAR_REQUIREMENTS_SHORTEST_KERNEL_H
