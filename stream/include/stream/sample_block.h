// One block of an input wave as it streams through the filters.
#ifndef BRINDLEVAR_STREAM_SAMPLE_BLOCK_H
#define BRINDLEVAR_STREAM_SAMPLE_BLOCK_H

#include <cstdint>
#include <vector>

namespace brindlevar {

// The samples and, for each, the line it stood on (for messages about the
// value computed from it).
struct SampleBlock {
  std::vector<double> samples;
  std::vector<std::uint64_t> lines;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_SAMPLE_BLOCK_H
