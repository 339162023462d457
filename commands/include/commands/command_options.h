// What each single-file command is asked to do, as the command line fills
// it in: every value already checked.
#ifndef BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H
#define BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/kernel_words.h"
#include "design/kernel_designer.h"
#include "stream/convolution_method.h"

namespace brindlevar {

struct DesignCommandOptions {
  KernelRequest kernel;
  std::string output = "-";  // "-": standard output
  // A format name ("npy"); empty: by the output's extension (ChooseKernelFormat).
  std::string outFormat;
  int digits = 6;             // text and CSV: significant digits of every coefficient written
  bool lineFeedOnly = false;  // text and CSV: LF line ends instead of CR LF
  bool report = false;        // say what the kernel achieves (RunDesignCommand's report)
  // Also an SVG of the kernel's response with the requirements drawn over
  // it; empty: none.
  std::string plot;
};

struct FilterCommandOptions {
  std::string kernelFile;  // empty: design `kernel` on the spot
  KernelRequest kernel;
  // Set instead of `kernel` when a frequency is in Hz by its unit and no
  // --rate was given: the kernel is checked with the input's own rate.
  std::optional<KernelWords> kernelAwaitingRate;
  std::string input = "-";    // "-": standard input
  std::string output = "-";   // "-": standard output
  bool align = false;         // drop the filter's delay: y[n + M/2] for n = 0..N
  bool full = false;          // the full convolution, also for an audio output
  bool noCount = false;       // no count line in the input, none in the output
  int digits = 6;             // significant digits of every value written
  bool lineFlush = false;     // every line handed to the system at once
  bool lineFeedOnly = false;  // LF line ends instead of CR LF
  bool progress = true;       // progress line on stderr when it is a terminal and the run is long
  ConvolutionMethod method = ConvolutionMethod::kAuto;
  // Formats by name ("wav", "npy"); empty: by the file name's extension
  // (the input: text for any other; the output: the input's).
  std::string inFormat;
  std::string outFormat;
  std::size_t channels = 0;  // f32 and f64 input: channels interleaved; 0: 1
  std::string column;        // the one column filtered: 1-based, or a CSV header name
  bool keepColumns = false;  // with column and align: the other columns copied beside it
  std::string outType;       // pcm16, pcm24, pcm32, float, double; empty: the input's
  // Outputs y[rangeFirst] .. y[rangeEnd - 1] only (aligned outputs with
  // align); rangeEnd empty: to the end.
  std::optional<std::uint64_t> rangeFirst;
  std::optional<std::uint64_t> rangeEnd;
  unsigned jobs = 0;  // threads sharing the channels; 0: the processors, at most one each
  double rate = 0.0;  // --rate: the input's sampling rate when it has none of its own
  // The kernel used, also written to this file in the format its name
  // says (as `design -o` writes it); empty: not kept.
  std::string saveKernel;
  bool report = false;  // say what the kernel used achieves (as `design --report`)
  std::string plot;     // also an SVG of the kernel's response; empty: none
};

struct PlotCommandOptions {
  std::vector<std::string> kernelFiles;
  double sampleRate = 0.0;  // Hz; 0: frequencies in cycles per sample
  std::string output = "responses.svg";
  // Further panels per kernel, below its magnitude.
  bool passband = false;
  bool phase = false;
  bool groupDelay = false;
  bool impulse = false;
  bool step = false;
};

struct ResponseCommandOptions {
  std::vector<std::string> kernelFiles;
  double sampleRate = 0.0;   // Hz; 0: frequencies in cycles per sample
  std::size_t points = 0;    // frequencies from 0 to half the rate; 0: the plot's count
  std::string output = "-";  // "-": standard output
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_COMMAND_OPTIONS_H
