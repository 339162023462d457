#include "requirements/shortest_kernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>

#include "convolution/stream_convolver.h"
#include "design/full_precision_sinc.h"
#include "optimal/optimal_design.h"
#include "requirements/kaiser_formulas.h"

namespace brindlevar {

Window RequirementWindow(const FilterRequirements& requirements) {
  return {WindowKind::kKaiser, KaiserBeta(KaiserAttenuationDb(requirements))};
}

namespace {

// The largest weighted error of an equiripple kernel that could still meet
// the requirements: each band is weighted by 1 / its allowed deviation, and
// the pass bands allow 10^(R/20) - 1 above the gain where the weight counts
// the smaller 1 - 10^(-R/20) below it, a factor 10^(R/20) more. Without a
// ripple to keep (or without requirements) the pass bands can err freely:
// no limit. (An amplitude near -1 in a pass band would meet the ripple with
// a weighted error above this; no fit near these errors comes close.)
double LargestMeetingError(const FilterRequirements& requirements) {
  if (requirements.attenuationDb <= 0.0 || requirements.rippleDb <= 0.0) {
    return std::numeric_limits<double>::infinity();
  }
  // The margin keeps the exchange's rounding on the safe side.
  return std::pow(10.0, requirements.rippleDb / 20.0) * (1.0 + 1e-6);
}

}  // namespace

DesignedKernel DesignForRequirements(const FilterRequirements& requirements, DesignMethod method,
                                     std::uint32_t m, bool onlyIfItCanMeet) {
  DesignedKernel result;
  if (method == DesignMethod::kWindow) {
    KernelShape shape{requirements.type, requirements.cutoff, requirements.upperCutoff,
                      RequirementWindow(requirements)};
    FullPrecisionKernel kernel = DesignFullPrecisionSinc(shape, m);
    result.taps = std::move(kernel.taps);
    result.error = std::move(kernel.error);
    return result;
  }
  const bool weighted = requirements.attenuationDb > 0.0;
  const double passWeight =
      weighted ? 1.0 / PassbandDeviation(EffectiveRippleDb(requirements)) : 1.0;
  const double stopWeight = weighted ? 1.0 / StopbandDeviation(requirements.attenuationDb) : 1.0;
  // A pass band's ripple is relative to its gain, so its error may be
  // larger in proportion.
  std::vector<DesignBand> bands;
  for (const RequirementBand& band : RequirementBands(requirements)) {
    bands.push_back({band.lower, band.upper, band.gain,
                     band.weight * (band.pass() ? passWeight / band.gain : stopWeight)});
  }
  const std::size_t count = std::size_t{m} + 1;
  OptimalDesign design =
      method == DesignMethod::kEquiripple
          ? DesignEquiripple(count, bands, kEquirippleMaxIterations,
                             onlyIfItCanMeet ? LargestMeetingError(requirements)
                                             : std::numeric_limits<double>::infinity())
          : DesignLeastSquares(count, bands);
  if (design.exceedsLimit) {
    result.cannotMeet = true;
    result.error = "no equiripple kernel of " + std::to_string(count) + " taps meets them";
    return result;
  }
  if (design.exchangeFailed) {
    // The exchange's own trouble (rounding, the alternation it follows)
    // means nothing to the user; what they can change does.
    result.error = "the equiripple design of " + std::to_string(count) +
                   " taps does not converge for these bands: try fewer taps, another "
                   "transition width, or --design least-squares or window";
    return result;
  }
  if (!design.ok) {
    result.error = DesignMethodNameOf(method) + " design of " + std::to_string(count) +
                   " taps failed: " + design.error;
    return result;
  }
  result.taps = std::move(design.taps);
  result.atPrecisionLimit = design.atPrecisionLimit;
  return result;
}

std::uint64_t LongestDesign(DesignMethod method) {
  if (method == DesignMethod::kWindow) return StreamConvolver::kMaxLength;
  return kMaxOptimalTaps - 1;
}

std::uint64_t ShortestDesign(DesignMethod method) {
  return method == DesignMethod::kWindow ? 1 : 2;
}

namespace {

// How far below the estimate the search interval starts: Kaiser's formula
// misses by a few percent either way, and meeting the requirements is not
// monotonic in M (the ripples of two transition bands add up or cancel as
// M changes), so a length well below the estimate can meet them while
// longer ones fail. The minimax designs' estimate errs less and each of
// their lengths costs far more: a tenth below it.
constexpr double kWindowIntervalBelow = 0.2;
constexpr double kOptimalIntervalBelow = 0.1;
// How far above the last failing length the next probe up lies while no
// length meets yet; the lengths skipped are scanned afterwards.
constexpr std::uint64_t kProbeGrowth = 8;  // one eighth
// The lengths scanned one by one cost in all at most about this much work,
// in units of LengthCost: (M + 1) for the window design (its design and its
// measurement grow with M), (M + 1)^2 for the minimax design (each exchange
// spans the grid), (M + 1)^3 / 4096 for least squares (its factorisation
// grows as the cube). Below it every length of the interval is scanned;
// for long kernels the interval ends this many lengths below the first
// that meets, never fewer than the two the report compares with. About
// five seconds each on a slow machine at the longest, so that with the
// probes up from the estimate a search answers within about ten.
constexpr double kWindowScanWork = 1 << 18;
constexpr double kEquirippleScanWork = 1 << 24;
constexpr double kLeastSquaresScanWork = 1 << 22;
constexpr double kLeastSquaresCubeScale = 4096.0;
constexpr std::uint64_t kFewestScanned = 2;

double LengthCost(DesignMethod method, std::uint64_t m) {
  const auto taps = static_cast<double>(m + 1);
  switch (method) {
    case DesignMethod::kWindow:
      return taps;
    case DesignMethod::kEquiripple:
      return taps * taps;
    case DesignMethod::kLeastSquares:
      return taps * taps * taps / kLeastSquaresCubeScale;
  }
  return taps;
}

double ScanWork(DesignMethod method) {
  switch (method) {
    case DesignMethod::kWindow:
      return kWindowScanWork;
    case DesignMethod::kEquiripple:
      return kEquirippleScanWork;
    case DesignMethod::kLeastSquares:
      return kLeastSquaresScanWork;
  }
  return kWindowScanWork;
}

struct Probe {
  bool designed = false;  // false: the design itself failed at this length
  bool meets = false;
  bool measured = false;  // `achieved` holds the full measurement
  KernelMeasurement achieved;
};

// The lengths one search may try, and what each gave.
class LengthSearch {
 public:
  LengthSearch(const FilterRequirements& requirements, DesignMethod method,
               const SearchProgress& progress)
      : requirements_(requirements),
        method_(method),
        progress_(progress),
        bands_(RequirementBands(requirements)),
        ripple_(RequiredRippleDb(requirements)),
        // A symmetric kernel of odd M is zero at 0.5: a type that passes
        // 0.5 takes even lengths only, as does a delay of whole samples.
        step_(bands_.back().pass() || requirements.wholeSampleDelay ? 2 : 1),
        shortest_(std::max(step_, ShortestDesign(method))),
        longest_(LongestDesign(method) / step_ * step_) {}

  std::uint64_t Step() const { return step_; }
  std::uint64_t Shortest() const { return shortest_; }
  std::uint64_t Longest() const { return longest_; }
  // The nearest length the type allows at or above m, within the limits.
  std::uint64_t Allowed(std::uint64_t m) const {
    return std::clamp((m + step_ - 1) / step_ * step_, shortest_, longest_);
  }
  const std::string& LastError() const { return lastError_; }
  const std::map<std::uint64_t, Probe>& Probes() const { return probes_; }
  DesignedKernel& Best() { return best_; }

  // The most lengths below `pass` that one search scans.
  double IntervalBelow() const {
    return method_ == DesignMethod::kWindow ? kWindowIntervalBelow : kOptimalIntervalBelow;
  }
  std::uint64_t MostScanned(std::uint64_t pass) const {
    const double lengths = ScanWork(method_) / LengthCost(method_, pass);
    return std::max(kFewestScanned, static_cast<std::uint64_t>(lengths));
  }

  // Designs and measures a kernel of length m (once); keeps the shortest
  // that meets the requirements. A length whose design fails does not meet
  // them, and the search goes on without it.
  bool Meets(std::uint64_t m) {
    if (const auto found = probes_.find(m); found != probes_.end()) return found->second.meets;
    if (progress_) progress_(m, probes_.size());
    Probe& probe = probes_[m];
    DesignedKernel kernel = Design(m, true);
    probe.designed = kernel.ok() || kernel.cannotMeet;
    if (!kernel.ok()) {
      if (!kernel.cannotMeet) lastError_ = kernel.error;
      return false;
    }
    // The band edges alone, exact and cheap, turn most short lengths away
    // before the dense grid is made.
    if (EdgesMeet(kernel.taps)) {
      probe.achieved = Measure(kernel.taps);
      probe.measured = true;
      probe.meets = brindlevar::Meets(probe.achieved, requirements_.attenuationDb, ripple_);
    }
    // A design already at what double precision resolves does no better
    // for being longer: two such misses in a row end the search upward.
    if (probe.meets || !kernel.atPrecisionLimit) {
      limitedInARow_ = 0;
    } else if (++limitedInARow_ == 1) {
      firstLimited_ = m;
    } else if (precisionReached_ == 0) {
      precisionReached_ = firstLimited_;
    }
    if (probe.meets && (best_.taps.empty() || m < best_.taps.size() - 1)) best_ = std::move(kernel);
    return probe.meets;
  }

  // The first of two lengths tried in a row whose designs missed at the
  // limit of double precision, or 0.
  std::uint64_t PrecisionReached() const { return precisionReached_; }

  // What a length that was tried achieves, in full (false if its design failed).
  bool Achieved(std::uint64_t m, KernelMeasurement& measured) const {
    if (const auto found = probes_.find(m); found != probes_.end() && found->second.measured) {
      measured = found->second.achieved;
      return true;
    }
    const DesignedKernel kernel = Design(m, false);
    if (!kernel.ok()) return false;
    measured = Measure(kernel.taps);
    return true;
  }

 private:
  DesignedKernel Design(std::uint64_t m, bool onlyIfItCanMeet) const {
    return DesignForRequirements(requirements_, method_, static_cast<std::uint32_t>(m),
                                 onlyIfItCanMeet);
  }
  KernelMeasurement Measure(std::span<const double> taps) const {
    return MeasureKernel(DenseMagnitude(taps), taps, bands_);
  }
  bool EdgesMeet(std::span<const double> taps) const {
    KernelMeasurement edges;
    edges.stopbandAttenuationDb = kMaxAttenuationDb + 100.0;
    for (const RequirementBand& band : bands_) {
      for (const double f : {band.lower, band.upper}) {
        const double db = 20.0 * std::log10(MagnitudeAt(taps, f) / (band.pass() ? band.gain : 1.0));
        if (band.pass()) {
          edges.passbandDeviationDb = std::max(edges.passbandDeviationDb, std::abs(db));
        } else {
          edges.stopbandAttenuationDb = std::min(edges.stopbandAttenuationDb, -db);
        }
      }
    }
    return brindlevar::Meets(edges, requirements_.attenuationDb, ripple_);
  }

  FilterRequirements requirements_;
  DesignMethod method_;
  const SearchProgress& progress_;
  std::vector<RequirementBand> bands_;
  double ripple_;
  std::uint64_t step_;
  std::uint64_t shortest_;
  std::uint64_t longest_;
  std::map<std::uint64_t, Probe> probes_;
  DesignedKernel best_;
  std::string lastError_;
  std::uint64_t precisionReached_ = 0;
  std::uint64_t firstLimited_ = 0;
  int limitedInARow_ = 0;
};

// A length that meets the requirements, from the estimate up in steps of
// an eighth; 0 when none up to the longest does.
std::uint64_t FirstPassUp(LengthSearch& search, std::uint64_t estimate) {
  for (std::uint64_t m = search.Allowed(estimate);;) {
    if (search.Meets(m)) return m;
    if (m >= search.Longest() || search.PrecisionReached() != 0) return 0;
    m = search.Allowed(m + std::max(search.Step(), m / kProbeGrowth));
  }
}

// The longest length below `pass` known to fail, or 0.
std::uint64_t HighestFailureBelow(const LengthSearch& search, std::uint64_t pass) {
  std::uint64_t highest = 0;
  for (const auto& [m, probe] : search.Probes()) {
    if (m < pass && !probe.meets) highest = std::max(highest, m);
  }
  return highest;
}

// For long kernels, where the interval cannot be scanned length by length:
// a failing length below `pass` (the highest known, else one found in
// steps that double down from it), then bisection between a failing and a
// meeting length until they lie at most `most` lengths apart: a number of
// designs that grows with the logarithm of the gap only. Returns the lowest
// length to scan, `most` lengths below the meeting end (left in `pass`),
// at or below the failing end. Meeting is not monotonic in M, so this finds
// where it starts near the estimate, not the shortest overall: the
// interval the search answers for is the top of the last bracket.
std::uint64_t Bracket(LengthSearch& search, std::uint64_t& pass) {
  const std::uint64_t step = search.Step();
  const std::uint64_t most = search.MostScanned(pass) * step;
  std::uint64_t fail = HighestFailureBelow(search, pass);
  for (std::uint64_t down = 2 * step; fail == 0;) {
    const std::uint64_t m = pass > down ? search.Allowed(pass - down) : search.Shortest();
    if (m >= pass) return pass;  // nothing shorter is allowed
    if (!search.Meets(m)) {
      fail = m;
    } else {
      pass = m;
      if (m == search.Shortest()) return m;
      down *= 2;
    }
  }
  while (pass - fail > most) {
    const std::uint64_t middle = fail + (pass - fail) / 2 / step * step;
    (search.Meets(middle) ? pass : fail) = middle;
  }
  return search.Allowed(pass > most ? pass - most : 0);
}

// Every allowed length from `from` up to (not including) `pass`, shortest
// first; the first that meets, or `pass`.
std::uint64_t ScanUp(LengthSearch& search, std::uint64_t from, std::uint64_t pass) {
  for (std::uint64_t m = from; m < pass; m += search.Step()) {
    if (search.Meets(m)) return m;
  }
  return pass;
}

// The interval's lowest length: IntervalBelow() below the estimate,
// or closer to `pass` where scanning that far would cost too much.
std::uint64_t IntervalStart(const LengthSearch& search, std::uint64_t estimate,
                            std::uint64_t pass) {
  const auto below =
      static_cast<std::uint64_t>(static_cast<double>(estimate) * (1.0 - search.IntervalBelow()));
  const std::uint64_t most = search.MostScanned(pass) * search.Step();
  return search.Allowed(std::max(below, pass > most ? pass - most : 0));
}

}  // namespace

RequirementDesign DesignShortestKernel(const FilterRequirements& requirements, DesignMethod method,
                                       const SearchProgress& progress) {
  RequirementDesign result;
  LengthSearch search(requirements, method, progress);
  const std::uint64_t estimate = RequirementLengthEstimate(requirements, method);
  const std::uint64_t pass = estimate > search.Longest() ? 0 : FirstPassUp(search, estimate);
  if (pass == 0) {
    const bool designed = std::any_of(search.Probes().begin(), search.Probes().end(),
                                      [](const auto& probe) { return probe.second.designed; });
    if (!designed && !search.LastError().empty()) {
      result.kernel.error = search.LastError();
      return result;
    }
    result.unmeetable = true;
    const std::string limit =
        DesignMethodNameOf(method) + " design's limit of " + std::to_string(search.Longest());
    // Refused before any design when the estimate says so; otherwise every
    // probe up to the limit was designed and missed.
    if (estimate > search.Longest()) {
      result.kernel.error =
          "the requirements need a kernel of about M = " + std::to_string(estimate) +
          ", more than the " + limit;
    } else if (const std::uint64_t m = search.PrecisionReached(); m != 0) {
      result.kernel.error =
          "the requirements lie beyond what double precision resolves for "
          "these bands: at M = " +
          std::to_string(m) + " the " + DesignMethodNameOf(method) +
          " design already reaches its rounding; ask for less attenuation "
          "or ripple";
    } else {
      result.kernel.error = "no length tried from M = " + std::to_string(estimate) +
                            " (Kaiser's formula) up to the " + limit +
                            ", in steps of an eighth, meets the requirements";
    }
    return result;
  }
  std::uint64_t found = pass;
  std::uint64_t from = IntervalStart(search, estimate, pass);
  // Where the work allows only the top of the interval, bisection between
  // the highest length known to fail below the first that meets (or one
  // found in steps doubling down) and that one narrows the gap first.
  const auto fraction =
      static_cast<std::uint64_t>(static_cast<double>(estimate) * (1.0 - search.IntervalBelow()));
  if (from <= search.Allowed(fraction)) {
    found = ScanUp(search, from, pass);
  } else {
    from = Bracket(search, found);
    found = ScanUp(search, from, found);
  }
  // At least the two next shorter lengths are tried, and should the
  // interval's lowest length meet, the interval was not low enough: it
  // grows down by the same fraction while the work allows, else by
  // bracketing and bisection, until one fails.
  while (found < from + 2 * search.Step() && from > search.Shortest()) {
    if (found == from &&
        search.MostScanned(from) * search.Step() <
            static_cast<std::uint64_t>(static_cast<double>(from) * search.IntervalBelow())) {
      from = Bracket(search, found);
      found = ScanUp(search, from, found);
      continue;
    }
    const std::uint64_t less =
        found == from
            ? std::max(search.Step(), static_cast<std::uint64_t>(static_cast<double>(from) *
                                                                 search.IntervalBelow()))
            : 2 * search.Step() - (found - from);
    const std::uint64_t lower = search.Allowed(from - std::min(from, less));
    if (lower >= from) break;
    if (const std::uint64_t below = ScanUp(search, lower, from); below < from) found = below;
    from = lower;
  }
  result.searchedFrom = static_cast<std::uint32_t>(from);
  result.kernel = std::move(search.Best());
  const std::uint64_t m = result.kernel.taps.size() - 1;
  search.Achieved(m, result.achieved);
  // The next shorter length that was designed is what bound the length.
  for (std::uint64_t shorter = m; shorter >= search.Shortest() + search.Step();) {
    shorter -= search.Step();
    const auto probe = search.Probes().find(shorter);
    if (probe == search.Probes().end()) break;
    if (probe->second.designed && search.Achieved(shorter, result.shorter)) {
      result.hasShorter = true;
      result.shorterLength = static_cast<std::uint32_t>(shorter);
      break;
    }
  }
  return result;
}

}  // namespace brindlevar
