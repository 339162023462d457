#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

#include "batch/data_layout.h"
#include "option_values.h"
#include "report/message_text.h"

#ifndef BRINDLEVAR_VERSION
#error "BRINDLEVAR_VERSION must come from the build (the CMake project version)"
#endif

namespace brindlevar {
namespace {

constexpr unsigned kMaxJobs = 64;
constexpr int kMaxDigits = 17;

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
    return CLI::Validator(
        [this, option, check](std::string& text) {
          std::string failure = check(text);
          if (!failure.empty()) last_ = option + " " + failure;
          return failure;
        },
        description);
  }
  const std::string& Last() const { return last_; }

 private:
  std::string last_;
};

// --method into the option struct (the text has passed KnownMethod).
void AddMethodOption(CLI::App& command, ValidationMessages& messages, ConvolutionMethod& method,
                     const std::string& help) {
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
  command
      .add_option("--rate", words.rate,
                  "sampling rate: frequencies without a unit are in Hz too (a unit's rate "
                  "otherwise comes from the input file)")
      ->check(messages.Make("--rate", PositiveNumber))
      ->type_name("HZ");
  AddWindowOption(command, messages, words.window, "window: " + WindowNameList());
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
  CLI::Option* plot =
      command
          .add_option("--plot", options.plotPath,
                      "also write an SVG of the kernels' magnitude responses (default " +
                          std::string(DataLayout::kOutputsDir) + DataLayout::kPlotFile +
                          " in the data folder)")
          ->expected(0, 1)
          ->type_name("[FILE]");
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
  ValidationMessages messages;
  // The batch run's options may stand on the top level or after `run`.
  RunOptions topRun;
  RunOptions subRun;
  CLI::Option* topPlot = nullptr;
  CLI::Option* subPlot = nullptr;
  KernelWords designKernel;
  DesignCommandOptions design;
  KernelWords filterKernel;
  FilterCommandOptions filter;
  PlotCommandOptions plot;
  CLI::App* run = nullptr;
  CLI::App* designCommand = nullptr;
  CLI::App* filterCommand = nullptr;
  CLI::App* plotCommand = nullptr;

  Parser() {
    app.set_help_flag("-h,--help", "show this help and exit");
    app.footer(Footer());
    app.require_subcommand(0, 1);
    topPlot = AddRunOptions(app, messages, topRun);
    run = app.add_subcommand("run",
                             "the batch run: design the five kernels from the data "
                             "folder's parameter file and filter its input wave");
    subPlot = AddRunOptions(*run, messages, subRun);
    AddDesign();
    AddFilter();
    AddPlot();
    const std::string exitStatus =
        "\nExit status: 0 success; 1 a file is missing, unreadable or malformed, or a write "
        "failed;\n2 usage error.\n";
    run->footer(Footer());
    designCommand->footer(
        "Kernel files hold the M+1 coefficients, one per line. With --rate the frequencies are\n"
        "in Hz. Example: a 300-tap band-pass for 8 kHz audio, 300 to 600 Hz:\n"
        "  brindlevar design bandpass --length 300 --band 300:600 --rate 8000 -o bp.txt\n" +
        exitStatus);
    filterCommand->footer(
        "The input is a count line N then N+1 samples (with --no-count: samples up to its\n"
        "end). The output has the same shape: N, then the N+M+1 values of the full convolution\n"
        "(--align: the N+1 values in step with the input). Examples:\n"
        "  brindlevar filter --kernel bp.txt -i wave.txt -o filtered.txt\n"
        "  brindlevar filter lowpass --length 100 --cutoff 1000 --rate 8000 --align < in > out\n" +
        exitStatus);
    plotCommand->footer("Example: brindlevar plot kernels/*.txt --rate 8000 -o responses.svg\n" +
                        exitStatus);
    for (CLI::App* command : {&app, run, designCommand, filterCommand, plotCommand}) {
      // -V works after any command, as -h does.
      command->set_version_flag("-V,--version", VersionText(), "show the version and exit");
      command->allow_extras();
      // A flag takes no value: "--line-flush=1" is a usage error, not a
      // way of writing "on".
      for (CLI::Option* option : command->get_options({})) {
        if (option->get_expected_max() == 0) option->disable_flag_override();
      }
    }
  }

  void AddDesign() {
    designCommand = app.add_subcommand("design", "write one kernel file");
    designCommand->add_option("TYPE", designKernel.type, "lowpass, highpass, bandpass or bandstop")
        ->required();
    AddKernelOptions(*designCommand, messages, designKernel);
    designCommand->add_option("-o,--output", design.output, "kernel file, or - for standard output")
        ->type_name("FILE|-");
  }

  void AddFilter() {
    filterCommand = app.add_subcommand("filter", "filter one wave with one kernel");
    CLI::Option* type = filterCommand->add_option(
        "TYPE", filterKernel.type,
        "design the kernel on the spot: lowpass, highpass, bandpass or bandstop");
    filterCommand->add_option("--kernel", filter.kernelFile, "kernel file (M+1 coefficients)")
        ->type_name("FILE")
        ->excludes(type);
    AddKernelOptions(*filterCommand, messages, filterKernel);
    filterCommand->add_option("-i,--input", filter.input, "input wave, or - for standard input")
        ->type_name("FILE|-");
    filterCommand->add_option("-o,--output", filter.output, "output wave, or - for standard output")
        ->type_name("FILE|-");
    filterCommand->add_flag("--align", filter.align,
                            "write N+1 values y[n+M/2] aligned with the input (the filter's delay "
                            "removed; an odd M leaves half a sample)");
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
                    "convolution: " + MethodNameList(", ") + " (default auto)");
  }

  void AddPlot() {
    plotCommand = app.add_subcommand("plot", "draw the magnitude responses of kernel files as SVG");
    plotCommand->add_option("KERNEL", plot.kernelFiles, "kernel files, one panel each")->required();
    plotCommand->add_option("--rate", plot.sampleRate, "sampling rate: frequency axis in Hz")
        ->check(messages.Make("--rate", PositiveNumber))
        ->type_name("HZ");
    plotCommand
        ->add_option("-o,--output", plot.output,
                     "SVG file, or - for standard output (default responses.svg)")
        ->type_name("FILE|-");
  }

  std::vector<const CLI::App*> Commands() const {
    return {&app, run, designCommand, filterCommand, plotCommand};
  }
  // The subcommand given, or the top level.
  const CLI::App& Chosen() const {
    for (const CLI::App* command : {run, designCommand, filterCommand, plotCommand}) {
      if (command->parsed()) return *command;
    }
    return app;
  }
};

// A word CLI11 could not place, as a message.
void RefuseExtra(const std::string& word) {
  if (word.size() > 1 && word[0] == '-') {
    const std::size_t equals = word.find('=');
    throw UsageError{"unknown option " + Quoted(word.substr(0, equals))};
  }
  throw UsageError{"unexpected argument " + Quoted(word)};
}

void RefuseExtras(const CLI::App& command) {
  for (const std::string& word : command.remaining()) {
    // CLI11 keeps the "--" that ends the options among the words it did not
    // place; what follows it went to the arguments, as in every Unix tool.
    if (word == "--") continue;
    RefuseExtra(word);
  }
}

// An odd M is allowed, as in the batch run, and warned about the same way.
void AddLengthWarning(std::uint32_t length, std::vector<std::string>& warnings) {
  if (length % 2 != 0) {
    warnings.push_back("--length " + std::to_string(length) +
                       " is odd: the kernel is not symmetric (no linear phase)");
  }
}

// A check's failure as the usage error it is.
void Require(const Outcome& outcome) {
  if (!outcome.ok) throw UsageError{outcome.message};
}

// A file name given on the command line: "" names no file.
const std::string& NonEmpty(const char* option, const std::string& name) {
  if (name.empty()) throw UsageError{std::string(option) + " needs a file name"};
  return name;
}

// The command whose help the hint of a usage error points to.
std::string HelpCommand(const Parser& p) {
  const CLI::App& chosen = p.Chosen();
  if (&chosen == &p.app) return "brindlevar --help";
  return "brindlevar " + chosen.get_name() + " --help";
}

CommandLine Interpret(Parser& p) {
  CommandLine result;
  result.helpCommand = HelpCommand(p);
  for (const CLI::App* command : p.Commands()) RefuseExtras(*command);
  if (p.designCommand->parsed()) {
    result.action = CommandLine::Action::kDesign;
    result.design = p.design;
    Require(CheckKernel(p.designKernel, 0.0, result.design.kernel));
    AddLengthWarning(result.design.kernel.length, result.warnings);
    NonEmpty("--output", result.design.output);
    return result;
  }
  if (p.filterCommand->parsed()) {
    result.action = CommandLine::Action::kFilter;
    FilterCommandOptions& options = result.filter;
    options = p.filter;
    const bool kernelFile = p.filterCommand->get_option("--kernel")->count() > 0;
    if (!kernelFile && p.filterKernel.type.empty()) {
      throw UsageError{"filter needs either --kernel FILE or a kernel TYPE with its options"};
    }
    if (kernelFile) {
      NonEmpty("--kernel", options.kernelFile);
      // A kernel file is used as it is: a design option beside it would be
      // silently ignored.
      for (const char* name : {"--length", "--cutoff", "--band", "--rate", "--window"}) {
        if (p.filterCommand->get_option(name)->count() > 0) {
          throw UsageError{std::string("--kernel FILE takes no design option, but ") + name +
                           " was given"};
        }
      }
    } else {
      if (NeedsInputRate(p.filterKernel)) {
        // Checked once the input is open and its rate known.
        options.kernelAwaitingRate = p.filterKernel;
      } else {
        Require(CheckKernel(p.filterKernel, 0.0, options.kernel));
      }
      AddLengthWarning(p.filterKernel.length, result.warnings);
    }
    NonEmpty("--input", options.input);
    NonEmpty("--output", options.output);
    return result;
  }
  if (p.plotCommand->parsed()) {
    result.action = CommandLine::Action::kPlot;
    result.plot = p.plot;
    NonEmpty("--output", result.plot.output);
    return result;
  }
  result.action = CommandLine::Action::kRun;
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
      const std::string name = option->get_name();
      const std::string bare = name.substr(name.find_first_not_of('-'));
      for (const std::string& candidate : {name, bare}) {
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
  if (option == nullptr) return error.what();
  const std::string name = Quoted(option->get_name());
  if (option->get_expected_max() == 0) return "option " + name + " takes no value";
  if (option->count() > 1) return "option " + name + " is given more than once";
  return "option " + name + " needs a value";
}

// A required argument that is missing: the first one of the chosen command.
std::string DescribeMissing(const Parser& p, const CLI::RequiredError& error) {
  for (const CLI::Option* option : p.Chosen().get_options({})) {
    if (option->get_required() && option->count() == 0) return option->get_name() + " is required";
  }
  return error.what();
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  Parser parser;
  CommandLine result;
  auto usage = [&](std::string message) {
    result.action = CommandLine::Action::kUsageError;
    result.text = std::move(message);
    result.helpCommand = HelpCommand(parser);
  };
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
  } catch (const CLI::CallForVersion&) {
    result.action = CommandLine::Action::kVersion;
    result.text = VersionText();
  } catch (const CLI::ValidationError& error) {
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
    usage(error.message);
  }
  return result;
}

std::string VersionText() { return std::string("brindlevar ") + BRINDLEVAR_VERSION + "\n"; }

}  // namespace brindlevar
