// A few threads that share the channels of each block: the filters of one
// signal's channels run side by side, each channel on one thread at a time,
// so the bytes do not depend on how many threads there are.
#ifndef BRINDLEVAR_COMMANDS_CHANNEL_WORKERS_H
#define BRINDLEVAR_COMMANDS_CHANNEL_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlevar {

class ChannelWorkers {
 public:
  // threads: how many run the tasks, the caller's own included (1: no
  // thread is started).
  explicit ChannelWorkers(unsigned threads);
  ~ChannelWorkers();
  ChannelWorkers(const ChannelWorkers&) = delete;
  ChannelWorkers& operator=(const ChannelWorkers&) = delete;

  // Runs task(0) ... task(count - 1), each once, and returns when all are
  // done.
  void Run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void Work();
  // Runs tasks of the current round until none is left to take.
  void TakeTasks(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable roundStarted_;
  std::condition_variable roundDone_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  std::uint64_t round_ = 0;
  bool stopping_ = false;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_COMMANDS_CHANNEL_WORKERS_H
