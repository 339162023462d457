/*
 * Turns the words a user typed for a kernel into a checked request with its frequencies in cycles
 * per sample. A word is split into number and unit, then resolved against the sampling rate and
 * checked against half of it. The kernel type decides which words are required and which are
 * refused, and each accepted route ends in CheckDesignRequest. A caller can ask beforehand whether
 * the words depend on the input's rate.
 */
#include "commands/kernel_words.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "band_words.h"
#include "design_words.h"
#include "report/message_text.h"

namespace brindlevar {
namespace {

// A frequency suffix and the factor that brings its number to Hz.
struct Unit {
  std::string_view name;  // as typed, compared without regard to case but for the prefix
  double scale;
  bool prefixIsCaseSensitive;
};
// Longest first, so that "kHz" is not read as "k" followed by "Hz".
constexpr std::array<Unit, 3> kUnits = {
    {{"kHz", 1e3, false}, {"MHz", 1e6, true}, {"Hz", 1.0, false}}};

// Case is ignored except for the M of MHz. \"5khz\" is 5000 Hz, but \"5mHz\" does not match MHz;
// it matches plain Hz, leaving \"5m\", which is no number, so it is refused and not read as 5 MHz.
bool SameLetters(std::string_view text, const Unit& unit) {
  if (text.size() != unit.name.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char a = text[i];
    const char b = unit.name[i];
    const bool prefix = unit.name.size() == 3 && i == 0;
    if (prefix && unit.prefixIsCaseSensitive ? a != b
                                             : std::tolower(static_cast<unsigned char>(a)) !=
                                                   std::tolower(static_cast<unsigned char>(b))) {
      return false;
    }
  }
  return true;
}

// The unit the text ends in, or nullptr.
const Unit* UnitOf(std::string_view text) {
  for (const Unit& unit : kUnits) {
    // The text must be longer than the unit, so a bare \"Hz\" has none and then fails as a number.
    if (text.size() > unit.name.size() &&
        SameLetters(text.substr(text.size() - unit.name.size()), unit)) {
      return &unit;
    }
  }
  return nullptr;
}

}  // namespace

// The whole text must be one finite number. Spaces, a leading plus sign, trailing characters, an
// empty text, overflow, \"inf\" and \"nan\" all give nullopt, and the locale plays no part.
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<FrequencyWord> ParseFrequencyWord(std::string_view text) {
  const Unit* unit = UnitOf(text);
  if (unit == nullptr) {
    const std::optional<double> value = ParseNumber(text);
    if (!value) return std::nullopt;
    return FrequencyWord{*value, false};
  }
  const std::optional<double> value = ParseNumber(text.substr(0, text.size() - unit->name.size()));
  // The scaling can overflow even when the number is finite: 1e306 with kHz exceeds a double.
  if (!value || !std::isfinite(*value * unit->scale)) return std::nullopt;
  return FrequencyWord{*value * unit->scale, true};
}

bool HasFrequencyUnit(std::string_view text) { return UnitOf(text) != nullptr; }

// `given` with "Hz" after each of its ':'-separated numbers that has no
// unit: what a user who typed Hz without a rate meant.
std::string WithHzUnits(std::string_view given) {
  // \"300:3kHz\" becomes \"300Hz:3kHz\"; an empty part stays empty.
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t colon = given.find(':', from);
    const std::string_view part =
        given.substr(from, colon == std::string_view::npos ? colon : colon - from);
    out += part;
    if (!part.empty() && !HasFrequencyUnit(part)) out += "Hz";
    if (colon == std::string_view::npos) return out;
    out += ':';
    from = colon + 1;
  }
}

// A bare number is in Hz only when the command line gives the rate. \"1000\" with --rate 48000
// gives 1000 / 48000, about 0.0208, while \"0.1\" stays 0.1 even if the input has a rate of its
// own. On failure cyclesPerSample is left as it was.
Outcome ResolveFrequency(const std::string& option, std::string_view text, const RateSource& rate,
                         double& cyclesPerSample, FrequencyRange range, std::string_view given) {
  const std::optional<FrequencyWord> word = ParseFrequencyWord(text);
  if (!word) return Outcome::UsageFailure(option + " " + Quoted(text) + " is not a number");
  const bool inHz = word->inHz || rate.commandLine > 0.0;
  // The command line's rate takes precedence over the input's.
  const double hz = rate.commandLine > 0.0 ? rate.commandLine : rate.input;
  // Past this check a value in Hz has a nonzero rate to be divided by.
  if (word->inHz && hz == 0.0) {
    return Outcome::UsageFailure(option + " " + Quoted(text) +
                                 " is in Hz, but no sampling rate is known: " + rate.missingHint);
  }
  // The limit is in the unit of the word itself, 24000 for Hz at a rate of 48000, so the message
  // can quote it in the terms the user typed.
  const double nyquist = inHz ? hz / 2.0 : 0.5;
  const bool closed = range == FrequencyRange::kClosed;
  if (!(closed ? word->value >= 0.0 && word->value <= nyquist
               : word->value > 0.0 && word->value < nyquist)) {
    // A value past 0.5 without a rate is most often a frequency in Hz.
    const bool looksLikeHz = !inHz && (closed ? word->value > nyquist : word->value >= nyquist);
    // The hint repeats the whole option value when `given` holds it: for the band \"300:3000\" it
    // suggests \"300Hz:3000Hz\", not just the half that failed. Cutting `option` at the first
    // space leaves the bare flag.
    return Outcome::UsageFailure(
        option + " " + Quoted(text) + " is out of range: it must lie " +
        (closed ? "from 0 to " : "strictly between 0 and ") + FormatForMessage(nyquist) +
        (inHz ? " Hz (half the rate)" : " (cycles per sample; half the rate)") +
        (looksLikeHz ? "; for frequencies in Hz write the unit, as in " +
                           option.substr(0, option.find(' ')) + " " +
                           Quoted(WithHzUnits(given.empty() ? text : given)) +
                           " (an audio input gives the rate), or give the sampling rate with "
                           "--rate HZ"
                     : ""));
  }
  cyclesPerSample = inHz ? word->value / hz : word->value;
  return Outcome::Success();
}

// With --rate on the command line the input's rate is not needed. Otherwise a single unit among
// the cutoff, transition or bands is enough; malformed words are not reported here but by
// CheckKernel.
bool NeedsInputRate(const KernelWords& words) {
  if (words.rate > 0.0) return false;
  const std::size_t colon = words.band.find(':');
  const std::string_view band(words.band);
  if (HasFrequencyUnit(words.cutoff) || HasFrequencyUnit(words.transition) ||
      (colon != std::string::npos &&
       (HasFrequencyUnit(band.substr(0, colon)) || HasFrequencyUnit(band.substr(colon + 1))))) {
    return true;
  }
  for (const std::vector<std::string>* list : {&words.pass, &words.stop}) {
    for (const std::string& text : *list) {
      if (BandNeedsRate(text)) return true;
    }
  }
  return false;
}

// Fills `request` as it goes, so after a failure it may be partly set and must not be used.
Outcome CheckKernel(const KernelWords& words, double inputRate, KernelRequest& request) {
  const KernelTypeInfo* type = FindKernelType(words.type);
  const bool multiBand = words.type == kMultiBandType;
  if (type == nullptr && !multiBand) {
    return Outcome::UsageFailure("kernel type " + Quoted(words.type) +
                                 " is not one of lowpass, highpass, bandpass, bandstop, " +
                                 kMultiBandType);
  }
  if (Outcome o = CheckDesignWords(words); !o.ok) return o;
  request.shape.window = words.window;
  const RateSource rate{words.rate, inputRate};
  // `type` may be null for the multi-band kernel, so this branch has to return before `type` is
  // dereferenced below. Pass and stop bands given with a named type also go this way.
  if (words.HasBands() || multiBand) {
    if (Outcome o = CheckBandWords(words, rate, request); !o.ok) return o;
    return CheckDesignRequest(words, rate, request);
  }
  request.shape.type = type->type;
  if (type->cutoffCount == 1) {
    if (words.cutoff.empty() || !words.band.empty()) {
      return Outcome::UsageFailure(std::string(type->name) + " needs --cutoff F (and no --band)");
    }
    if (Outcome o = ResolveFrequency("--cutoff", words.cutoff, rate, request.shape.cutoff); !o.ok) {
      return o;
    }
    return CheckDesignRequest(words, rate, request);
  }
  if (words.band.empty() || !words.cutoff.empty()) {
    return Outcome::UsageFailure(std::string(type->name) +
                                 " needs --band LOW:HIGH (and no --cutoff)");
  }
  // Split at the first colon: \"1:2:3\" leaves \"2:3\" as the upper edge, which is refused as no
  // number.
  const std::size_t colon = words.band.find(':');
  if (colon == std::string::npos) {
    return Outcome::UsageFailure("--band " + Quoted(words.band) + " is not LOW:HIGH");
  }
  const std::string_view band(words.band);
  if (Outcome o = ResolveFrequency("--band", band.substr(0, colon), rate, request.shape.cutoff,
                                   FrequencyRange::kOpen, band);
      !o.ok) {
    return o;
  }
  if (Outcome o = ResolveFrequency("--band", band.substr(colon + 1), rate,
                                   request.shape.upperCutoff, FrequencyRange::kOpen, band);
      !o.ok) {
    return o;
  }
  // Compared after conversion, so the edges may mix units: with an input rate of 48000 and no
  // --rate, \"0.1:5kHz\" becomes 0.1 and about 0.104 and passes. Equal edges are refused.
  if (!(request.shape.cutoff < request.shape.upperCutoff)) {
    return Outcome::UsageFailure("--band " + Quoted(words.band) + ": LOW must be below HIGH");
  }
  return CheckDesignRequest(words, rate, request);
}

}  // namespace brindlevar
