/*
 * Settles which design options may stand together, then turns them into the fields of a
 * KernelRequest. CheckDesignWords judges the words alone, with one set of rules for the window
 * method and another for the rest. CheckDesignRequest needs the cutoffs or bands in the request
 * already, since the default transition and the checks on it are computed from them. Both stop at
 * the first failure, and a length of 0 means that none was given.
 */
#include "design_words.h"

#include "requirements/shortest_kernel.h"

namespace brindlevar {
namespace {

Outcome Refuse(std::string message) { return Outcome::UsageFailure(std::move(message)); }

bool HasRequirements(const KernelWords& words) {
  return !words.transition.empty() || words.attenuationDb > 0.0 || words.rippleDb > 0.0 ||
         words.HasBands();
}

// The window method: a length, or requirements (those not given at their
// defaults), never both.
Outcome CheckWindowWords(const KernelWords& words) {
  const bool requirements = HasRequirements(words);
  if (words.length > 0 && requirements) {
    return Refuse(
        "--length and --transition/--attenuation/--ripple/--pass/--stop exclude each other for "
        "--design window: give the length, or the requirements to find it from");
  }
  if (words.length > 0) return Outcome::Success();
  // Without a length, a named window has nothing to be sized to; the two messages differ by
  // whether requirements were given.
  if (words.windowGiven) {
    return Refuse(requirements ? "--window does not go with requirements: the window is Kaiser's, "
                                 "its beta from --attenuation"
                               : "--window needs --length M: without a length the window is "
                                 "Kaiser's, for the default requirements");
  }
  return Outcome::Success();
}

// Equiripple and least squares: bands from --transition or --pass/--stop;
// a length, or requirements to find it from.
Outcome CheckOptimalWords(const KernelWords& words) {
  const std::string method = "--design " + DesignMethodNameOf(words.method);
  if (words.windowGiven) return Refuse("--window does not go with " + method);
  // Only a given length needs the bands spelt out: `--length 64` alone is refused, while no words
  // at all pass, because DefaultRequirements later supplies a transition.
  if (words.length > 0 && words.transition.empty() && !words.HasBands()) {
    return Refuse(method + " needs --transition W (or --pass and --stop) for its bands");
  }
  return Outcome::Success();
}

// A kernel without a length is designed from requirements; those the words
// leave out take their defaults.
void DefaultRequirements(const KernelWords& words, KernelRequest& request) {
  // The flags record that a value was filled in rather than asked for. The ripple has no default
  // here and stays 0.
  if (request.attenuationDb == 0.0) {
    request.attenuationDb = kDefaultAttenuationDb;
    request.defaultAttenuation = true;
  }
  if (words.transition.empty() && request.bands.empty()) {
    const KernelShape& shape = request.shape;
    request.transition = DefaultTransition(shape.type, shape.cutoff, shape.upperCutoff);
    request.defaultTransition = true;
  }
}

// Whether the bands pass half the rate, where a symmetric kernel of odd M
// is zero.
bool PassesHalfRate(const KernelRequest& request) {
  if (!request.bands.empty()) {
    // Looking at the last band alone takes the bands to be in rising order; 0.5 cycles per sample
    // is half the rate.
    return request.bands.back().pass() && request.bands.back().upper == 0.5;
  }
  return request.shape.type == KernelType::kHighPass || request.shape.type == KernelType::kBandStop;
}

}  // namespace

Outcome CheckDesignWords(const KernelWords& words) {
  // Tested before the method's own rules, so a window design with a length and only --ripple gets
  // this message, not the one about exclusion.
  if (words.length > 0 && words.rippleDb > 0.0 && words.attenuationDb == 0.0) {
    return Refuse("--ripple needs --attenuation DB beside it");
  }
  const bool window = words.method == DesignMethod::kWindow;
  if (Outcome o = window ? CheckWindowWords(words) : CheckOptimalWords(words); !o.ok) return o;
  // An optional without a value never equals kClassic, so leaving --precision out passes here.
  if (words.precision == DesignPrecision::kClassic && !(window && words.length > 0)) {
    return Refuse(
        "--precision classic is the window method's of a given --length; this design is "
        "always full precision");
  }
  return Outcome::Success();
}

Outcome CheckDesignRequest(const KernelWords& words, const RateSource& rate,
                           KernelRequest& request) {
  const bool window = words.method == DesignMethod::kWindow;
  request.length = words.length;
  request.method = words.method;
  request.precision = words.precision.value_or(
      window && words.length > 0 ? DesignPrecision::kClassic : DesignPrecision::kFull);
  request.attenuationDb = words.attenuationDb;
  request.rippleDb = words.rippleDb;
  request.rate = rate.commandLine > 0.0 ? rate.commandLine : rate.input;
  if (!words.transition.empty()) {
    if (Outcome o = ResolveFrequency("--transition", words.transition, rate, request.transition);
        !o.ok) {
      return o;
    }
  }
  // Comes before the checks below so that defaulted values are held against the cutoffs too.
  if (request.length == 0) DefaultRequirements(words, request);
  const KernelShape& shape = request.shape;
  // With a length given the attenuation may still be 0; then only the transition is checked.
  if (request.transition > 0.0 && request.bands.empty()) {
    const std::string wrong =
        request.attenuationDb > 0.0
            ? CheckRequirements({shape.type, shape.cutoff, shape.upperCutoff, request.transition,
                                 request.attenuationDb, request.rippleDb})
            : CheckTransition(shape.type, shape.cutoff, shape.upperCutoff, request.transition);
    if (!wrong.empty()) return Refuse(wrong);
  }
  // The remaining checks need an actual number; a length still to be found has none.
  if (request.length == 0) return Outcome::Success();
  // Too short a length is as much a usage error as too long a one.
  if (!window && (request.length < ShortestDesign(request.method) ||
                  request.length > LongestDesign(request.method))) {
    return Refuse("--length " + std::to_string(request.length) + " is out of range for --design " +
                  DesignMethodNameOf(request.method) + ": " +
                  std::to_string(ShortestDesign(request.method)) + " to " +
                  std::to_string(LongestDesign(request.method)));
  }
  // A full-precision high-pass of length 63 is refused and 64 passes; classic precision is let
  // through with either.
  if (PassesHalfRate(request) && request.length % 2 != 0 &&
      request.precision == DesignPrecision::kFull) {
    return Refuse(std::string(words.type) + " needs an even --length for a full-precision design " +
                  "(a symmetric kernel of odd M is zero at half the rate)");
  }
  return Outcome::Success();
}

}  // namespace brindlevar
