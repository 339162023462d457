// The words of one kernel on the command line, and the kernel they describe.
//
// A frequency is a number of cycles per sample, or of Hz: with a unit
// ("300Hz", "1.5kHz") or, without one, when --rate gives the sampling rate.
// A frequency with a unit needs a rate, from --rate or from the input file
// (an audio file knows its own), so the words stay words until the command
// knows which rate there is.
#ifndef BRINDLEVAR_COMMANDS_KERNEL_WORDS_H
#define BRINDLEVAR_COMMANDS_KERNEL_WORDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/kernel_designer.h"
#include "design/window.h"
#include "report/outcome.h"
#include "requirements/filter_requirements.h"

namespace brindlevar {

// A decimal number, the whole text, finite.
std::optional<double> ParseNumber(std::string_view text);

// A frequency as typed: a number and, optionally, a unit.
struct FrequencyWord {
  double value = 0.0;  // in Hz when inHz (a kHz or MHz value already scaled)
  bool inHz = false;   // a unit was given
};
// "0.1", "300Hz", "1.5kHz", "2MHz" (the unit's letters in any case, except
// that M is mega only); empty when the text is no such frequency.
std::optional<FrequencyWord> ParseFrequencyWord(std::string_view text);
// Whether the text ends in a unit (whatever precedes it).
bool HasFrequencyUnit(std::string_view text);

// Where the sampling rate of a command's frequencies comes from.
struct RateSource {
  double commandLine = 0.0;  // --rate; 0: not given
  double input = 0.0;        // the input file's own rate; 0: it has none
  // What the message about a missing rate suggests ("give --rate HZ").
  std::string missingHint = "give the sampling rate with --rate HZ";
};

// Whether a frequency may lie on 0 or Nyquist: a band's edge may, a cutoff
// or a width may not.
enum class FrequencyRange { kOpen, kClosed };

// One frequency option's text in cycles per sample, checked against
// 0 < f < Nyquist (kClosed: 0 <= f <= Nyquist): a bare number is in Hz when
// --rate was given and in cycles per sample otherwise; a number with a unit
// is in Hz and needs a rate (--rate first, else the input's). Fails with a
// usage message naming the option and the text; a bare number past Nyquist
// is most often meant in Hz, and the message then shows the option's whole
// text (`given`, when text is a part of it) with units.
Outcome ResolveFrequency(const std::string& option, std::string_view text, const RateSource& rate,
                         double& cyclesPerSample, FrequencyRange range = FrequencyRange::kOpen,
                         std::string_view given = {});

// One band as typed after --pass (pass) or --stop: LOW:HIGH, in frequencies as
// for --cutoff, each edge from 0 to Nyquist inclusive (an empty LOW is 0,
// an empty HIGH Nyquist, so a band can reach half an input's rate without
// knowing it), LOW below HIGH; then, for a pass band, @GAIN (its wanted
// gain, > 0, default 1); then /WEIGHT (> 0, default 1), how much more the
// optimal designs weigh its error; gain and weight at most kMostBandFactor.
// "0:1kHz", "1.2kHz:", "0.1:0.2@0.5/10". Fails with a usage message naming
// the option and the whole text.
inline constexpr double kMostBandFactor = 1e6;
Outcome ResolveBand(bool pass, std::string_view text, const RateSource& rate,
                    RequirementBand& band);

// The type word of a kernel given only by its bands, in any pattern.
inline constexpr const char* kMultiBandType = "multiband";

// A kernel described on the command line: what `design` writes and what
// `filter` designs on the spot. Cutoffs are in cycles per sample (converted
// from Hz when --rate was given) and already checked: 0 < cutoff < 0.5, and
// for the band types cutoff < upperCutoff.
//
// A kernel has a length M, or requirements (transition and attenuation,
// each at its default when not given) from which the shortest M that meets
// them is found. The window method of
// a given length is the batch run's chain (classic precision: six-digit
// round trips, the batch run's bytes) unless full precision is asked for;
// every other design is full precision.
enum class DesignPrecision { kClassic, kFull };
struct DesignPrecisionName {
  const char* name;  // as the user types it
  DesignPrecision precision;
};
inline constexpr DesignPrecisionName kDesignPrecisionNames[] = {
    {"classic", DesignPrecision::kClassic}, {"full", DesignPrecision::kFull}};

struct KernelRequest {
  KernelShape shape;
  std::uint32_t length = 0;  // M: the kernel has M+1 coefficients; 0: from the requirements
  DesignMethod method = DesignMethod::kWindow;
  DesignPrecision precision = DesignPrecision::kClassic;
  // In cycles per sample; 0: not given. With a length, the transition sets
  // the bands of an optimal design, the attenuation and ripple its weights.
  double transition = 0.0;
  double attenuationDb = 0.0;  // 0: not given
  double rippleDb = 0.0;       // 0: not given
  double rate = 0.0;           // Hz the frequencies were given in, for the report; 0: none
  // No length: only even M, a delay of whole samples (filter --align).
  bool wholeSampleDelay = false;
  // Bands from --pass and --stop, ascending, each as it was typed ("pass
  // 0:1kHz"); empty: the type's bands from its cutoffs and the transition.
  std::vector<RequirementBand> bands;
  std::vector<std::string> bandWords;
  // Requirements the words did not give, taken at their defaults (a kernel
  // without a length).
  bool defaultAttenuation = false;
  bool defaultTransition = false;
  // No length: a progress line on a terminal while the search takes long
  // (filter --no-progress turns it off).
  bool searchProgress = true;
};

struct KernelWords {
  std::string type;
  std::uint32_t length = 0;  // 0: not given
  std::string cutoff;
  std::string band;   // LOW:HIGH
  double rate = 0.0;  // --rate in Hz; 0: not given
  Window window;
  bool windowGiven = false;    // --window was given (the method may refuse it)
  std::string transition;      // a width, as a frequency: cycles per sample or with a unit
  double attenuationDb = 0.0;  // 0: not given (the option's check keeps it in 0..kMaxAttenuationDb)
  double rippleDb = 0.0;       // 0: not given
  DesignMethod method = DesignMethod::kWindow;
  std::optional<DesignPrecision> precision;  // empty: classic where it can be, else full
  std::vector<std::string> pass;             // --pass bands as typed (see ResolveBand)
  std::vector<std::string> stop;             // --stop bands
  bool HasBands() const { return !pass.empty() || !stop.empty(); }
};

// Whether a frequency of the words has a unit while --rate is not given: its
// rate must come from the input file.
bool NeedsInputRate(const KernelWords& words);

// The kernel the words describe, every value checked. inputRate: the input
// file's sampling rate in Hz (0: none known). A failure is a usage failure.
Outcome CheckKernel(const KernelWords& words, double inputRate, KernelRequest& request);

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_KERNEL_WORDS_H
