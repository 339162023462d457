#include "requirements/shortest_kernel.h"

#include <algorithm>
#include <map>

#include "convolution/stream_convolver.h"
#include "design/full_precision_sinc.h"
#include "optimal/optimal_design.h"
#include "requirements/kaiser_formulas.h"

namespace brindlevar {

Window RequirementWindow(double attenuationDb) {
  return {WindowKind::kKaiser, KaiserBeta(attenuationDb)};
}

DesignedKernel DesignForRequirements(const FilterRequirements& requirements, DesignMethod method,
                                     std::uint32_t m) {
  DesignedKernel result;
  if (method == DesignMethod::kWindow) {
    KernelShape shape{requirements.type, requirements.cutoff, requirements.upperCutoff,
                      RequirementWindow(requirements.attenuationDb)};
    FullPrecisionKernel kernel = DesignFullPrecisionSinc(shape, m);
    result.taps = std::move(kernel.taps);
    result.error = std::move(kernel.error);
    return result;
  }
  const bool weighted = requirements.attenuationDb > 0.0;
  const double passWeight =
      weighted ? 1.0 / PassbandDeviation(EffectiveRippleDb(requirements)) : 1.0;
  const double stopWeight = weighted ? 1.0 / StopbandDeviation(requirements.attenuationDb) : 1.0;
  std::vector<DesignBand> bands;
  for (const RequirementBand& band : RequirementBands(requirements)) {
    bands.push_back({band.lower, band.upper, band.gain, band.pass() ? passWeight : stopWeight});
  }
  const std::size_t count = std::size_t{m} + 1;
  OptimalDesign design = method == DesignMethod::kEquiripple ? DesignEquiripple(count, bands)
                                                             : DesignLeastSquares(count, bands);
  if (design.exchangeFailed) {
    // The exchange's own trouble (rounding, the alternation it follows)
    // means nothing to the user; what they can change does.
    result.error = "the equiripple design of " + std::to_string(count) +
                   " taps does not converge for these bands: try a wider transition, "
                   "another length, or --design least-squares or window";
    return result;
  }
  if (!design.ok) {
    result.error = DesignMethodNameOf(method) + " design of " + std::to_string(count) +
                   " taps failed: " + design.error;
    return result;
  }
  result.taps = std::move(design.taps);
  return result;
}

std::uint64_t LongestDesign(DesignMethod method) {
  if (method == DesignMethod::kWindow) return StreamConvolver::kMaxLength;
  return kMaxOptimalTaps - 1;
}

namespace {

struct Probe {
  bool meets = false;
  KernelMeasurement measured;
};

// The lengths one search may try, and what each gave.
class LengthSearch {
 public:
  LengthSearch(const FilterRequirements& requirements, DesignMethod method)
      : requirements_(requirements),
        method_(method),
        bands_(RequirementBands(requirements)),
        ripple_(RequiredRippleDb(requirements)),
        // A symmetric kernel of odd M is zero at 0.5: a type that passes
        // 0.5 takes even lengths only.
        step_(bands_.back().pass() ? 2 : 1),
        shortest_(method == DesignMethod::kWindow ? step_ : 2),
        longest_(LongestDesign(method) / step_ * step_) {}

  std::uint64_t Step() const { return step_; }
  std::uint64_t Shortest() const { return shortest_; }
  std::uint64_t Longest() const { return longest_; }
  // The nearest length the type allows at or above m, within the limits.
  std::uint64_t Allowed(std::uint64_t m) const {
    return std::clamp((m + step_ - 1) / step_ * step_, shortest_, longest_);
  }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::map<std::uint64_t, Probe>& Probes() const { return probes_; }
  DesignedKernel& Best() { return best_; }

  // Designs and measures a kernel of length m (once); keeps the shortest
  // that meets the requirements.
  bool Meets(std::uint64_t m) {
    if (const auto found = probes_.find(m); found != probes_.end()) return found->second.meets;
    DesignedKernel kernel =
        DesignForRequirements(requirements_, method_, static_cast<std::uint32_t>(m));
    if (!kernel.ok()) {
      error_ = kernel.error;
      return false;
    }
    Probe& probe = probes_[m];
    probe.measured = MeasureKernel(DenseMagnitude(kernel.taps), kernel.taps, bands_);
    probe.meets = brindlevar::Meets(probe.measured, requirements_.attenuationDb, ripple_);
    if (probe.meets && (best_.taps.empty() || m < best_.taps.size() - 1)) best_ = std::move(kernel);
    return probe.meets;
  }

 private:
  FilterRequirements requirements_;
  DesignMethod method_;
  std::vector<RequirementBand> bands_;
  double ripple_;
  std::uint64_t step_;
  std::uint64_t shortest_;
  std::uint64_t longest_;
  std::map<std::uint64_t, Probe> probes_;
  DesignedKernel best_;
  std::string error_;
};

// Lengths tried one by one above a failing estimate before the steps grow:
// the estimate is most often a few percent short, and meeting the
// requirements is not monotonic in M (the ripples of two transition bands
// add up or cancel as M changes), so the first length that meets may lie
// well below one that a wider step would find. For long kernels, where each
// try costs more and a percent is many lengths, fewer: about this many taps
// in all.
constexpr std::uint64_t kTapsTriedOneByOne = std::uint64_t{1} << 20;
constexpr std::uint64_t kMostLengthsTriedOneByOne = 64;

// A length that fails and a longer one that meets, from the estimate out;
// fail is 0 when even the shortest length meets. False when nothing up to
// the longest length meets (or a design failed).
bool Bracket(LengthSearch& search, std::uint64_t estimate, std::uint64_t& fail,
             std::uint64_t& pass) {
  std::uint64_t m = search.Allowed(estimate);
  std::uint64_t gap = std::max(search.Step(), m / 16);
  if (search.Meets(m)) {
    pass = m;
    while (pass > search.Shortest()) {
      const std::uint64_t below = pass - std::min(gap, pass - search.Shortest());
      const std::uint64_t next = std::max(search.Shortest(), below / search.Step() * search.Step());
      if (!search.Meets(next)) {
        fail = next;
        return !search.Failed();
      }
      pass = next;
      gap *= 2;
    }
    fail = 0;
    return !search.Failed();
  }
  fail = m;
  const std::uint64_t oneByOne =
      std::clamp<std::uint64_t>(kTapsTriedOneByOne / (m + 1), 1, kMostLengthsTriedOneByOne);
  for (std::uint64_t tried = 0; tried < oneByOne; ++tried) {
    gap = search.Step();
    if (search.Failed() || fail >= search.Longest()) return false;
    if (search.Meets(fail + gap)) {
      pass = fail + gap;
      return true;
    }
    fail += gap;
  }
  gap = std::max(search.Step(), fail / 16);
  while (!search.Failed() && fail < search.Longest()) {
    const std::uint64_t next = search.Allowed(fail + gap);
    if (search.Meets(next)) {
      pass = next;
      return true;
    }
    fail = next;
    gap *= 2;
  }
  return false;
}

// From a bracket to the length that meets the requirements while the one
// or two shorter fail them.
void Narrow(LengthSearch& search, std::uint64_t fail, std::uint64_t pass) {
  // Halve the bracket down to neighbouring lengths.
  while (pass - fail > search.Step() && fail != 0) {
    const std::uint64_t middle = fail + (pass - fail) / 2 / search.Step() * search.Step();
    if (search.Meets(middle)) {
      pass = middle;
    } else {
      fail = middle;
    }
  }
  // Meeting the requirements is not quite monotonic in M (the two parities
  // differ at 0.5): go on down while one or two shorter still meets them.
  for (bool shorter = true; shorter && !search.Failed();) {
    shorter = false;
    for (const std::uint64_t less : {search.Step(), 2 * search.Step()}) {
      if (less <= 2 && pass >= search.Shortest() + less && search.Meets(pass - less)) {
        pass -= less;
        shorter = true;
        break;
      }
    }
  }
}

}  // namespace

RequirementDesign DesignShortestKernel(const FilterRequirements& requirements,
                                       DesignMethod method) {
  RequirementDesign result;
  LengthSearch search(requirements, method);
  const std::uint64_t estimate =
      method == DesignMethod::kWindow
          ? KaiserLengthEstimate(requirements.attenuationDb, requirements.transition)
          : EquirippleLengthEstimate(PassbandDeviation(EffectiveRippleDb(requirements)),
                                     StopbandDeviation(requirements.attenuationDb),
                                     requirements.transition);
  std::uint64_t fail = 0;
  std::uint64_t pass = 0;
  if (estimate > search.Longest() || !Bracket(search, estimate, fail, pass)) {
    if (search.Failed()) {
      result.kernel.error = search.Error();
      return result;
    }
    result.unmeetable = true;
    result.kernel.error = "the requirements need a kernel of about M = " +
                          std::to_string(std::max(estimate, search.Longest() + 1)) +
                          ", more than the " + DesignMethodNameOf(method) + " design's limit of " +
                          std::to_string(search.Longest());
    return result;
  }
  Narrow(search, fail, pass);
  if (search.Failed()) {
    result.kernel.error = search.Error();
    return result;
  }
  result.kernel = std::move(search.Best());
  pass = result.kernel.taps.size() - 1;
  result.achieved = search.Probes().at(pass).measured;
  if (pass >= search.Shortest() + search.Step()) {
    search.Meets(pass - search.Step());
    result.hasShorter = true;
    result.shorterLength = static_cast<std::uint32_t>(pass - search.Step());
    result.shorter = search.Probes().at(pass - search.Step()).measured;
  }
  return result;
}

}  // namespace brindlevar
