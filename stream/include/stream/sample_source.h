// The samples of an input wave, read in blocks after its count line (or
// from its start, for a wave without one), with the messages that name the
// file and line of whatever is wrong.
#ifndef BRINDLEVAR_STREAM_SAMPLE_SOURCE_H
#define BRINDLEVAR_STREAM_SAMPLE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "report/outcome.h"
#include "stream/sample_block.h"
#include "textio/text_value_reader.h"

namespace brindlevar {

// How an input is held to its layout, one sample per line after the count.
enum class SampleLayout {
  // `filter`'s input: one sample per line, and nothing after x[N]. A second
  // number on a line, or values after the last sample the count line
  // promises, mean the input is not what it was read as (a two-column file,
  // a %g file whose first value 0 was taken for N): both are errors.
  kOneSamplePerLine,
  // The batch run's input wave: samples separated by any white space, and
  // what follows x[N] is ignored, with a note (Note()) when there is any.
  kIgnoreAfterLast,
};

class SampleSource {
 public:
  // count: N from the count line (N+1 samples follow it); empty: every
  // sample up to the end of the input. name: the input as messages call it.
  SampleSource(TextValueReader& reader, std::string name, std::optional<std::uint32_t> count,
               SampleLayout layout = SampleLayout::kOneSamplePerLine);

  // Fills block with the next samples, at most `size`; an empty block means
  // there are no more. Fails on a value that is not a number, on an input
  // that ends before its count line's N+1 samples, and on what the layout
  // refuses. After x[N] the input is read on to the next text that is not
  // white space (the end of a file that ends there), to look for values.
  Outcome Read(SampleBlock& block, std::size_t size);

  // Samples delivered so far.
  std::uint64_t Delivered() const { return delivered_; }

  // kIgnoreAfterLast: what followed x[N] and was ignored, as a warning
  // names it ("...: N is 2 but values follow x[2] on line 5; ..."); empty
  // when nothing did.
  const std::string& Note() const { return note_; }

 private:
  Outcome CheckAfterLast();

  TextValueReader& reader_;
  std::string name_;
  std::optional<std::uint32_t> count_;
  SampleLayout layout_;
  std::uint64_t delivered_ = 0;
  std::uint64_t lastLine_ = 0;  // line of the last sample read
  bool ended_ = false;
  bool checkedAfterLast_ = false;
  std::string note_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_SAMPLE_SOURCE_H
