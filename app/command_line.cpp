/*
 * Turns the words after the program name into a CommandLine and builds the help and version texts.
 * ParseCommandLine walks the words with getopt_long and fills in the options as it goes; help,
 * version or the first usage error ends the walk at once, and words left over after the options
 * are judged last. Nothing is printed here: errors come back as text in the result. getopt_long
 * works through global variables, so two threads must not parse at the same time.
 */
#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace brindlevar {
namespace {

constexpr unsigned kMaxJobs = 64;

// getopt_long returns either a short option's letter or one of these values, so they start at
// 1000, above every character code, and cannot be taken for a letter.
enum LongOnly { kPlotOption = 1000, kNoProgressOption, kLineFlushOption };

// Accepts a plain decimal number from 1 to kMaxJobs and otherwise leaves jobs untouched.
// from_chars takes no leading blank or plus sign, and the test on end refuses trailing text: "8"
// passes, while "8x", "+8", "0", "65" and an empty word fail.
bool ParseJobs(const char* text, unsigned& jobs) {
  const std::string_view view(text);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size() || value < 1 || value > kMaxJobs) {
    return false;
  }
  jobs = value;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine result;
  static const option kOptions[] = {
      {"data-dir", required_argument, nullptr, 'd'},
      {"line-flush", no_argument, nullptr, kLineFlushOption},
      {"jobs", required_argument, nullptr, 'j'},
      {"plot", optional_argument, nullptr, kPlotOption},
      {"no-progress", no_argument, nullptr, kNoProgressOption},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long keeps its position in globals; reset them so that parsing can
  // run more than once in one process (the tests do).
  optind = 0;
  // getopt_long's own messages stay off. The leading ':' in the option string below makes a
  // missing value come back as ':' instead of '?', so the two errors can be worded differently.
  opterr = 0;
  bool plotWantsFile = false;
  for (;;) {
    // Noted before the call, which moves optind on, for the error texts below. After the reset
    // optind is still 0 and argv[0] is the program name, so the first round uses 1.
    const int previousOptind = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv, ":d:j:hV", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'd':
        if (optarg[0] == '\0') {
          result.action = CommandLine::Action::kUsageError;
          result.error = "--data-dir needs a folder name";
          return result;
        }
        result.options.dataDir = optarg;
        break;
      case kLineFlushOption:
        result.options.lineFlush = true;
        break;
      case 'j':
        if (!ParseJobs(optarg, result.options.jobs)) {
          result.action = CommandLine::Action::kUsageError;
          result.error = "--jobs '" + std::string(optarg) + "' is not a number from 1 to " +
                         std::to_string(kMaxJobs);
          return result;
        }
        break;
      case kPlotOption:
        result.options.plot = true;
        // An optional value arrives only in the joined form "--plot=FILE". A bare --plot leaves
        // optarg null, and whether a separate word names the file is settled after the loop. The
        // last --plot decides: after "--plot --plot=a.svg" a further word is an error.
        if (optarg != nullptr) {
          if (optarg[0] == '\0') {
            result.action = CommandLine::Action::kUsageError;
            result.error = "--plot= needs a file name";
            return result;
          }
          result.options.plotPath = optarg;
          plotWantsFile = false;
        } else {
          plotWantsFile = true;
        }
        break;
      case kNoProgressOption:
        result.options.progress = false;
        break;
      // Whichever comes first wins: "-h --bad" asks for the help, "--bad -h" is a usage error.
      case 'h':
        result.action = CommandLine::Action::kHelp;
        return result;
      case 'V':
        result.action = CommandLine::Action::kVersion;
        return result;
      case ':':
        result.action = CommandLine::Action::kUsageError;
        result.error = "option '" + std::string(argv[previousOptind]) + "' needs a value";
        return result;
      default: {
        result.action = CommandLine::Action::kUsageError;
        const std::string word = argv[previousOptind];
        if (word.rfind("--", 0) == 0) {
          // getopt_long reports "--line-flush=1" through the option's short
          // letter; name the word the user wrote.
          const std::size_t equals = word.find('=');
          // The end minus one leaves out the closing entry, whose null name must not reach
          // compare. In "--line-flush=1" the '=' is at position 12, so the ten characters from
          // position 2 are compared with each name.
          const bool known =
              equals != std::string::npos &&
              std::any_of(std::begin(kOptions), std::end(kOptions) - 1, [&](const option& o) {
                return word.compare(2, equals - 2, o.name) == 0;
              });
          result.error = known ? "option '" + word.substr(0, equals) + "' takes no value"
                               : "unknown option '" + word + "'";
        } else {
          result.error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
        }
        return result;
      }
    }
  }
  // The tool takes no operands, except the file of a bare --plot, which may
  // follow it as a separate word ("--plot out.svg").
  std::vector<std::string> operands(argv + optind, argv + argc);
  if (plotWantsFile && !operands.empty()) {
    result.options.plotPath = operands.front();
    operands.erase(operands.begin());
  }
  if (!operands.empty()) {
    result.action = CommandLine::Action::kUsageError;
    result.error = "unexpected argument '" + operands.front() + "'";
  }
  return result;
}

std::string HelpText(const char* programName) {
  std::string text = "Usage: ";
  text += programName;
  // The limits in this text are typed in, not taken from kMaxJobs or kMaxKernelLength, so a change
  // to either has to be repeated here.
  text += R"( [OPTION]...

Designs five FIR kernels by the Blackman-windowed sinc method (LowPass and
LowPass2 at the lower and upper band edge, HighPass, Notch, BandPass) from the
parameter file, writes each to a kernel file, then filters the input wave with
each kernel into an output file.

Options:
  -d, --data-dir DIR  data folder holding inputs/, kernels/ and outputs/
                      (default "C:/Brindlevar/", relative to the working folder)
      --line-flush    hand every output line to the system as soon as its
                      value is known (by default files are written in large
                      blocks; the bytes are the same)
  -j, --jobs N        run the five filters on N threads (1 to 64; default: the
                      processors this process may use, at most 5)
      --plot[=FILE]   also write an SVG of the five kernels' magnitude responses
                      (default outputs/responses.svg in the data folder)
      --no-progress   never show the progress line (shown on a terminal only,
                      for runs longer than about a second)
  -h, --help          show this help and exit
  -V, --version       show the version and exit

Files (plain text, one number per line; files written end lines with CR LF):
  inputs/Kernel.ker     line 1: kernel length M (1 to 65535); then centre
                        frequency and half width in cycles per sample, and
                        optionally a number and a 0/1 flag (unused)
  inputs/inputwave.txt  line 1: N; then the N+1 samples x[0] ... x[N]
  kernels/*.txt         M+1 coefficients: LowPass, LowPass2, HighPass, Notch,
                        BandPass
  outputs/*Out.txt      line 1: N; then the N+M+1 values of the full
                        convolution of the input with the kernel
  TempFile.txt          (working folder) raw coefficients of LowPass2
Numbers are written with 6 significant digits, like %g with a three-digit
exponent (1e-017). Files are replaced only when the whole run succeeds.

Exit status: 0 success; 1 a file is missing, unreadable or malformed, or a
write failed (one line on stderr names the file and line); 2 usage error.
)";
  return text;
}

std::string VersionText() { return "brindlevar 1.0.0\n"; }

}  // namespace brindlevar
