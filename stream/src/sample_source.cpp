#include "stream/sample_source.h"

#include <algorithm>

#include "report/read_messages.h"

namespace brindlevar {

SampleSource::SampleSource(TextValueReader& reader, std::string name,
                           std::optional<std::uint32_t> count, SampleLayout layout)
    : reader_(reader), name_(std::move(name)), count_(count), layout_(layout) {}

Outcome SampleSource::Read(SampleBlock& block, std::size_t size) {
  block.samples.clear();
  block.lines.clear();
  if (ended_) {
    // Looked at only when more is asked for, not when x[N] is read: on a
    // live pipe x[N] is filtered at once, without waiting for what follows.
    if (!checkedAfterLast_) {
      checkedAfterLast_ = true;
      return CheckAfterLast();
    }
    return Outcome::Success();
  }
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
    const std::uint64_t line = reader_.LastLine();
    if (line == lastLine_ && layout_ == SampleLayout::kOneSamplePerLine) {
      return Outcome::Failure(name_ + ": line " + std::to_string(line) +
                              ": more than one number on the line; the input has one sample "
                              "per line");
    }
    lastLine_ = line;
    block.samples.push_back(sample);
    block.lines.push_back(line);
  }
  delivered_ += block.samples.size();
  if (delivered_ == total) ended_ = true;
  return Outcome::Success();
}

Outcome SampleSource::CheckAfterLast() {
  // Without a count line the samples were read to the end of the input.
  if (!count_) return Outcome::Success();
  double extra = 0.0;
  reader_.ReadDouble(extra);
  const ReadStatus status = reader_.LastStatus();
  if (reader_.ReadError() != 0) {
    return Outcome::Failure(ReadFailureMessage(name_, reader_, "sample", ""));
  }
  if (IsMissing(status)) return Outcome::Success();
  const std::string n = std::to_string(*count_);
  const std::string follows = status == ReadStatus::kOk ? "values follow" : "text follows";
  const std::string what = name_ + ": N is " + n + " but " + follows + " x[" + n + "] on line " +
                           std::to_string(reader_.LastLine());
  if (layout_ == SampleLayout::kIgnoreAfterLast) {
    note_ = what + "; it is ignored";
    return Outcome::Success();
  }
  if (status == ReadStatus::kOk) {
    return Outcome::Failure(what + "; without a count line use --no-count");
  }
  return Outcome::Failure(ReadFailureMessage(name_, reader_, "value after x[" + n + "]", ""));
}

}  // namespace brindlevar
