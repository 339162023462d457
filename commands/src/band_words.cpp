/*
 * Turns the typed texts of --pass and --stop into numbers and derives from them what a kernel
 * design asks for. CheckBandWords leads: ReadBands parses each text with ResolveBand and sorts the
 * bands, and CheckBandSet then judges them as a set. Both lists of bands, the typed and the
 * numeric, keep the same lowest-first order, so an error found between neighbours can quote what
 * the user wrote. The cutoffs are computed last because they rely on at least two bands with a gap
 * between them.
 */
#include "band_words.h"

#include <algorithm>

#include "report/message_text.h"

namespace brindlevar {
namespace {

Outcome Refuse(std::string message) { return Outcome::UsageFailure(std::move(message)); }

const char* BandOption(bool pass) { return pass ? "--pass" : "--stop"; }

// A gain or a weight after its mark: a number above 0 and at most
// kMostBandFactor, so that a weight times the deviations' weights stays a
// finite number.
Outcome ResolveFactor(const std::string& named, const char* what, std::string_view text,
                      double& value) {
  const std::optional<double> number = ParseNumber(text);
  // The range is tested in negated form so that a NaN, which fails every comparison, is refused as
  // well.
  if (!number || !(*number > 0.0 && *number <= kMostBandFactor)) {
    return Refuse(named + ": the " + what + " " + Quoted(text) +
                  " is not a number above 0 and at most " +
                  std::to_string(static_cast<long long>(kMostBandFactor)));
  }
  value = *number;
  return Outcome::Success();
}

// The pattern of bands each type takes, for the message that says it.
const char* PatternOf(KernelType type) {
  switch (type) {
    case KernelType::kLowPass:
      return "one --pass band below one --stop band";
    case KernelType::kHighPass:
      return "one --stop band below one --pass band";
    case KernelType::kBandPass:
      return "one --pass band between two --stop bands";
    case KernelType::kBandStop:
      return "one --stop band between two --pass bands";
  }
  return "";
}

// Keeps the option and the typed text with the numbers, since sorting loses the order of the
// command line and messages must still name the right word.
struct GivenBand {
  RequirementBand band;
  bool pass;
  std::string text;  // as typed
  std::string Named() const { return std::string(BandOption(pass)) + " " + Quoted(text); }
};

// Every band of the words, lowest first.
Outcome ReadBands(const KernelWords& words, const RateSource& rate, std::vector<GivenBand>& bands) {
  // Pass bands are read before stop bands, and the stable sort keeps that order for equal lower
  // edges. With --pass 0:0.1 and --stop 0:0.2, the message therefore says that the stop band
  // overlaps the pass band.
  for (const bool pass : {true, false}) {
    for (const std::string& text : pass ? words.pass : words.stop) {
      GivenBand given{{}, pass, text};
      if (Outcome o = ResolveBand(pass, text, rate, given.band); !o.ok) return o;
      bands.push_back(std::move(given));
    }
  }
  std::stable_sort(bands.begin(), bands.end(), [](const GivenBand& a, const GivenBand& b) {
    return a.band.lower < b.band.lower;
  });
  return Outcome::Success();
}

// Apart from each other, pass and stop bands among them, and for the window method
// a type's pattern.
Outcome CheckBandSet(const KernelWords& words, const std::vector<GivenBand>& given,
                     const std::vector<RequirementBand>& bands) {
  // The bands are sorted by lower edge and each has LOW below HIGH, so comparing neighbours is
  // enough to keep all of them apart. A band from 0.1 after one that ends at 0.1 touches it; after
  // one that ends at 0.2 it overlaps.
  for (std::size_t i = 1; i < given.size(); ++i) {
    const RequirementBand& low = given[i - 1].band;
    const RequirementBand& high = given[i].band;
    if (high.lower <= low.upper) {
      return Refuse(given[i].Named() + (high.lower < low.upper ? " overlaps " : " touches ") +
                    given[i - 1].Named() + ": bands need a transition between them");
    }
  }
  // Without a stop band the attenuation would bound nothing, and the
  // report's "at least" would have nothing to measure.
  if (words.pass.empty() || words.stop.empty()) {
    return Refuse("bands given edge by edge need at least one --pass band and one --stop band");
  }
  // Empty when the bands make none of the four patterns. An empty optional is unequal to every
  // type, so a named type refuses such bands too.
  const std::optional<KernelType> pattern = TypeOfBands(bands);
  if (const KernelTypeInfo* type = FindKernelType(words.type);
      type != nullptr && pattern != type->type) {
    return Refuse(words.type + " takes " + PatternOf(type->type) +
                  ", each pass band of gain 1; for other bands name the type " + kMultiBandType);
  }
  if (words.method != DesignMethod::kWindow) return Outcome::Success();
  if (!pattern) {
    return Refuse(
        "the window method (the default design) takes the bands of a lowpass, highpass, bandpass "
        "or bandstop, each pass band of gain 1; other bands are for --design equiripple or "
        "least-squares");
  }
  // ResolveBand sets the weight to 1 when none is typed, so a typed /1 passes here like a missing
  // one.
  for (const GivenBand& band : given) {
    if (band.band.weight != 1.0) {
      return Refuse(band.Named() + ": a /WEIGHT is for --design equiripple or least-squares");
    }
  }
  return Outcome::Success();
}

}  // namespace

// Takes the text apart from its end: first the weight, then the gain, then the two edges.
// "0:0.1@2/3" gives weight 3, leaves "0:0.1@2", gives gain 2, and leaves "0:0.1" to split at the
// colon. Cutting the gain first would hand "2/3" to the number parser.
Outcome ResolveBand(bool pass, std::string_view text, const RateSource& rate,
                    RequirementBand& band) {
  const std::string named = std::string(BandOption(pass)) + " " + Quoted(text);
  // The values that stand when a part is left out: ":0.1" runs from 0 to 0.1, "0.2:" from 0.2 to
  // 0.5, and ":" alone covers the whole range.
  band = {0.0, 0.5, pass ? 1.0 : 0.0, 1.0};
  std::string_view rest = text;
  if (const std::size_t slash = rest.rfind('/'); slash != std::string_view::npos) {
    if (Outcome o = ResolveFactor(named, "weight", rest.substr(slash + 1), band.weight); !o.ok) {
      return o;
    }
    rest = rest.substr(0, slash);
  }
  if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
    // Refused before the number is read, so even @0 is not taken on a stop band.
    if (!pass) return Refuse(named + ": a stop band's gain is 0; @GAIN is for --pass");
    if (Outcome o = ResolveFactor(named, "gain", rest.substr(at + 1), band.gain); !o.ok) return o;
    rest = rest.substr(0, at);
  }
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    return Refuse(named + " is not LOW:HIGH" + (pass ? "[@GAIN]" : "") + "[/WEIGHT]");
  }
  const std::string_view low = rest.substr(0, colon);
  const std::string_view high = rest.substr(colon + 1);
  if (!low.empty()) {
    if (Outcome o =
            ResolveFrequency(named + ": LOW", low, rate, band.lower, FrequencyRange::kClosed, rest);
        !o.ok) {
      return o;
    }
  }
  if (!high.empty()) {
    if (Outcome o = ResolveFrequency(named + ": HIGH", high, rate, band.upper,
                                     FrequencyRange::kClosed, rest);
        !o.ok) {
      return o;
    }
  }
  // Checked after the defaults are in place, so an omitted edge counts too. Equal edges are
  // refused, as a band needs some width.
  if (!(band.lower < band.upper)) return Refuse(named + ": LOW must be below HIGH");
  return Outcome::Success();
}

// Looks at the edges only, cut off at the first "@" or "/", and at each side of the colon by
// itself, so one edge with a unit is enough. A text without a colon is still answered here;
// ResolveBand is what refuses it.
bool BandNeedsRate(std::string_view text) {
  const std::string_view edges = text.substr(0, text.find_first_of("@/"));
  const std::size_t colon = edges.find(':');
  if (colon == std::string_view::npos) return HasFrequencyUnit(edges);
  return HasFrequencyUnit(edges.substr(0, colon)) || HasFrequencyUnit(edges.substr(colon + 1));
}

Outcome CheckBandWords(const KernelWords& words, const RateSource& rate, KernelRequest& request) {
  if (!words.cutoff.empty() || !words.band.empty() || !words.transition.empty()) {
    return Refuse(
        "--pass and --stop give the band edges themselves: leave out --cutoff, --band and "
        "--transition");
  }
  if (!words.HasBands()) {
    return Refuse(std::string(kMultiBandType) +
                  " needs its bands: --pass LOW:HIGH and --stop LOW:HIGH, once for each band");
  }
  std::vector<GivenBand> given;
  if (Outcome o = ReadBands(words, rate, given); !o.ok) return o;
  // Cleared so that a request used before does not keep its old bands. From here on a refusal by
  // CheckBandSet leaves the new bands in the request, with its shape and transition not yet set.
  request.bands.clear();
  request.bandWords.clear();
  for (const GivenBand& band : given) {
    request.bands.push_back(band.band);
    request.bandWords.push_back(std::string(band.pass ? "pass " : "stop ") + band.text);
  }
  if (Outcome o = CheckBandSet(words, given, request.bands); !o.ok) return o;
  const std::vector<RequirementBand>& bands = request.bands;
  // Bands without a pattern get this far only for the methods other than the window; their type
  // falls back to lowpass, and the bands themselves carry the design.
  request.shape.type = TypeOfBands(bands).value_or(KernelType::kLowPass);
  // A window design's cutoffs lie in the middle of the gaps, as a cutoff
  // lies in the middle of its transition.
  request.shape.cutoff = (bands[0].upper + bands[1].lower) / 2.0;
  // CheckBandSet has made sure of a pass and a stop band, so the first two bands exist. Stop
  // 0:0.1, pass 0.2:0.3 and stop 0.4:0.5 give the cutoffs 0.15 and 0.35; with two bands there is
  // one gap, and both cutoffs are the same.
  request.shape.upperCutoff =
      bands.size() > 2 ? (bands[1].upper + bands[2].lower) / 2.0 : request.shape.cutoff;
  request.transition = NarrowestTransition(bands);
  return Outcome::Success();
}

}  // namespace brindlevar
