// Frames of a signal as they pass between its reader, the filters and its
// writer.
#ifndef BRINDLEVAR_SIGNALIO_SIGNAL_BLOCK_H
#define BRINDLEVAR_SIGNALIO_SIGNAL_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brindlevar {

struct SignalBlock {
  std::size_t channels = 1;
  // frames x channels, one frame after another.
  std::vector<double> values;
  // For each frame, where it stood in its file for messages: the line of a
  // text or CSV file, the frame number counted from 1 in a binary one.
  std::vector<std::uint64_t> places;
  // CSV only: the text of every field as it was read, in the order of
  // `values`, so that columns that are not filtered are copied unchanged.
  std::vector<std::string> fields;

  std::size_t Frames() const { return places.size(); }
  void Clear() {
    values.clear();
    places.clear();
    fields.clear();
  }
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_SIGNAL_BLOCK_H
