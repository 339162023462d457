/*
 * Works out, before any sample is filtered, which formats, columns and frames a run uses and how
 * its output is described. ChooseFormats comes first; PlanFilter then fills the plan step by step,
 * with the output last because its channels and column names follow from the layout. Frame numbers
 * in the plan count along the full convolution, where N samples and a kernel of length + 1 taps
 * give N + length outputs, and every end is exclusive. An end left unset means the input's length
 * is not known yet.
 */
#include "filter_plan.h"

#include <algorithm>
#include <charconv>

#include "report/message_text.h"

namespace brindlevar {
namespace {

std::string Plural(std::uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Column numbers (from 1) of the indices `columns`: "1, 4 and 7".
std::string NumberList(const std::vector<std::size_t>& columns) {
  std::string list;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) list += i + 1 == columns.size() ? " and " : ", ";
    list += std::to_string(columns[i] + 1);
  }
  return list;
}

// The header row's names, the first few of them: a message stays one short
// line however many columns the file has.
constexpr std::size_t kListedNames = 8;
// Ten names give the first eight and then " and 2 more".
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t c = 0; c < names.size() && c < kListedNames; ++c) {
    list += (c == 0 ? "" : ", ") + QuotedCut(names[c]);
  }
  if (names.size() > kListedNames) {
    list += " and " + std::to_string(names.size() - kListedNames) + " more";
  }
  return list;
}

// --column as an index from 0: a number from 1, or a name of the CSV
// header row.
Outcome ResolveColumn(const std::string& text, const SignalReader& reader,
                      std::optional<std::size_t>& column) {
  // The column stays unset, which LayoutOf takes to mean that every channel is filtered.
  if (text.empty()) return Outcome::Success();
  const SignalInfo& info = reader.Info();
  std::uint64_t k = 0;
  // The whole text must parse to count as a number: "3" is one, while "3rd", "+3" or a value too
  // large for 64 bits is looked up as a name. A number wins over a header name, so a column headed
  // "2" is not found by that name unless it is the second.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), k);
  if (error == std::errc() && end == text.data() + text.size()) {
    if (k == 0) return Outcome::UsageFailure("--column 0: columns are counted from 1");
    if (k > info.channels) {
      return Outcome::Failure(reader.Name() + ": has " + Plural(info.channels, "column") +
                              " (channels), so there is no column " + text);
    }
    column = static_cast<std::size_t>(k - 1);
    return Outcome::Success();
  }
  const auto& names = info.columnNames;
  // Header names may repeat, so all matches are gathered; picking the first would filter a column
  // the user may not have meant.
  std::vector<std::size_t> named;
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (names[c] == text) named.push_back(c);
  }
  if (named.size() == 1) {
    column = named.front();
    return Outcome::Success();
  }
  if (named.size() > 1) {
    return Outcome::Failure(reader.Name() + ": columns " + NumberList(named) + " are named " +
                            QuotedCut(text) + "; give the number of the one to filter");
  }
  if (names.empty()) {
    return Outcome::Failure(reader.Name() +
                            ": has no header row naming its columns, so there is "
                            "no column " +
                            QuotedCut(text) + "; give its number, 1 to " +
                            std::to_string(info.channels));
  }
  return Outcome::Failure(reader.Name() + ": no column is named " + QuotedCut(text) +
                          "; its header row names " + NameList(names));
}

// One entry for each output channel: the input channel to filter, or nullopt for one passed along
// unfiltered. With three channels and column index 1, the outputs are {1}, or {nullopt, 1,
// nullopt} when the other columns are kept; without a column they are {0, 1, 2}.
ChannelLayout LayoutOf(const FilterCommandOptions& options, std::size_t channels,
                       std::optional<std::size_t> column) {
  ChannelLayout layout;
  layout.inputChannels = channels;
  if (column && !options.keepColumns) {
    layout.outputs = {column};
    return layout;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    if (!column || c == *column) {
      layout.outputs.push_back(c);
    } else {
      layout.outputs.push_back(std::nullopt);
    }
  }
  return layout;
}

// The frames read and the outputs written, for the whole signal or a range.
Outcome PlanFrames(const FilterCommandOptions& options, const SignalReader& reader,
                   std::uint32_t length, FilterPlan& plan) {
  const std::optional<std::uint64_t> frames = reader.Info().frames;
  // The delay an aligned output skips, rounded down: a length of 5 gives 2.
  const std::uint64_t half = options.align ? length / 2 : 0;
  if (!options.rangeFirst) {
    plan.first = half;
    plan.readEnd = frames;
    // For an input of unknown length both ends stay unset here; RunFilterCommand can still set its
    // own copies after reading ahead.
    if (frames) plan.end = WholeInputEnd(options, *frames, length);
    if (frames) plan.output.frames = *plan.end - plan.first;
    return Outcome::Success();
  }
  // A range starts reading at plan.start, so the reader must be able to jump there, and the frame
  // count is needed to bound the range.
  if (!IsBinary(reader.Info().format) || !reader.CanSeek() || !frames) {
    return Outcome::UsageFailure(
        "--range needs an input that can go to a frame: audio, npy, f32 "
        "or f64 in a file, not text, csv or a pipe");
  }
  // 100 frames and a length of 10 give 100 outputs aligned and 110 in full; no frames give none
  // either way.
  const std::uint64_t outputs = options.align ? *frames : (*frames == 0 ? 0 : *frames + length);
  const std::uint64_t a = *options.rangeFirst;
  const std::uint64_t b = options.rangeEnd.value_or(outputs);
  // An empty input fails here whatever the range: an open end becomes 0, which is not above the
  // start, and a larger end exceeds the outputs.
  if (a >= b || b > outputs) {
    // Echoed as given: "1200:" has no end of its own.
    const std::string given =
        std::to_string(a) + ":" + (options.rangeEnd ? std::to_string(*options.rangeEnd) : "");
    // With no outputs, `outputs - 1` would wrap around to a huge unsigned number, hence the 0 in
    // its place.
    return Outcome::UsageFailure("--range " + Quoted(given) + ": " + reader.Name() + " gives " +
                                 Plural(outputs, "output") + (options.align ? " aligned" : "") +
                                 ", 0 to " + std::to_string(outputs == 0 ? 0 : outputs - 1));
  }
  // The range is given in output numbers, and adding `half` moves it onto the full convolution.
  // Aligned, with 100 frames, a length of 10 and the range 20:30, first is 25, end 35, start 15
  // and readEnd 35, for 10 outputs.
  plan.first = a + half;
  plan.end = b + half;
  // The M frames before the first output are its history.
  plan.start = plan.first > length ? plan.first - length : 0;
  // Input after the last output cannot affect it, and outputs beyond the last frame come from the
  // kernel's tail. In the same example the range 95:100 ends at 105 but reads only to 100.
  plan.readEnd = std::min(*plan.end, *frames);
  plan.output.frames = b - a;
  return Outcome::Success();
}

// The count line of a text output: the input's N, as the input says it.
Outcome PlanCount(const FilterCommandOptions& options, const SignalFormats& formats,
                  const SignalReader& reader, FilterPlan& plan) {
  if (formats.output != SignalFormat::kText || options.noCount) return Outcome::Success();
  const SignalInfo& info = reader.Info();
  if (options.rangeFirst) {
    return Outcome::UsageFailure("a range of outputs has no count line; add --no-count");
  }
  // The input's own count is preferred; otherwise it is derived as one less than the frames, so
  // 100 frames give 99. The test for at least one frame keeps that subtraction from wrapping.
  if (info.count) {
    plan.output.count = info.count;
  } else if (info.frames && *info.frames >= 1 && *info.frames - 1 <= UINT32_MAX) {
    plan.output.count = static_cast<std::uint32_t>(*info.frames - 1);
  } else if (info.frames && *info.frames == 0) {
    return Outcome::Failure(reader.Name() +
                            ": holds no samples, and a count line needs one; "
                            "add --no-count");
  } else {
    return Outcome::UsageFailure(reader.Name() +
                                 ": its number of samples is not known before "
                                 "they are read, and a text output starts with it; add "
                                 "--no-count");
  }
  return Outcome::Success();
}

// The output's sample type, rate and CSV layout.
Outcome PlanOutput(const FilterCommandOptions& options, const SignalFormats& formats,
                   const SignalReader& reader, FilterPlan& plan) {
  const SignalInfo& info = reader.Info();
  OutputRequest& out = plan.output;
  out.name = options.output == "-" ? "standard output" : options.output;
  out.format = formats.output;
  std::optional<SampleType> asked;
  if (!options.outType.empty()) {
    asked = SampleTypeNamed(options.outType);
    if (!IsBinary(formats.output)) {
      return Outcome::UsageFailure("--out-type " + options.outType + ": a " +
                                   FormatName(formats.output) +
                                   " output is decimal text (see --digits)");
    }
    const std::string stored = StoredTypeList(formats.output, ", ");
    if (stored.empty()) {
      return Outcome::UsageFailure("--out-type " + options.outType + ": an " +
                                   FormatName(formats.output) +
                                   " output is Ogg Vorbis, a lossy coding with no sample type "
                                   "to choose; leave --out-type out");
    }
    // An unknown type name is caught only here, so an output format that takes no type at all is
    // reported first.
    if (!asked || !Stores(formats.output, *asked)) {
      return Outcome::UsageFailure("--out-type " + options.outType + ": " +
                                   FormatName(formats.output) + " stores " + stored);
    }
  }
  out.type = OutputType(formats.output, info.type, asked);
  out.channels = plan.layout.outputs.size();
  // The input's own rate takes precedence; options.rate serves only when the input has none.
  out.rate = info.rate > 0.0 ? info.rate : options.rate;
  out.digits = options.digits;
  out.lineFeedOnly = options.lineFeedOnly;
  out.lineFlush = options.lineFlush;
  out.delimiter = formats.input == SignalFormat::kCsv ? info.delimiter : ',';
  for (const auto& channel : plan.layout.outputs) {
    // A channel passed along has no source index, so its position in the output is used, read from
    // the size of copiedColumns before this pass adds to it. That works because nullopt appears
    // only when all columns are kept, where output and input positions agree.
    const std::size_t source = channel.value_or(out.copiedColumns.size());
    if (!info.columnNames.empty()) out.columnNames.push_back(info.columnNames[source]);
    out.copiedColumns.push_back(!channel && formats.input == SignalFormat::kCsv);
  }
  return PlanCount(options, formats, reader, plan);
}

}  // namespace

// With 100 frames and a length of 11 the end is 105 aligned and 111 in full. An aligned empty
// input ends at length / 2, where its outputs also begin, so it too yields none.
std::uint64_t WholeInputEnd(const FilterCommandOptions& options, std::uint64_t frames,
                            std::uint32_t length) {
  if (options.align) return length / 2 + frames;
  return frames == 0 ? 0 : frames + length;
}

Outcome ChooseFormats(const FilterCommandOptions& options, SignalFormats& formats) {
  formats.input = options.inFormat.empty()
                      ? FormatOfPath(options.input).value_or(SignalFormat::kText)
                      : FormatNamed(options.inFormat).value_or(SignalFormat::kText);
  // An output whose name tells no format, such as standard output, takes the input's format.
  formats.output = options.outFormat.empty()
                       ? FormatOfPath(options.output).value_or(formats.input)
                       : FormatNamed(options.outFormat).value_or(formats.input);
  const bool raw = formats.input == SignalFormat::kF32 || formats.input == SignalFormat::kF64;
  if (options.channels > 0 && !raw) {
    return Outcome::UsageFailure(std::string("--channels is for f32 and f64 inputs; a ") +
                                 FormatName(formats.input) + " input gives its own");
  }
  return Outcome::Success();
}

Outcome PlanFilter(const FilterCommandOptions& options, const SignalFormats& formats,
                   SignalReader& reader, std::uint32_t length, FilterPlan& plan) {
  if (Outcome o = ResolveColumn(options.column, reader, plan.column); !o.ok) return o;
  plan.layout = LayoutOf(options, reader.Info().channels, plan.column);
  // Columns copied into a CSV output are copied as text; anywhere else they
  // must be numbers too.
  if (plan.column && (!options.keepColumns || formats.output == SignalFormat::kCsv)) {
    reader.NumbersOnlyIn(*plan.column);
  }
  if (Outcome o = PlanFrames(options, reader, length, plan); !o.ok) return o;
  return PlanOutput(options, formats, reader, plan);
}

// Audio outputs are aligned unless the full convolution is asked for. A failure in choosing the
// formats only yields false here; RunFilterCommand calls ChooseFormats again and reports it.
// Planning depends on this answer, so it has to be stored in options.align first.
bool AlignsOutput(const FilterCommandOptions& options) {
  if (options.align) return true;
  SignalFormats formats;
  return !options.full && ChooseFormats(options, formats).ok && IsAudio(formats.output);
}

}  // namespace brindlevar
