#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "batch/data_layout.h"
#include "report/message_text.h"

#ifndef BRINDLEVAR_VERSION
#error "BRINDLEVAR_VERSION must come from the build (the CMake project version)"
#endif

namespace brindlevar {
namespace {

constexpr unsigned kMaxJobs = 64;
constexpr int kMaxDigits = 17;

// A usage error: the one line that main prints before its hint.
struct UsageError {
  std::string message;
};

// A decimal number, the whole text, finite.
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<unsigned long long> ParseWhole(std::string_view text) {
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

unsigned long long WholeInRange(const std::string& option, const std::string& text,
                                unsigned long long low, unsigned long long high) {
  const std::optional<unsigned long long> value = ParseWhole(text);
  if (!value || *value < low || *value > high) {
    throw UsageError{option + " " + Quoted(text) + " is not a number from " + std::to_string(low) +
                     " to " + std::to_string(high)};
  }
  return *value;
}

ConvolutionMethod ParseMethod(const std::string& text) {
  if (text == "direct") return ConvolutionMethod::kDirect;
  if (text == "fft") return ConvolutionMethod::kFft;
  if (text == "auto") return ConvolutionMethod::kAuto;
  throw UsageError{"--method " + Quoted(text) + " is not one of direct, fft, auto"};
}

Window ParseWindowOption(const std::string& text) {
  const WindowParseResult parsed = ParseWindow(text);
  if (!parsed.ok()) throw UsageError{"--window " + Quoted(text) + ": " + parsed.error};
  return parsed.window;
}

// The words of one kernel on the command line, before they are checked.
struct KernelWords {
  std::string type;
  std::string length;
  std::string cutoff;
  std::string band;
  std::string rate;
  std::string window = "blackman";
};

void AddKernelOptions(CLI::App& command, KernelWords& words) {
  command.add_option("--length", words.length, "kernel length M: M+1 coefficients")->type_name("M");
  command
      .add_option("--cutoff", words.cutoff,
                  "cutoff of lowpass and highpass (cycles per sample, or Hz with --rate)")
      ->type_name("F");
  command.add_option("--band", words.band, "band edges of bandpass and bandstop, LOW < HIGH")
      ->type_name("LOW:HIGH");
  command.add_option("--rate", words.rate, "sampling rate: frequencies are in Hz")->type_name("HZ");
  command.add_option("--window", words.window, "window: " + WindowNameList())->type_name("NAME");
}

// A sampling rate in Hz, or 0 when none was given.
double SampleRate(const std::string& text) {
  if (text.empty()) return 0.0;
  const std::optional<double> rate = ParseNumber(text);
  if (!rate || *rate <= 0.0)
    throw UsageError{"--rate " + Quoted(text) + " is not a positive number"};
  return *rate;
}

// One frequency option in cycles per sample, checked against 0 < f < Nyquist.
double Frequency(const std::string& option, std::string_view text, double rate) {
  const std::optional<double> value = ParseNumber(text);
  if (!value) throw UsageError{option + " " + Quoted(text) + " is not a number"};
  const double nyquist = rate > 0.0 ? rate / 2.0 : 0.5;
  if (!(*value > 0.0 && *value < nyquist)) {
    throw UsageError{option + " " + Quoted(text) +
                     " is out of range: it must lie strictly between 0 and " +
                     FormatForMessage(nyquist) +
                     (rate > 0.0 ? " Hz (half the rate)" : " (cycles per sample; half the rate)")};
  }
  return rate > 0.0 ? *value / rate : *value;
}

KernelRequest CheckKernel(const KernelWords& words) {
  const KernelTypeInfo* type = FindKernelType(words.type);
  if (type == nullptr) {
    throw UsageError{"kernel type " + Quoted(words.type) +
                     " is not one of lowpass, highpass, bandpass, bandstop"};
  }
  if (words.length.empty()) throw UsageError{"--length is required"};
  KernelRequest request;
  request.length =
      static_cast<std::uint32_t>(WholeInRange("--length", words.length, 1, kMaxKernelLength));
  request.shape.type = type->type;
  request.shape.window = ParseWindowOption(words.window);
  const double rate = SampleRate(words.rate);
  if (type->cutoffCount == 1) {
    if (words.cutoff.empty() || !words.band.empty()) {
      throw UsageError{std::string(type->name) + " needs --cutoff F (and no --band)"};
    }
    request.shape.cutoff = Frequency("--cutoff", words.cutoff, rate);
    return request;
  }
  if (words.band.empty() || !words.cutoff.empty()) {
    throw UsageError{std::string(type->name) + " needs --band LOW:HIGH (and no --cutoff)"};
  }
  const std::size_t colon = words.band.find(':');
  if (colon == std::string::npos) {
    throw UsageError{"--band " + Quoted(words.band) + " is not LOW:HIGH"};
  }
  const std::string_view band(words.band);
  request.shape.cutoff = Frequency("--band", band.substr(0, colon), rate);
  request.shape.upperCutoff = Frequency("--band", band.substr(colon + 1), rate);
  if (!(request.shape.cutoff < request.shape.upperCutoff)) {
    throw UsageError{"--band " + Quoted(words.band) + ": LOW must be below HIGH"};
  }
  return request;
}

// The batch run's options, on the top level and on `run` alike.
struct RunWords {
  std::string dataDir;
  std::string jobs;
  bool lineFlush = false;
  std::string plot;
  bool noProgress = false;
  std::string window = "blackman";
  std::string method = "auto";
  CLI::Option* plotOption = nullptr;
};

void AddRunOptions(CLI::App& command, RunWords& words) {
  command
      .add_option("-d,--data-dir", words.dataDir,
                  "data folder holding " + std::string(DataLayout::kInputsDir) + ", " +
                      DataLayout::kKernelsDir + " and " + DataLayout::kOutputsDir + " (default \"" +
                      DataLayout::kDefaultDataDir + "\", relative to the working folder)")
      ->type_name("DIR");
  command
      .add_option("-j,--jobs", words.jobs,
                  "share the five filter runs among N threads (1 to " + std::to_string(kMaxJobs) +
                      "; default: the processors this process may use, at most 5)")
      ->type_name("N");
  command.add_flag("--line-flush", words.lineFlush,
                   "hand every output line to the system as soon as its value is known "
                   "(default: large blocks; the bytes are the same)");
  words.plotOption =
      command
          .add_option("--plot", words.plot,
                      "also write an SVG of the kernels' magnitude responses (default " +
                          std::string(DataLayout::kOutputsDir) + DataLayout::kPlotFile +
                          " in the data folder)")
          ->expected(0, 1)
          ->type_name("[FILE]");
  command.add_flag("--no-progress", words.noProgress,
                   "never show the progress line (shown on a terminal only, for runs longer "
                   "than about a second)");
  command
      .add_option("--window", words.window,
                  "window of both low-pass designs: " + WindowNameList() + " (default blackman)")
      ->type_name("NAME");
  command
      .add_option("--method", words.method,
                  "convolution: direct (exact order of summation), fft (block FFT), auto "
                  "(direct for short kernels; default)")
      ->type_name("direct|fft|auto");
}

RunOptions CheckRun(const RunWords& words) {
  RunOptions options;
  if (words.plotOption->count() > 0) {
    options.plot = true;
    options.plotPath = words.plot;  // empty for a bare --plot: the default file
  }
  if (!words.dataDir.empty()) options.dataDir = words.dataDir;
  if (!words.jobs.empty()) {
    options.jobs = static_cast<unsigned>(WholeInRange("--jobs", words.jobs, 1, kMaxJobs));
  }
  options.lineFlush = words.lineFlush;
  options.progress = !words.noProgress;
  options.window = ParseWindowOption(words.window);
  options.method = ParseMethod(words.method);
  return options;
}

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
         "(1e-017). Files are replaced only when the whole run succeeds.\n\n"
         "Exit status: 0 success; 1 a file is missing, unreadable or malformed, or a write\n"
         "failed (one line on stderr names the file and line); 2 usage error.\n"
         "Run 'brindlevar COMMAND --help' for the options of design, filter and plot.\n";
}

struct Parser {
  CLI::App app{
      "Designs FIR filter kernels by the windowed-sinc method and applies them to "
      "signals stored as text.\nWithout a command: the batch run of 'run'.",
      "brindlevar"};
  RunWords topRun;
  RunWords subRun;
  KernelWords designKernel;
  std::string designOutput = "-";
  KernelWords filterKernel;
  std::string filterKernelFile;
  std::string filterInput = "-";
  std::string filterOutput = "-";
  std::string filterDigits = "6";
  std::string filterMethod = "auto";
  bool align = false;
  bool noCount = false;
  bool filterLineFlush = false;
  bool lineFeedOnly = false;
  std::vector<std::string> plotKernels;
  std::string plotRate;
  std::string plotOutput = "responses.svg";
  bool version = false;
  CLI::App* run = nullptr;
  CLI::App* design = nullptr;
  CLI::App* filter = nullptr;
  CLI::App* plot = nullptr;

  Parser() {
    app.set_help_flag("-h,--help", "show this help and exit");
    app.add_flag("-V,--version", version, "show the version and exit");
    app.footer(Footer());
    app.require_subcommand(0, 1);
    AddRunOptions(app, topRun);
    run = app.add_subcommand("run",
                             "the batch run: design the five kernels from the data "
                             "folder's parameter file and filter its input wave");
    AddRunOptions(*run, subRun);
    AddDesign();
    AddFilter();
    AddPlot();
    const std::string exitStatus =
        "\nExit status: 0 success; 1 a file is missing, unreadable or malformed, or a write "
        "failed;\n2 usage error.\n";
    run->footer(Footer());
    design->footer(
        "Kernel files hold the M+1 coefficients, one per line. With --rate the frequencies are\n"
        "in Hz. Example: a 300-tap band-pass for 8 kHz audio, 300 to 600 Hz:\n"
        "  brindlevar design bandpass --length 300 --band 300:600 --rate 8000 -o bp.txt\n" +
        exitStatus);
    filter->footer(
        "The input is a count line N then N+1 samples (without --no-count: samples up to its\n"
        "end). The output has the same shape: N, then the N+M+1 values of the full convolution\n"
        "(--align: the N+1 values in step with the input). Examples:\n"
        "  brindlevar filter --kernel bp.txt -i wave.txt -o filtered.txt\n"
        "  brindlevar filter lowpass --length 100 --cutoff 1000 --rate 8000 --align < in > out\n" +
        exitStatus);
    plot->footer("Example: brindlevar plot kernels/*.txt --rate 8000 -o responses.svg\n" +
                 exitStatus);
    for (CLI::App* command : {&app, run, design, filter, plot}) {
      command->allow_extras();
      // A flag takes no value: "--line-flush=1" is a usage error, not a
      // way of writing "on".
      for (CLI::Option* option : command->get_options({})) {
        if (option->get_expected_max() == 0) option->disable_flag_override();
      }
    }
  }

  void AddDesign() {
    design = app.add_subcommand("design", "write one kernel file");
    design->add_option("TYPE", designKernel.type, "lowpass, highpass, bandpass or bandstop")
        ->required();
    AddKernelOptions(*design, designKernel);
    design->add_option("-o,--output", designOutput, "kernel file, or - for standard output")
        ->type_name("FILE|-");
  }

  void AddFilter() {
    filter = app.add_subcommand("filter", "filter one wave with one kernel");
    filter->add_option("TYPE", filterKernel.type,
                       "design the kernel on the spot: lowpass, highpass, bandpass or bandstop");
    filter->add_option("--kernel", filterKernelFile, "kernel file (M+1 coefficients)")
        ->type_name("FILE");
    AddKernelOptions(*filter, filterKernel);
    filter->add_option("-i,--input", filterInput, "input wave, or - for standard input")
        ->type_name("FILE|-");
    filter->add_option("-o,--output", filterOutput, "output wave, or - for standard output")
        ->type_name("FILE|-");
    filter->add_flag("--align", align,
                     "write N+1 values y[n+M/2] aligned with the input (the filter's delay "
                     "removed; an odd M leaves half a sample)");
    filter->add_flag("--no-count", noCount,
                     "the input has no count line (samples up to its end) and the output none");
    filter
        ->add_option("--digits", filterDigits,
                     "significant digits, 1 to 17 (default 6; 17 "
                     "reads back to the same double)")
        ->type_name("D");
    filter->add_flag("--line-flush", filterLineFlush,
                     "hand every line to the system at once (for a live pipe)");
    filter->add_flag("--lf", lineFeedOnly, "end lines with LF instead of CR LF");
    filter->add_option("--method", filterMethod, "convolution: direct, fft or auto (default)")
        ->type_name("direct|fft|auto");
  }

  void AddPlot() {
    plot = app.add_subcommand("plot", "draw the magnitude responses of kernel files as SVG");
    plot->add_option("KERNEL", plotKernels, "kernel files, one panel each")->required();
    plot->add_option("--rate", plotRate, "sampling rate: frequency axis in Hz")->type_name("HZ");
    plot->add_option("-o,--output", plotOutput,
                     "SVG file, or - for standard output (default responses.svg)")
        ->type_name("FILE|-");
  }
};

// The first word CLI11 could not place, as a message.
void RefuseExtras(const CLI::App& command) {
  const std::vector<std::string> extras = command.remaining();
  if (extras.empty()) return;
  const std::string& word = extras.front();
  if (word.size() > 1 && word[0] == '-') {
    const std::size_t equals = word.find('=');
    throw UsageError{"unknown option " + Quoted(word.substr(0, equals))};
  }
  throw UsageError{"unexpected argument " + Quoted(word)};
}

// A file name given on the command line: "" names no file.
const std::string& NonEmpty(const char* option, const std::string& name) {
  if (name.empty()) throw UsageError{std::string(option) + " needs a file name"};
  return name;
}

// The command whose help the hint of a usage error points to.
std::string HelpCommand(const Parser& p) {
  for (const CLI::App* command : {p.run, p.design, p.filter, p.plot}) {
    if (command->parsed()) return "brindlevar " + command->get_name() + " --help";
  }
  return "brindlevar --help";
}

CommandLine Interpret(Parser& p) {
  CommandLine result;
  result.helpCommand = HelpCommand(p);
  for (const CLI::App* command : {&p.app, p.run, p.design, p.filter, p.plot}) {
    RefuseExtras(*command);
  }
  if (p.version) {
    result.action = CommandLine::Action::kVersion;
    result.text = VersionText();
    return result;
  }
  if (p.design->parsed()) {
    result.action = CommandLine::Action::kDesign;
    result.design.kernel = CheckKernel(p.designKernel);
    result.design.output = NonEmpty("--output", p.designOutput);
    return result;
  }
  if (p.filter->parsed()) {
    result.action = CommandLine::Action::kFilter;
    FilterCommandOptions& options = result.filter;
    if (p.filterKernelFile.empty() && p.filterKernel.type.empty()) {
      throw UsageError{"filter needs either --kernel FILE or a kernel TYPE with its options"};
    }
    if (!p.filterKernelFile.empty() && !p.filterKernel.type.empty()) {
      throw UsageError{"filter takes --kernel FILE or a kernel TYPE, not both"};
    }
    options.kernelFile = p.filterKernelFile;
    if (p.filter->get_option("--kernel")->count() > 0) NonEmpty("--kernel", options.kernelFile);
    if (options.kernelFile.empty()) options.kernel = CheckKernel(p.filterKernel);
    options.input = NonEmpty("--input", p.filterInput);
    options.output = NonEmpty("--output", p.filterOutput);
    options.align = p.align;
    options.noCount = p.noCount;
    options.digits = static_cast<int>(WholeInRange("--digits", p.filterDigits, 1, kMaxDigits));
    options.lineFlush = p.filterLineFlush;
    options.lineFeedOnly = p.lineFeedOnly;
    options.method = ParseMethod(p.filterMethod);
    return result;
  }
  if (p.plot->parsed()) {
    result.action = CommandLine::Action::kPlot;
    result.plot.kernelFiles = p.plotKernels;
    result.plot.sampleRate = SampleRate(p.plotRate);
    result.plot.output = NonEmpty("--output", p.plotOutput);
    return result;
  }
  result.action = CommandLine::Action::kRun;
  result.run = CheckRun(p.run->parsed() ? p.subRun : p.topRun);
  return result;
}

// CLI11's own message for a malformed command line, in this tool's words
// where it has them.
std::string DescribeParseError(const CLI::ParseError& error) {
  std::string what = error.what();
  // "--jobs: 1 required N missing": an option given without its value.
  if (const std::size_t colon = what.find(": "); colon != std::string::npos &&
                                                 what.find("missing") != std::string::npos &&
                                                 what.compare(0, 1, "-") == 0) {
    return "option " + Quoted(what.substr(0, colon)) + " needs a value";
  }
  // "line-flush was given a disallowed flag override": a flag with a value.
  if (const std::size_t at = what.find(" was given a disallowed flag override");
      at != std::string::npos) {
    return "option '--" + what.substr(0, at) + "' takes no value";
  }
  return what;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  Parser parser;
  CommandLine result;
  try {
    // CLI11 reads "--plot=" like a bare --plot; here it names no file.
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--plot=") throw UsageError{"--plot= needs a file name"};
    }
    parser.app.parse(argc, argv);
    return Interpret(parser);
  } catch (const CLI::CallForHelp&) {
    result.action = CommandLine::Action::kHelp;
    result.text = parser.app.help();
  } catch (const CLI::ParseError& error) {
    result.action = CommandLine::Action::kUsageError;
    result.text = DescribeParseError(error);
    result.helpCommand = HelpCommand(parser);
  } catch (const UsageError& error) {
    result.action = CommandLine::Action::kUsageError;
    result.text = error.message;
    result.helpCommand = HelpCommand(parser);
  }
  return result;
}

std::string VersionText() { return std::string("brindlevar ") + BRINDLEVAR_VERSION + "\n"; }

}  // namespace brindlevar
