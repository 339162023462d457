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

class SampleSource {
 public:
  // count: N from the count line (N+1 samples follow it, and anything after
  // them is ignored); empty: every sample up to the end of the input.
  // name: the input as messages call it.
  SampleSource(TextValueReader& reader, std::string name, std::optional<std::uint32_t> count);

  // Fills block with the next samples, at most `size`; an empty block means
  // there are no more. Fails on a value that is not a number and on an input
  // that ends before its count line's N+1 samples.
  Outcome Read(SampleBlock& block, std::size_t size);

  // Samples delivered so far.
  std::uint64_t Delivered() const { return delivered_; }

 private:
  TextValueReader& reader_;
  std::string name_;
  std::optional<std::uint32_t> count_;
  std::uint64_t delivered_ = 0;
  bool ended_ = false;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_SAMPLE_SOURCE_H
