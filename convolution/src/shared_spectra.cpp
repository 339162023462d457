#include "convolution/shared_spectra.h"

#include <algorithm>
#include <new>
#include <utility>

#include "aligned_doubles.h"

namespace brindlevar {

struct SharedSpectra::Entry {
  Spectrum spectrum;
  int exponent = 0;
  bool ready = false;
  std::size_t remaining = 0;  // users that have not given it back
};

void SharedSpectra::FreeSpectrum::operator()(double* p) const { FreeDoubles{}(p); }

SharedSpectra::SharedSpectra() = default;
SharedSpectra::~SharedSpectra() = default;

bool SharedSpectra::Join(std::size_t transformLength, std::size_t blockLength,
                         std::uint32_t kernelLength) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A late user would give back frames it was never counted for.
  if (started_) return false;
  if (users_ == 0) {
    transformLength_ = transformLength;
    blockLength_ = blockLength;
    kernelLength_ = kernelLength;
  }
  if (transformLength != transformLength_ || blockLength != blockLength_ ||
      kernelLength != kernelLength_) {
    return false;
  }
  ++users_;
  return true;
}

void SharedSpectra::Leave(std::uint64_t next) {
  const std::lock_guard<std::mutex> lock(mutex_);
  --users_;
  for (auto entry = entries_.lower_bound(next); entry != entries_.end();) {
    if (--entry->second.remaining > 0) {
      ++entry;
      continue;
    }
    spare_.push_back(std::move(entry->second.spectrum));
    entry = entries_.erase(entry);
  }
}

SharedSpectra::Spectrum SharedSpectra::TakeSpectrum() {
  if (!spare_.empty()) {
    Spectrum spectrum = std::move(spare_.back());
    spare_.pop_back();
    return spectrum;
  }
  // Room for every spectrum to come back, made now: giving one back must
  // not fail.
  spare_.reserve(entries_.size() + 1);
  Spectrum spectrum(AllocateDoubles(transformLength_ + 2));
  if (!spectrum) throw std::bad_alloc();
  return spectrum;
}

SharedSpectra::Frame SharedSpectra::Acquire(std::uint64_t index,
                                            const std::function<int(double* into)>& transform) {
  std::unique_lock<std::mutex> lock(mutex_);
  started_ = true;
  const auto [found, added] = entries_.try_emplace(index);
  // Entries of a std::map stay where they are while others come and go.
  Entry& entry = found->second;
  if (added) {
    try {
      entry.spectrum = TakeSpectrum();
    } catch (...) {
      entries_.erase(found);
      throw;
    }
    entry.remaining = users_;
    mostHeld_ = std::max(mostHeld_, entries_.size());
    // Transformed outside the lock: the other users go on with frames they
    // already have.
    lock.unlock();
    const int exponent = transform(entry.spectrum.get());
    lock.lock();
    entry.exponent = exponent;
    entry.ready = true;
    ready_.notify_all();
  } else {
    ready_.wait(lock, [&entry] { return entry.ready; });
  }
  return Frame{entry.spectrum.get(), entry.exponent};
}

void SharedSpectra::Release(std::uint64_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(index);
  if (found == entries_.end() || --found->second.remaining > 0) return;
  spare_.push_back(std::move(found->second.spectrum));
  entries_.erase(found);
}

std::size_t SharedSpectra::Held() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::size_t SharedSpectra::MostHeld() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return mostHeld_;
}

}  // namespace brindlevar
