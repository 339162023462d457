/*
 * Turns argv into one CommandLine in two passes: CLI11 matches the words and checks single values,
 * then Interpret applies the rules that tie several options together. A Parser builds the option
 * tree and binds the options to its own fields; parsing fills these fields, and Interpret copies
 * those of the chosen command into the result. Option callbacks use name lookups without testing
 * them, which holds because an option's validator runs before its callback. Failures travel as
 * exceptions, CLI11's or UsageError, up to ParseCommandLine, which turns them into an action, a
 * text and the help to point to. Parsing must come before Interpret, whose tests ask the options
 * how often they were given.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "batch/data_layout.h"
#include "commands/commands.h"
#include "commands/kernel_format.h"
#include "option_values.h"
#include "report/message_text.h"
#include "response/frequency_response.h"
#include "signalio/signal_format.h"
#include "signalio/signal_limits.h"

#ifndef BRINDLEVAR_VERSION
#error "BRINDLEVAR_VERSION must come from the build (the CMake project version)"
#endif

namespace brindlevar {
namespace {

// Read by both the help texts and the validators of --jobs, on the batch run and on filter, so the
// printed limit and the enforced one stay equal.
constexpr unsigned kMaxJobs = 64;
// Seventeen significant digits are enough to read any double back unchanged, so more would add
// nothing. The help texts of --digits spell the 17 out and have to be edited along with this
// value.
constexpr int kMaxDigits = 17;

// --range A:B (B > A) or A: as the first output and one past the last.
struct OutputRange {
  std::uint64_t first = 0;
  // Unset for "A:", which means up to the last output. When ParseRange sets it, it is larger than
  // first, so a range holds at least one output.
  std::optional<std::uint64_t> end;
};
// Serves twice: as the check of --range, and again in CheckSignalOptions to get the numbers. Any
// text that is not a range gives nullopt, the empty text of an absent --range included, since it
// has no colon. "10:20" gives first 10 and end 20, the ten outputs 10 to 19.
std::optional<OutputRange> ParseRange(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Accepts digits and nothing else: from_chars takes no sign for an unsigned type and skips no
  // spaces, a number beyond 64 bits comes back as an error, and the test on the end pointer
  // refuses "12x", where parsing stops early.
  auto whole = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return value;
  };
  OutputRange range;
  const auto first = whole(text.substr(0, colon));
  if (!first) return std::nullopt;
  range.first = *first;
  // The colon is the last character, as in "5:", so the end stays unset. This has to come before
  // the second number is parsed, because whole() refuses empty text.
  if (colon + 1 == text.size()) return range;
  range.end = whole(text.substr(colon + 1));
  // "5:5" and "7:3" hold no output and are refused. "5:6:7" fails here too: the split is at the
  // first colon, and "6:7" is not a whole number.
  if (!range.end || *range.end <= range.first) return std::nullopt;
  return range;
}

// The validators below word their failures the way every other message of
// the tool is worded ("--jobs '0' is not a number from 1 to 64"). CLI11
// raises a ValidationError for them; the message it carries prefixes the
// option's name in its own way, so each validator also leaves its full
// message here, for the handler of that error type.
class ValidationMessages {
 public:
  // A validator for option `option` from `check`, which returns the failure
  // without the option's name ("'0' is not a number from 1 to 64"), or "".
  CLI::Validator Make(const std::string& option,
                      std::function<std::string(const std::string&)> check,
                      const std::string& description = "") {
    // CLI11 takes a returned empty string as a pass and anything else as the failure. The lambda
    // keeps this object's address, so the object must stay where it is until parsing has ended; as
    // a member of Parser it does.
    return CLI::Validator(
        [this, option, check](std::string& text) {
          std::string failure = check(text);
          // A passing value leaves the stored message alone. Parsing stops at the first failure,
          // so what is stored then belongs to the error being thrown: "--jobs" and "'0' is not a
          // number from 1 to 64" become one sentence.
          if (!failure.empty()) last_ = option + " " + failure;
          return failure;
        },
        description);
  }
  // Empty as long as no validator made here has failed; ParseCommandLine then falls back on
  // CLI11's own wording.
  const std::string& Last() const { return last_; }

 private:
  std::string last_;
};

// --method into the option struct (the text has passed KnownMethod).
void AddMethodOption(CLI::App& command, ValidationMessages& messages, ConvolutionMethod& method,
                     const std::string& help) {
  // The callback holds a reference to the caller's field, which must therefore outlive the parse.
  // Without the option the callback does not run, and the field keeps the default its struct gave
  // it.
  command
      .add_option_function<std::string>(
          "--method", [&method](const std::string& text) { method = MethodOf(text); }, help)
      ->check(messages.Make("--method", KnownMethod))
      ->type_name(MethodNameList("|"));
}

// --window into the option struct (the text has passed KnownWindow).
void AddWindowOption(CLI::App& command, ValidationMessages& messages, Window& window,
                     const std::string& help) {
  command
      .add_option_function<std::string>(
          "--window", [&window](const std::string& text) { window = ParseWindow(text).window; },
          help)
      ->check(messages.Make("--window", KnownWindow))
      ->type_name("NAME");
}

// --attenuation: above 0 dB and at most the most a double-precision kernel
// can reach.
std::string AttenuationValue(const std::string& text) {
  // Both comparisons are false for a NaN, so it is refused along with zero, negative and too large
  // values. Turning the test round into "refuse if out of range" would let a NaN through.
  const std::optional<double> value = ParseNumber(text);
  if (value && *value > 0.0 && *value <= kMaxAttenuationDb) return "";
  // The limit is printed as an integer, so a limit with a fraction would be shown cut down to the
  // whole number below.
  return Quoted(text) + " is not a number of dB above 0 and at most " +
         std::to_string(static_cast<int>(kMaxAttenuationDb)) +
         " (a double-precision kernel's rounding lies near -300 dB)";
}

// Uses the same lookup as the --design callback, so a name accepted here is one for which the
// callback gets a pointer it can follow.
std::string DesignMethodValue(const std::string& text) {
  if (FindDesignMethod(text) != nullptr) return "";
  return Quoted(text) + " is not one of " + DesignMethodNameList(", ");
}

std::string PrecisionNameList(const char* separator) {
  std::string list;
  for (const DesignPrecisionName& entry : kDesignPrecisionNames) {
    // The separator goes in front of each name but the first, so names A and B with "|" give
    // "A|B", with nothing before or after.
    list += (list.empty() ? "" : separator) + std::string(entry.name);
  }
  return list;
}

// Exact, case-sensitive match. The pointer leads into the constant table, so it stays valid and
// must not be freed; null means that the name is unknown.
const DesignPrecisionName* FindPrecision(const std::string& text) {
  for (const DesignPrecisionName& entry : kDesignPrecisionNames) {
    if (text == entry.name) return &entry;
  }
  return nullptr;
}

// Guards the --precision callback, which follows the result of FindPrecision without testing it.
std::string PrecisionValue(const std::string& text) {
  if (FindPrecision(text) != nullptr) return "";
  return Quoted(text) + " is not one of " + PrecisionNameList(", ");
}

// The design method, and the requirements a kernel may be designed from
// instead of a length.
void AddRequirementOptions(CLI::App& command, ValidationMessages& messages, KernelWords& words) {
  // No validator is attached, here or on --cutoff, --band, --pass and --stop: these words may
  // carry units ("200Hz") or several parts, so they are judged together with the rest of the
  // kernel words after parsing.
  command
      .add_option("--transition", words.transition,
                  "width of each transition band, as a frequency (a cutoff lies in its "
                  "middle); without --length: design the shortest kernel that meets it and "
                  "--attenuation (default: a quarter of the widest the cutoffs allow)")
      ->type_name("W");
  command
      .add_option("--attenuation", words.attenuationDb,
                  "smallest stopband attenuation in dB (above 0, at most " +
                      std::to_string(static_cast<int>(kMaxAttenuationDb)) +
                      "; default 80 without --length)")
      ->check(messages.Make("--attenuation", AttenuationValue))
      ->type_name("DB");
  command
      .add_option("--ripple", words.rippleDb,
                  "largest passband deviation in dB (default: none required; the designs aim at "
                  "an equal error in both bands)")
      ->check(messages.Make("--ripple", PositiveNumber))
      ->type_name("DB");
  // A callback rather than a bound field, because the word has to become a DesignMethod. Following
  // the pointer untested relies on the check attached below, which has run by then.
  command
      .add_option_function<std::string>(
          "--design",
          [&words](const std::string& text) { words.method = FindDesignMethod(text)->method; },
          "design method: window (default; from requirements with Kaiser's window), "
          "equiripple (minimax) or least-squares")
      ->check(messages.Make("--design", DesignMethodValue))
      ->type_name(DesignMethodNameList("|"));
  command
      .add_option_function<std::string>(
          "--precision",
          [&words](const std::string& text) { words.precision = FindPrecision(text)->precision; },
          "classic: the batch run's chain with its six-digit steps (default for the window "
          "method with --length); full: double precision in memory (every other design)")
      ->check(messages.Make("--precision", PrecisionValue))
      ->type_name(PrecisionNameList("|"));
}

// Gives design and filter the same kernel options, each writing into a KernelWords of its own.
// Interpret lists these options by name to refuse them beside --kernel, so an option added or
// renamed here belongs in that list as well, unless it makes sense with a ready kernel, as --rate
// does.
void AddKernelOptions(CLI::App& command, ValidationMessages& messages, KernelWords& words) {
  command.add_option("--length", words.length, "kernel length M: M+1 coefficients")
      ->check(messages.Make("--length", WholeNumberIn(1, kMaxKernelLength)))
      ->type_name("M");
  command
      .add_option("--cutoff", words.cutoff,
                  "cutoff of lowpass and highpass: cycles per sample, or Hz with a unit "
                  "(300Hz, 1.5kHz) or with --rate")
      ->type_name("F");
  command.add_option("--band", words.band, "band edges of bandpass and bandstop, LOW < HIGH")
      ->type_name("LOW:HIGH");
  // One value each time: a band list would swallow the words after it.
  command
      .add_option("--pass", words.pass,
                  "a pass band by its edges, instead of --cutoff/--band and --transition "
                  "(repeat for each band; LOW empty: 0, HIGH empty: half the rate); @GAIN: its "
                  "gain (default 1), /WEIGHT: its error's weight in the optimal designs")
      ->allow_extra_args(false)
      ->type_name("LOW:HIGH[@GAIN][/WEIGHT]");
  command
      .add_option("--stop", words.stop,
                  "a stop band by its edges, as for --pass (repeat for each band)")
      ->allow_extra_args(false)
      ->type_name("LOW:HIGH[/WEIGHT]");
  command
      .add_option("--rate", words.rate,
                  "sampling rate: frequencies without a unit are in Hz too (a unit's rate "
                  "otherwise comes from the input file)")
      ->check(messages.Make("--rate", PositiveNumber))
      ->type_name("HZ");
  AddWindowOption(command, messages, words.window, "window: " + WindowNameList());
  AddRequirementOptions(command, messages, words);
}

// The batch run's options, on the top level and on `run` alike, straight
// into the run's own option struct.
CLI::Option* AddRunOptions(CLI::App& command, ValidationMessages& messages, RunOptions& options) {
  command
      .add_option("-d,--data-dir", options.dataDir,
                  "data folder holding " + std::string(DataLayout::kInputsDir) + ", " +
                      DataLayout::kKernelsDir + " and " + DataLayout::kOutputsDir + " (default \"" +
                      DataLayout::kDefaultDataDir + "\", relative to the working folder)")
      ->type_name("DIR");
  command
      .add_option("-j,--jobs", options.jobs,
                  "share the five filter runs among N threads (1 to " + std::to_string(kMaxJobs) +
                      "; default: the processors this process may use, at most 5)")
      ->check(messages.Make("--jobs", WholeNumberIn(1, kMaxJobs)))
      ->type_name("N");
  command.add_flag("--line-flush", options.lineFlush,
                   "hand every output line to the system as soon as its value is known "
                   "(default: large blocks; the bytes are the same)");
  // With expected(0, 1) the option may stand without a value, and the path then stays empty just
  // as if the option were absent. The option itself is returned so that the caller can ask
  // count(), which does tell the two cases apart.
  CLI::Option* plot =
      command
          .add_option("--plot", options.plotPath,
                      "also write an SVG of the kernels' magnitude responses (default " +
                          std::string(DataLayout::kOutputsDir) + DataLayout::kPlotFile +
                          " in the data folder)")
          ->expected(0, 1)
          ->type_name("[FILE]");
  // A bound flag would store true when given. This one has to clear a field that means the
  // opposite, hence the callback.
  command.add_flag_callback(
      "--no-progress", [&options] { options.progress = false; },
      "never show the progress line (shown on a terminal only, for runs longer "
      "than about a second)");
  AddWindowOption(command, messages, options.window,
                  "window of both low-pass designs: " + WindowNameList() + " (default blackman)");
  AddMethodOption(command, messages, options.method,
                  "convolution: direct (exact order of summation), fft (block FFT), auto "
                  "(direct for short kernels; default)");
  return plot;
}

// A format name, as --in-format and --out-format take it.
std::string FormatCheck(const std::string& text) {
  // Passing says only that the name is a known format. Whether a kernel can be written in it is a
  // separate question, put to ChooseKernelFormat for design's --out-format.
  return FormatNamed(text) ? std::string()
                           : Quoted(text) + " is not a format: " + FormatNameList(", ");
}

// ", .ker, .kernel": the other names of a text kernel.
std::string TextKernelExtensions() {
  std::string list;
  // Even the first entry brings its own ", ", because the list continues the words "text for none"
  // in the help of design's --output.
  for (const char* extension : kTextKernelExtensions) list += std::string(", .") + extension;
  return list;
}

// The one rule for where an output may go, for every command's help.
constexpr const char kOutputRule[] =
    "An output that is a stream (-, a pipe or FIFO, a socket, a character device such as\n"
    "/dev/null) is written into, never replaced; a block device or a folder is refused, and\n"
    "so is an output that is an input file, by name or by redirection (< or >>).\n";

// Used for the top level and for run, which are the same command. File names and the length limit
// come from the constants the program works with. The leading std::string turns each + into string
// concatenation; neighbouring literals are already joined by the compiler, and a + between two
// bare literals would not compile.
std::string Footer() {
  return std::string(
             "Files of the batch run (plain text, one number per line; files written end lines "
             "with CR LF):\n"
             "  ") +
         DataLayout::kInputsDir + DataLayout::kParameterFile + "  line 1: kernel length M (1 to " +
         std::to_string(kMaxKernelLength) +
         "); then centre\n"
         "      frequency and half width in cycles per sample, optionally a number and a 0/1 flag\n"
         "  " +
         DataLayout::kInputsDir + DataLayout::kInputWave +
         "  line 1: N; then the N+1 samples x[0] ... x[N]\n"
         "  " +
         DataLayout::kKernelsDir + "*.txt  M+1 coefficients each: " + FilterNameList() +
         "\n"
         "  " +
         DataLayout::kOutputsDir +
         "*Out.txt  line 1: N; then the N+M+1 values of the full convolution\n"
         "  " +
         DataLayout::kScratchFile +
         "  (working folder) raw coefficients of LowPass2\n"
         "Numbers are written with 6 significant digits, like %g with a three-digit exponent\n"
         "(1e-017). Files are replaced only when the whole run succeeds.\n" +
         kOutputRule +
         "\nExit status: 0 success; 1 a file is missing, unreadable or malformed, or a write\n"
         "failed, into a closed pipe too (one line on stderr names the file and line); 2 usage\n"
         "error.\n"
         "Run 'brindlevar COMMAND --help' for the options of design, filter, plot and response.\n";
}

// The option tree together with the fields it writes to. The options hold addresses of these
// fields and some callbacks hold this, so a Parser must be built in place, never moved, and kept
// until Interpret has copied out what the result needs. It serves one parse.
struct Parser {
  CLI::App app{
      "Designs FIR filter kernels by the windowed-sinc method and applies them to "
      "signals stored as text.\nWithout a command: the batch run of 'run'.",
      "brindlevar"};
  // The validators of all commands write to this one object, so a failure is found here whichever
  // command it came from.
  ValidationMessages messages;
  // The batch run's options may stand on the top level or after `run`.
  RunOptions topRun;
  RunOptions subRun;
  // Kept for their count(): an empty plotPath alone cannot show whether a bare --plot was given.
  CLI::Option* topPlot = nullptr;
  CLI::Option* subPlot = nullptr;
  // The raw words of a design as typed. They become a kernel request only in CheckKernel, which
  // needs them complete, since the meaning of one option depends on the others.
  KernelWords designKernel;
  DesignCommandOptions design;
  KernelWords filterKernel;
  FilterCommandOptions filter;
  // Held as text because the option struct wants two numbers; CheckSignalOptions parses it and
  // fills them in.
  std::string filterRange;
  PlotCommandOptions plot;
  ResponseCommandOptions response;
  // These point into app, which owns its subcommands, so nothing here frees them. They are null
  // until the constructor or the Add method concerned has run, and the footers and the loop over
  // all commands have to come after that.
  CLI::App* run = nullptr;
  CLI::App* designCommand = nullptr;
  CLI::App* filterCommand = nullptr;
  CLI::App* plotCommand = nullptr;
  CLI::App* responseCommand = nullptr;

  Parser() {
    app.set_help_flag("-h,--help", "show this help and exit");
    app.footer(Footer());
    // From none to one subcommand: none means the batch run, and the upper limit is why Chosen()
    // may return the first parsed command it finds.
    app.require_subcommand(0, 1);
    topPlot = AddRunOptions(app, messages, topRun);
    run = app.add_subcommand("run",
                             "the batch run: design the five kernels from the data "
                             "folder's parameter file and filter its input wave");
    subPlot = AddRunOptions(*run, messages, subRun);
    AddDesign();
    AddFilter();
    AddPlot();
    AddResponse();
    // The common tail of the four other commands' footers; Footer() carries the same rule and its
    // own list of exit codes for the top level and run.
    const std::string exitStatus =
        std::string(kOutputRule) +
        "\nExit status: 0 success; 1 a file is missing, unreadable or malformed, or a write "
        "failed;\n2 usage error.\n";
    run->footer(Footer());
    designCommand->footer(
        "Kernel files hold the M+1 coefficients, one per line, or as one channel of an npy, f64,\n"
        "f32, csv, wav or aiff file (64-bit floats but in f32). With --rate the frequencies are\n"
        "in Hz. Example: a 300-tap band-pass for 8 kHz audio, 300 to 600 Hz:\n"
        "  brindlevar design bandpass --length 300 --band 300:600 --rate 8000 -o bp.txt\n"
        "The shortest low-pass that passes to 1 kHz within 0.1 dB and stops 80 dB from 1.2 kHz:\n"
        "  brindlevar design lowpass --cutoff 1.1kHz --transition 200Hz --attenuation 80 \\\n"
        "    --ripple 0.1 --rate 10000 --report -o lp.txt\n"
        "The same by its band edges, and two pass bands of their own gains (minimax):\n"
        "  brindlevar design lowpass --pass 0:1kHz --stop 1.2kHz: --attenuation 80 --rate 10000\n"
        "  brindlevar design multiband --pass 0:0.1 --stop 0.15:0.25 --pass 0.3:0.5@0.5 \\\n"
        "    --design equiripple --attenuation 60 -o mb.txt\n"
        "Without --length or requirements: 80 dB and transitions a quarter of the widest the\n"
        "cutoffs allow.\n" +
        exitStatus);
    filterCommand->footer(
        "The input is a count line N then N+1 samples (with --no-count: samples up to its\n"
        "end). The output has the same shape: N, then the N+M+1 values of the full convolution\n"
        "(--align: the N+1 values in step with the input). Examples:\n"
        "  brindlevar filter --kernel bp.txt -i wave.txt -o filtered.txt\n"
        "  brindlevar filter lowpass --length 100 --cutoff 1000 --rate 8000 --align < in > out\n"
        "  brindlevar filter bandpass --band 300Hz:3400Hz -i call.wav -o band.wav\n"
        "(without --length or requirements: 80 dB, transitions a quarter of the widest the\n"
        "cutoffs allow; a warning says what was designed)\n"
        "WAV, FLAC and AIFF into a stream are made in a private file in TMPDIR, then copied.\n" +
        exitStatus);
    plotCommand->footer("Example: brindlevar plot kernels/*.txt --rate 8000 -o responses.svg\n" +
                        exitStatus);
    responseCommand->footer(
        "The table is CSV: kernel,frequency,magnitude_db,phase_rad,group_delay_samples, one\n"
        "row per kernel and frequency. Example:\n"
        "  brindlevar response kernels/LowPass.txt --rate 8000 -o lowpass.csv\n" +
        exitStatus);
    // Has to stay last: it visits the options that are registered by now, so a flag added after
    // this loop would still accept a value.
    for (CLI::App* command :
         {&app, run, designCommand, filterCommand, plotCommand, responseCommand}) {
      // -V works after any command, as -h does.
      command->set_version_flag("-V,--version", VersionText(), "show the version and exit");
      // Leftover words are collected instead of raising CLI11's own error, which lets RefuseExtras
      // name them in this tool's wording. Without that later call an unknown option would pass
      // unnoticed.
      command->allow_extras();
      // A flag takes no value: "--line-flush=1" is a usage error, not a
      // way of writing "on".
      for (CLI::Option* option : command->get_options({})) {
        // A largest expected count of 0 is what marks a flag here; DescribeMismatch uses the same
        // test to word the resulting error.
        if (option->get_expected_max() == 0) option->disable_flag_override();
      }
    }
  }

  void AddDesign() {
    designCommand = app.add_subcommand("design", "write one kernel file");
    // Required, so that design without a type fails during parsing and is reported by
    // DescribeMissing as "TYPE is required".
    designCommand
        ->add_option("TYPE", designKernel.type,
                     "lowpass, highpass, bandpass, bandstop, or multiband (any --pass and --stop "
                     "bands; equiripple and least-squares)")
        ->required();
    AddKernelOptions(*designCommand, messages, designKernel);
    designCommand
        ->add_option("-o,--output", design.output,
                     "kernel file, or - for standard output; its format by its extension: " +
                         KernelFormatList(", ") + " (text for none" + TextKernelExtensions() + ")")
        ->type_name("FILE|-");
    designCommand
        ->add_option("--out-format", design.outFormat,
                     "write the kernel in this format whatever its name: " + KernelFormatList(", "))
        ->check(messages.Make("--out-format", FormatCheck))
        ->type_name("FMT");
    // This and --lf make sense for decimal text alone. The format may depend on the output's
    // extension, so the conflict with a binary format is left to CheckKernelTextOptions, after
    // parsing.
    designCommand
        ->add_option("--digits", design.digits,
                     "text and csv: significant digits, 1 to 17 (default 6; 17 reads back to the "
                     "same double)")
        ->check(messages.Make("--digits", WholeNumberIn(1, kMaxDigits)))
        ->type_name("D");
    designCommand->add_flag("--lf", design.lineFeedOnly,
                            "text and csv: end lines with LF instead of CR LF");
    designCommand
        ->add_option("--plot", design.plot,
                     "also write an SVG of the kernel's response, with the requirements drawn "
                     "over it")
        ->type_name("FILE");
    designCommand->add_flag("--report", design.report,
                            "print to stderr what the kernel achieves: band edges, passband "
                            "deviation, stopband attenuation, -3 and -6 dB points, group delay");
  }

  void AddFilter() {
    filterCommand = app.add_subcommand("filter", "filter one wave with one kernel");
    // Not required, unlike design's TYPE, because a kernel file can take its place. Interpret
    // demands one of the two.
    CLI::Option* type = filterCommand->add_option(
        "TYPE", filterKernel.type,
        "design the kernel on the spot: lowpass, highpass, bandpass, bandstop or multiband");
    // Excluding TYPE makes CLI11 raise an ExcludesError when both are given. This is the one
    // exclusion in the tree, and the handler in ParseCommandLine words its message for exactly
    // this pair; a second exclusion would need that handler to tell them apart.
    filterCommand
        ->add_option("--kernel", filter.kernelFile,
                     "kernel file (M+1 coefficients): text, or a signal format by its extension")
        ->type_name("FILE")
        ->excludes(type);
    AddKernelOptions(*filterCommand, messages, filterKernel);
    filterCommand->add_option("-i,--input", filter.input, "input wave, or - for standard input")
        ->type_name("FILE|-");
    filterCommand->add_option("-o,--output", filter.output, "output wave, or - for standard output")
        ->type_name("FILE|-");
    filterCommand->add_flag(
        "--align", filter.align,
        "write N+1 values y[n+M/2] aligned with the input (the filter's delay "
        "removed; a design from requirements takes an even M, and any other "
        "odd M leaves half a sample, with a warning); the default for an audio output");
    // A field apart from align, not its negation: with neither given, the default depends on the
    // kind of output, and AlignsOutput settles it. Both at once are refused in CheckSignalOptions.
    filterCommand->add_flag("--full", filter.full,
                            "write the full convolution, N+M+1 values, also for an audio output");
    filterCommand->add_flag(
        "--no-count", filter.noCount,
        "the input has no count line (samples up to its end) and the output none");
    filterCommand
        ->add_option("--digits", filter.digits,
                     "significant digits, 1 to 17 (default 6; 17 "
                     "reads back to the same double)")
        ->check(messages.Make("--digits", WholeNumberIn(1, kMaxDigits)))
        ->type_name("D");
    filterCommand->add_flag("--line-flush", filter.lineFlush,
                            "hand every line to the system at once (for a live pipe)");
    filterCommand->add_flag("--lf", filter.lineFeedOnly, "end lines with LF instead of CR LF");
    filterCommand->add_flag_callback(
        "--no-progress", [this] { filter.progress = false; },
        "never show the progress line (shown on a terminal only, for runs longer than about a "
        "second, when the output does not go to that terminal)");
    AddMethodOption(*filterCommand, messages, filter.method,
                    "convolution: " + MethodNameList(", ") +
                        " (default auto: by the kernel's length, shorter for binary outputs; a "
                        "signal no longer than the kernel summed directly where that is cheaper)");
    AddSignalOptions();
  }

  // The formats, channels and segments of `filter`'s signals.
  void AddSignalOptions() {
    filterCommand
        ->add_option(
            "--in-format", filter.inFormat,
            "input format (default: by its extension, text for others): " + FormatNameList(", "))
        ->check(messages.Make("--in-format", FormatCheck))
        ->type_name("FMT");
    filterCommand
        ->add_option("--out-format", filter.outFormat,
                     "output format (default: by its extension, else the input's)")
        ->check(messages.Make("--out-format", FormatCheck))
        ->type_name("FMT");
    // The check covers the name of the type only; it runs on one word at a time and cannot see
    // which output format was chosen.
    filterCommand
        ->add_option("--out-type", filter.outType,
                     "sample type of a binary output: " + SampleTypeNameList(", ") +
                         " (default: the input's, where the format stores it)")
        ->check(messages.Make("--out-type",
                              [](const std::string& text) {
                                return SampleTypeNamed(text) ? std::string()
                                                             : Quoted(text) + " is not one of " +
                                                                   SampleTypeNameList(", ");
                              }))
        ->type_name("TYPE");
    filterCommand
        ->add_option("--channels", filter.channels,
                     "channels interleaved in an f32 or f64 input (default 1)")
        ->check(messages.Make("--channels", WholeNumberIn(1, kMaxChannels)))
        ->type_name("C");
    // Text, since the value can be a number or a header name. An empty value passes parsing and is
    // refused in CheckSignalOptions.
    filterCommand
        ->add_option("--column", filter.column,
                     "filter only this column: its number from 1, or its name in a CSV header row")
        ->type_name("K|NAME");
    filterCommand->add_flag(
        "--keep-columns", filter.keepColumns,
        "with --column and --align: copy the other columns unchanged beside it");
    // The validator throws its parsed numbers away, as it can only accept or refuse. The text is
    // parsed again in CheckSignalOptions, where it can no longer be malformed.
    filterCommand
        ->add_option(
            "--range", filterRange,
            "write only the outputs A to B-1 (aligned ones when the output is aligned) of a binary "
            "input in a file; B left out: to the end")
        ->check(messages.Make("--range",
                              [](const std::string& text) {
                                return ParseRange(text)
                                           ? std::string()
                                           : Quoted(text) +
                                                 " is not A:B with whole numbers A < B (or A:)";
                              }))
        ->type_name("A:B");
    filterCommand
        ->add_option("-j,--jobs", filter.jobs,
                     "share the channels among N threads (1 to " + std::to_string(kMaxJobs) +
                         "; default: the processors this process may use); the bytes are the same")
        ->check(messages.Make("--jobs", WholeNumberIn(1, kMaxJobs)))
        ->type_name("N");
    AddExplainOptions();
  }

  // What `filter` says of the kernel it uses.
  void AddExplainOptions() {
    filterCommand
        ->add_option("--save-kernel", filter.saveKernel,
                     "also write the kernel used, in the format its extension names (as design "
                     "-o writes it)")
        ->type_name("FILE");
    filterCommand->add_flag("--report", filter.report,
                            "print to stderr what the kernel used achieves (as design --report)");
    filterCommand
        ->add_option("--plot", filter.plot,
                     "also write an SVG of the kernel's response (with the requirements drawn "
                     "over a kernel designed from them)")
        ->type_name("FILE");
  }

  void AddPlot() {
    plotCommand = app.add_subcommand("plot", "draw the magnitude responses of kernel files as SVG");
    // Bound to a list, so it takes as many file names as follow; required means at least one, and
    // without any the user reads "KERNEL is required".
    plotCommand->add_option("KERNEL", plot.kernelFiles, "kernel files, one panel each")->required();
    plotCommand->add_option("--rate", plot.sampleRate, "sampling rate: frequency axis in Hz")
        ->check(messages.Make("--rate", PositiveNumber))
        ->type_name("HZ");
    plotCommand
        ->add_option("-o,--output", plot.output,
                     "SVG file, or - for standard output (default responses.svg)")
        ->type_name("FILE|-");
    plotCommand->add_flag("--passband", plot.passband,
                          "also the magnitude near 0 dB, scaled so that the ripple shows");
    plotCommand->add_flag("--phase", plot.phase, "also the unwrapped phase (radians)");
    plotCommand->add_flag("--group-delay", plot.groupDelay, "also the group delay (samples)");
    plotCommand->add_flag("--impulse", plot.impulse, "also the coefficients h[k]");
    plotCommand->add_flag("--step", plot.step,
                          "also the step response: the sums h[0] + ... + h[k]");
  }

  void AddResponse() {
    responseCommand = app.add_subcommand(
        "response", "write the frequency response of kernel files as a CSV table");
    responseCommand->add_option("KERNEL", response.kernelFiles, "kernel files")->required();
    responseCommand->add_option("--rate", response.sampleRate, "sampling rate: frequencies in Hz")
        ->check(messages.Make("--rate", PositiveNumber))
        ->type_name("HZ");
    // The limit and the default in the help are the constants themselves, and the validator uses
    // the same limit, so 0 or a number above it is refused before any table is sized.
    responseCommand
        ->add_option("--points", response.points,
                     "frequencies from 0 to half the rate, evenly spaced, 1 to " +
                         std::to_string(kMaxResponsePoints) + " (default " +
                         std::to_string(kDefaultResponsePoints) + ")")
        ->check(messages.Make("--points", WholeNumberIn(1, kMaxResponsePoints)))
        ->type_name("N");
    responseCommand
        ->add_option("-o,--output", response.output, "CSV file, or - for standard output (default)")
        ->type_name("FILE|-");
  }

  // The top level and all subcommands. Each keeps the words it could not place to itself, so a
  // search for leftovers has to visit them all.
  std::vector<const CLI::App*> Commands() const {
    return {&app, run, designCommand, filterCommand, plotCommand, responseCommand};
  }
  // The subcommand given, or the top level.
  const CLI::App& Chosen() const {
    // Also asked after a failed parse, to find the help that fits the error. When no subcommand
    // has been reached, which includes the time before parsing, the answer is the top level.
    for (const CLI::App* command :
         {run, designCommand, filterCommand, plotCommand, responseCommand}) {
      if (command->parsed()) return *command;
    }
    return app;
  }
};

// A word CLI11 could not place, as a message.
void RefuseExtra(const std::string& word) {
  // A lone "-" stands for a standard stream elsewhere on the command line, so it is reported as an
  // argument and not as an option.
  if (word.size() > 1 && word[0] == '-') {
    // Cuts the value off, so "--foo=3" is reported as unknown option '--foo'. Without an equals
    // sign find gives npos and substr keeps the whole word.
    const std::size_t equals = word.find('=');
    throw UsageError{"unknown option " + Quoted(word.substr(0, equals))};
  }
  throw UsageError{"unexpected argument " + Quoted(word)};
}

// Throws at the first leftover word, so a command line with several is reported one word at a
// time. Words left at another level are not seen from here.
void RefuseExtras(const CLI::App& command) {
  for (const std::string& word : command.remaining()) {
    // CLI11 keeps the "--" that ends the options among the words it did not
    // place; what follows it went to the arguments, as in every Unix tool.
    if (word == "--") continue;
    RefuseExtra(word);
  }
}

// An odd M is allowed, as in the batch run, and warned about as there:
// only the batch run's chain makes an odd length lopsided, so the warning
// names it and the precision that keeps such a kernel symmetric.
void AddLengthWarning(std::uint32_t length, std::vector<std::string>& warnings) {
  // 301 brings the warning and 300 does not. The 0 that ClassicLength returns for other designs
  // counts as even, so those stay silent without a test of their own.
  if (length % 2 != 0) {
    warnings.push_back("--length " + std::to_string(length) +
                       " is odd: the batch run's chain makes the kernel not symmetric (no "
                       "linear phase); --precision full keeps it symmetric");
  }
}

// The length of a kernel the batch run's chain designs, whose odd lengths
// are not symmetric; 0 for every other design, symmetric at any length.
std::uint32_t ClassicLength(const KernelWords& words) {
  // An unset precision counts as classic, the default of the window method with --length. So
  // --length 301 alone gives 301, while the same length with --precision full or --design
  // equiripple gives 0.
  const bool classic =
      words.method == DesignMethod::kWindow &&
      words.precision.value_or(DesignPrecision::kClassic) == DesignPrecision::kClassic;
  return classic ? words.length : 0;
}

// A check's failure as the usage error it is.
void Require(const Outcome& outcome) {
  if (!outcome.ok) throw UsageError{outcome.message};
}

// The options of filter's signals that go together.
void CheckSignalOptions(const Parser& p, FilterCommandOptions& options) {
  // --rate is declared among the kernel options but also describes an input that carries no rate
  // of its own, so it is copied for the signal side, with a kernel file too.
  options.rate = p.filterKernel.rate;
  // Text that was given has passed the validator, so no range here means that --range is absent,
  // and the option struct keeps its defaults.
  if (const auto range = ParseRange(p.filterRange)) {
    options.rangeFirst = range->first;
    options.rangeEnd = range->end;
  }
  // Comes before the test below, which asks AlignsOutput: with both flags set there would be no
  // single right answer.
  if (options.full && options.align) {
    throw UsageError{"--full and --align ask for different outputs: give one of them"};
  }
  if (options.keepColumns && (options.column.empty() || !AlignsOutput(options))) {
    throw UsageError{
        "--keep-columns needs --column K and an aligned output (--align, the default for audio; "
        "the copied columns stay in step with the filtered one only when the delay is removed)"};
  }
  // count() tells an empty --column "" from an absent one; the field is empty in both cases.
  if (p.filterCommand->get_option("--column")->count() > 0 && options.column.empty()) {
    throw UsageError{"--column needs a column number or name"};
  }
}

// --digits and --lf shape decimal text: a binary kernel has none.
void CheckKernelTextOptions(const Parser& p) {
  SignalFormat format = SignalFormat::kText;
  // A name that chooses no format is the design command's to refuse.
  if (!ChooseKernelFormat(p.design.output, p.design.outFormat, format).ok || !IsBinary(format)) {
    return;
  }
  for (const char* name : {"--digits", "--lf"}) {
    // The fields cannot show this, as --digits has a default: a user who types the default value
    // has still given the option. Hence the count.
    if (p.designCommand->get_option(name)->count() > 0) {
      throw UsageError{std::string(name) + " is for text and csv kernels; " + FormatName(format) +
                       " holds the taps as binary numbers"};
    }
  }
}

// A file name given on the command line: "" names no file.
const std::string& NonEmpty(const char* option, const std::string& name) {
  // Hands back the very string it was given, so a caller can test a name and use it in one
  // expression. The result is a reference and must not outlive that string.
  if (name.empty()) throw UsageError{std::string(option) + " needs a file name"};
  return name;
}

// The command whose help the hint of a usage error points to.
std::string HelpCommand(const Parser& p) {
  const CLI::App& chosen = p.Chosen();
  // Compares addresses, since Chosen() returns the top level itself when no subcommand was
  // reached. For filter the result is "brindlevar filter --help".
  if (&chosen == &p.app) return "brindlevar --help";
  return "brindlevar " + chosen.get_name() + " --help";
}

// Runs after a successful parse and throws UsageError at the first rule that is broken. The parser
// is not const because the kernel words still get their windowGiven mark here. Whatever it returns
// is copied out of the parser, so the result can outlive it.
CommandLine Interpret(Parser& p) {
  CommandLine result;
  result.helpCommand = HelpCommand(p);
  // First of all checks: a misspelt option would otherwise surface as a complaint about something
  // missing, which hides the real cause.
  for (const CLI::App* command : p.Commands()) RefuseExtras(*command);
  if (p.designCommand->parsed()) {
    result.action = CommandLine::Action::kDesign;
    result.design = p.design;
    // The window field alone cannot tell a chosen window from the default. The mark has to be set
    // before the words go to CheckKernel.
    p.designKernel.windowGiven = p.designCommand->get_option("--window")->count() > 0;
    Require(CheckKernel(p.designKernel, 0.0, result.design.kernel));
    // Taken from the words as typed and only stored; warnings are printed once the command has
    // succeeded.
    AddLengthWarning(ClassicLength(p.designKernel), result.warnings);
    NonEmpty("--output", result.design.output);
    CheckKernelTextOptions(p);
    // An absent --plot leaves the name empty, which is fine, while an empty name that was given is
    // an error; count() separates the two. The names are compared as typed, so "-o a.txt --plot
    // a.txt" is refused.
    if (p.designCommand->get_option("--plot")->count() > 0) {
      if (NonEmpty("--plot", result.design.plot) == result.design.output) {
        throw UsageError{"--plot and --output name the same file"};
      }
    }
    return result;
  }
  if (p.filterCommand->parsed()) {
    result.action = CommandLine::Action::kFilter;
    FilterCommandOptions& options = result.filter;
    options = p.filter;
    const bool kernelFile = p.filterCommand->get_option("--kernel")->count() > 0;
    // Both at once never gets this far, as parsing has already raised the ExcludesError; what
    // remains to catch is neither. Testing count() and not the name lets --kernel "" reach the
    // clearer message about a file name.
    if (!kernelFile && p.filterKernel.type.empty()) {
      throw UsageError{"filter needs either --kernel FILE or a kernel TYPE with its options"};
    }
    if (kernelFile) {
      NonEmpty("--kernel", options.kernelFile);
      // A kernel file is used as it is: a design option beside it would be
      // silently ignored.
      // --rate may stand beside it: the rate of an input that has none.
      for (const char* name :
           {"--length", "--cutoff", "--band", "--pass", "--stop", "--window", "--transition",
            "--attenuation", "--ripple", "--design", "--precision"}) {
        // get_option throws for a name the command does not have, so each entry of this list must
        // match an option that AddKernelOptions registers.
        if (p.filterCommand->get_option(name)->count() > 0) {
          throw UsageError{std::string("--kernel FILE takes no design option, but ") + name +
                           " was given"};
        }
      }
    } else {
      p.filterKernel.windowGiven = p.filterCommand->get_option("--window")->count() > 0;
      // A cutoff of 300Hz is 0.0375 cycles per sample at 8000 Hz but 0.01875 at 16000 Hz, so
      // without --rate it cannot be judged before the input has been opened. The raw words travel
      // on in the options instead of a finished kernel.
      if (NeedsInputRate(p.filterKernel)) {
        // Checked once the input is open and its rate known.
        options.kernelAwaitingRate = p.filterKernel;
      } else {
        Require(CheckKernel(p.filterKernel, 0.0, options.kernel));
      }
      // An aligned output's filter itself says what an odd M leaves, once.
      if (!AlignsOutput(options)) {
        // Works on the typed words and not on the checked kernel, so it also covers a kernel that
        // still waits for the input's rate.
        AddLengthWarning(ClassicLength(p.filterKernel), result.warnings);
      }
    }
    // Tested without count(), so the defaults in the option struct must not be empty.
    // --save-kernel and --plot below are different: empty is their normal state when absent, so
    // they are tested only if given.
    NonEmpty("--input", options.input);
    NonEmpty("--output", options.output);
    for (const auto& [name, file] :
         {std::pair{"--save-kernel", &options.saveKernel}, std::pair{"--plot", &options.plot}}) {
      if (p.filterCommand->get_option(name)->count() > 0) NonEmpty(name, *file);
    }
    // Writes the rate and the range into the result through the reference, besides refusing
    // options that contradict each other.
    CheckSignalOptions(p, options);
    return result;
  }
  if (p.plotCommand->parsed()) {
    result.action = CommandLine::Action::kPlot;
    result.plot = p.plot;
    NonEmpty("--output", result.plot.output);
    return result;
  }
  if (p.responseCommand->parsed()) {
    result.action = CommandLine::Action::kResponse;
    result.response = p.response;
    NonEmpty("--output", result.response.output);
    return result;
  }
  // Reached when none of the four other commands was parsed: either run was named or no command at
  // all.
  result.action = CommandLine::Action::kRun;
  // The same options are registered twice, so the struct and the --plot option must be taken from
  // the same side.
  const bool sub = p.run->parsed();
  result.run = sub ? p.subRun : p.topRun;
  // A bare --plot (empty path): the default file.
  result.run.plot = (sub ? p.subPlot : p.topPlot)->count() > 0;
  return result;
}

// The option of the chosen command that a CLI11 error names: its message
// starts with the option's name.
const CLI::Option* OptionNamedIn(const Parser& p, const std::string& what) {
  const CLI::Option* found = nullptr;
  for (const CLI::App* command : {&p.app, &p.Chosen()}) {
    for (const CLI::Option* option : command->get_options({})) {
      // Both forms are tried, so a message that begins with "line-flush" finds its flag as well as
      // one that begins with "--line-flush".
      const std::string name = option->get_name();
      const std::string bare = name.substr(name.find_first_not_of('-'));
      for (const std::string& candidate : {name, bare}) {
        // A plain prefix test would confuse names where one begins the other: in a command with
        // both --pass and --passband, a message about --passband starts with either name. Keeping
        // the longer match picks the right one.
        if (what.compare(0, candidate.size(), candidate) == 0 &&
            (found == nullptr || candidate.size() > found->get_name().size())) {
          found = option;
        }
      }
    }
  }
  return found;
}

// An option given the wrong number of values: a flag given one, an option
// given none, or an option given twice.
std::string DescribeMismatch(const Parser& p, const CLI::ArgumentMismatch& error) {
  const CLI::Option* option = OptionNamedIn(p, error.what());
  // No option's name starts the message, so CLI11's own text is passed on unchanged.
  if (option == nullptr) return error.what();
  const std::string name = Quoted(option->get_name());
  // Tested first because a flag never needs a value: for it, the complaint can only be about one
  // that was given.
  if (option->get_expected_max() == 0) return "option " + name + " takes no value";
  if (option->count() > 1) return "option " + name + " is given more than once";
  return "option " + name + " needs a value";
}

// A required argument that is missing: the first one of the chosen command.
std::string DescribeMissing(const Parser& p, const CLI::RequiredError& error) {
  // Goes through the options in the order they were registered and reports the first gap, so plot
  // without files gives "KERNEL is required". If no option is missing, the error was about
  // something else and CLI11's text is used.
  for (const CLI::Option* option : p.Chosen().get_options({})) {
    if (option->get_required() && option->count() == 0) return option->get_name() + " is required";
  }
  return error.what();
}

}  // namespace

// Reports through the returned action, not by exceptions: CLI11's parse errors and UsageError all
// end here. On success the result of Interpret is returned as it is, and the local one serves
// help, version and errors.
CommandLine ParseCommandLine(int argc, char** argv) {
  Parser parser;
  CommandLine result;
  // Asks for the help command at the moment of failure, when the parser knows which subcommand it
  // had reached.
  auto usage = [&](std::string message) {
    result.action = CommandLine::Action::kUsageError;
    result.text = std::move(message);
    result.helpCommand = HelpCommand(parser);
  };
  // The handlers for particular CLI11 errors stand before the one for ParseError, their common
  // base; placed after it they would never be reached. Help and version arrive as exceptions as
  // well, though they are not failures.
  try {
    // CLI11 reads "--plot=" like a bare --plot; here it names no file.
    for (int i = 1; i < argc; ++i) {
      // Nothing has been parsed at this point, so the hint of this error points to the general
      // help whatever command was typed.
      if (std::string_view(argv[i]) == "--plot=") throw UsageError{"--plot= needs a file name"};
    }
    parser.app.parse(argc, argv);
    return Interpret(parser);
  } catch (const CLI::CallForHelp&) {
    result.action = CommandLine::Action::kHelp;
    // Called on the top level, yet CLI11 passes the request on to a parsed subcommand, so "filter
    // --help" shows the help of filter.
    result.text = parser.app.help();
  } catch (const CLI::CallForVersion&) {
    result.action = CommandLine::Action::kVersion;
    result.text = VersionText();
  } catch (const CLI::ValidationError& error) {
    // The stored message already begins with the option's name. It is empty if the error was
    // raised by something other than the validators made here, and CLI11's wording is then the
    // best there is.
    usage(parser.messages.Last().empty() ? error.what() : parser.messages.Last());
  } catch (const CLI::ExcludesError&) {
    usage("filter takes --kernel FILE or a kernel TYPE, not both");
  } catch (const CLI::ArgumentMismatch& error) {
    usage(DescribeMismatch(parser, error));
  } catch (const CLI::RequiredError& error) {
    usage(DescribeMissing(parser, error));
  } catch (const CLI::ParseError& error) {
    usage(error.what());
  } catch (const UsageError& error) {
    // From the --plot= test above or from Interpret and its helpers, whose messages are already in
    // their final wording.
    usage(error.message);
  }
  return result;
}

// Ends with a newline of its own, so it can be printed as it stands. The macro has to expand to a
// string and not to a bare number.
std::string VersionText() { return std::string("brindlevar ") + BRINDLEVAR_VERSION + "\n"; }

}  // namespace brindlevar
