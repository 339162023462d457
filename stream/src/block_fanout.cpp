#include "stream/block_fanout.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace brindlevar {
namespace {

std::atomic<int> threadLimit{-1};

// How many blocks a thread's own consumer may be ahead of the slowest one
// and still be the thread's next choice.
constexpr std::uint64_t kStickyLead = 4;

// The state every thread of one Run shares, guarded by one mutex.
class Schedule {
 public:
  Schedule(std::size_t consumers, std::size_t depth, const BlockFanout::Consume& consume,
           const BlockFanout::Finish& finish)
      : slots_(depth),
        pending_(depth, 0),
        next_(consumers, 0),
        busy_(consumers, false),
        finished_(consumers, false),
        consume_(consume),
        finish_(finish) {}

  // The worker threads' loop: consumer work until everything is done.
  void Work() {
    std::unique_lock lock(mutex_);
    std::size_t last = next_.size();
    while (!Over()) {
      if (!RunOneUnit(lock, last)) changed_.wait(lock);
    }
  }

  // The calling thread's loop: read ahead while there is room, otherwise
  // help the consumers.
  void ProduceAndWork(const BlockFanout::Produce& produce) {
    std::unique_lock lock(mutex_);
    std::size_t last = next_.size();
    while (!Over()) {
      const std::size_t slot = produced_ % slots_.size();
      if (!inputDone_ && pending_[slot] == 0) {
        lock.unlock();
        // The slot is free: no consumer looks at it until it is published.
        Outcome outcome = produce(slots_[slot]);
        lock.lock();
        if (!outcome.ok) {
          Fail(std::move(outcome));
        } else if (slots_[slot].samples.empty()) {
          inputDone_ = true;
        } else {
          pending_[slot] = next_.size();
          ++produced_;
        }
        changed_.notify_all();
        continue;
      }
      if (!RunOneUnit(lock, last)) changed_.wait(lock);
    }
  }

  Outcome Result() {
    std::lock_guard lock(mutex_);
    return failure_ ? *failure_ : Outcome::Success();
  }

 private:
  bool Over() const { return failure_.has_value() || finishedCount_ == next_.size(); }

  bool Ready(std::size_t c) const {
    if (busy_[c] || finished_[c]) return false;
    return next_[c] < produced_ || (inputDone_ && next_[c] == produced_);
  }

  // Runs one consumer's next block, or its finish once the input is over,
  // with the lock released while it works. False when no consumer has
  // anything to do right now. `last` is the consumer this thread ran last.
  bool RunOneUnit(std::unique_lock<std::mutex>& lock, std::size_t& last) {
    // A thread keeps to the consumer it ran last while that one has work
    // and is no more than a few blocks ahead of the slowest: its state and
    // its writer's buffer stay in this core's cache. Otherwise the consumer
    // furthest behind goes first, so the oldest block is freed for the
    // producer as soon as possible.
    std::size_t chosen = next_.size();
    for (std::size_t c = 0; c < next_.size(); ++c) {
      if (!Ready(c)) continue;
      if (chosen == next_.size() || next_[c] < next_[chosen]) chosen = c;
    }
    if (chosen == next_.size()) return false;
    if (last < next_.size() && Ready(last) && next_[last] < next_[chosen] + kStickyLead) {
      chosen = last;
    }
    last = chosen;
    busy_[chosen] = true;
    const bool isBlock = next_[chosen] < produced_;
    const std::size_t slot = next_[chosen] % slots_.size();
    lock.unlock();
    Outcome outcome = isBlock ? consume_(chosen, slots_[slot]) : finish_(chosen);
    lock.lock();
    busy_[chosen] = false;
    if (isBlock) {
      ++next_[chosen];
      --pending_[slot];
    } else {
      finished_[chosen] = true;
      ++finishedCount_;
    }
    if (!outcome.ok) Fail(std::move(outcome));
    changed_.notify_all();
    return true;
  }

  void Fail(Outcome outcome) {
    if (!failure_) failure_ = std::move(outcome);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SampleBlock> slots_;    // block b lives in slot b % depth
  std::vector<std::size_t> pending_;  // consumers that have yet to take each slot's block
  std::vector<std::uint64_t> next_;   // each consumer's next block
  std::vector<bool> busy_;            // a thread is running this consumer
  std::vector<bool> finished_;
  std::size_t finishedCount_ = 0;
  std::uint64_t produced_ = 0;
  bool inputDone_ = false;
  std::optional<Outcome> failure_;
  const BlockFanout::Consume& consume_;
  const BlockFanout::Finish& finish_;
};

}  // namespace

BlockFanout::BlockFanout(std::size_t consumers, std::size_t queueDepth)
    : consumers_(std::max<std::size_t>(consumers, 1)),
      queueDepth_(std::max<std::size_t>(queueDepth, 1)) {}

Outcome BlockFanout::Run(unsigned threads, const Produce& produce, const Consume& consume,
                         const Finish& finish) {
  Schedule schedule(consumers_, queueDepth_, consume, finish);
  std::vector<std::thread> workers;
  threadsStarted_ = 0;
  for (unsigned i = 1; i < threads; ++i) {
    const int limit = threadLimit.load();
    if (limit >= 0 && workers.size() >= static_cast<std::size_t>(limit)) break;
    try {
      workers.emplace_back([&schedule] { schedule.Work(); });
    } catch (const std::system_error&) {
      // Out of threads (a process limit, or no memory for a stack): the
      // threads already running, and this one, do all the work.
      break;
    }
  }
  threadsStarted_ = static_cast<unsigned>(workers.size());
  schedule.ProduceAndWork(produce);
  for (std::thread& worker : workers) worker.join();
  return schedule.Result();
}

namespace detail {
void LimitFanoutThreads(int allowed) { threadLimit.store(allowed); }
}  // namespace detail

}  // namespace brindlevar
