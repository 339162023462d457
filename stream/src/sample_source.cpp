#include "stream/sample_source.h"

#include <algorithm>

#include "report/read_messages.h"

namespace brindlevar {

SampleSource::SampleSource(TextValueReader& reader, std::string name,
                           std::optional<std::uint32_t> count)
    : reader_(reader), name_(std::move(name)), count_(count) {}

Outcome SampleSource::Read(SampleBlock& block, std::size_t size) {
  block.samples.clear();
  block.lines.clear();
  if (ended_) return Outcome::Success();
  // N is the index of the last sample: N+1 samples, counted in 64 bits so
  // that N = 4294967295 does not wrap.
  const std::uint64_t total = count_ ? std::uint64_t{*count_} + 1 : UINT64_MAX;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - delivered_));
  for (std::size_t i = 0; i < n; ++i) {
    double sample = 0.0;
    reader_.ReadDouble(sample);
    if (reader_.LastStatus() != ReadStatus::kOk) {
      if (!IsMissing(reader_.LastStatus()) || reader_.ReadError() != 0) {
        return Outcome::Failure(ReadFailureMessage(name_, reader_, "sample", ""));
      }
      if (count_) {
        return Outcome::Failure(name_ + ": holds " + std::to_string(delivered_ + i) +
                                " samples, but its count line says N = " + std::to_string(*count_) +
                                ", that is " + std::to_string(total) +
                                (total == 1 ? " sample" : " samples"));
      }
      ended_ = true;
      break;
    }
    block.samples.push_back(sample);
    block.lines.push_back(reader_.LastLine());
  }
  delivered_ += block.samples.size();
  if (delivered_ == total) ended_ = true;
  return Outcome::Success();
}

}  // namespace brindlevar
