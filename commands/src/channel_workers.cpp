/*
 * Hands out task numbers under one mutex to the calling thread and the started ones. Run opens a
 * round, takes tasks itself, and returns only when done_ reaches count_, so the caller's task
 * outlives its use.
 */
#include "channel_workers.h"

namespace brindlevar {

ChannelWorkers::ChannelWorkers(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

ChannelWorkers::~ChannelWorkers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  roundStarted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ChannelWorkers::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (threads_.empty() || count < 2) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = &task;
  count_ = count;
  next_ = 0;
  done_ = 0;
  ++round_;
  roundStarted_.notify_all();
  TakeTasks(lock);
  roundDone_.wait(lock, [this] { return done_ == count_; });
  task_ = nullptr;
}

void ChannelWorkers::TakeTasks(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    const std::size_t index = next_++;
    const std::function<void(std::size_t)>& task = *task_;
    // The lock is released while a task runs; otherwise the tasks would run one after another.
    lock.unlock();
    task(index);
    lock.lock();
    if (++done_ == count_) roundDone_.notify_all();
  }
}

void ChannelWorkers::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::uint64_t seen = 0;
  for (;;) {
    // Comparing round numbers catches a round that began before this thread waited. One that wakes
    // too late finds no number left and never touches task_.
    roundStarted_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    TakeTasks(lock);
  }
}

}  // namespace brindlevar
