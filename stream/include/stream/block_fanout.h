// Hands the blocks that one producer reads to several consumers, each of
// which must see every block, in order.
//
// The filter runs of one batch run all read the same input wave. It is read
// and parsed once, by the producer, into blocks; every filter run (a
// consumer) then takes each block in turn. Any thread may run any consumer's
// next block, but never two blocks of one consumer at once, so the work
// spreads evenly over the threads (five filters on two threads do not split
// 3:2) while each run still sees its samples in order and writes its file in
// order. The producer runs a bounded number of blocks ahead of the slowest
// consumer, so memory stays flat however long the input is.
#ifndef BRINDLEVAR_STREAM_BLOCK_FANOUT_H
#define BRINDLEVAR_STREAM_BLOCK_FANOUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "report/outcome.h"
#include "stream/sample_block.h"

namespace brindlevar {

class BlockFanout {
 public:
  // Fills the block (its vectors are reused from block to block; clear them
  // first). Leaving the block empty ends the input.
  using Produce = std::function<Outcome(SampleBlock& block)>;
  // Consumer `consumer` takes the next block; blocks arrive in order.
  using Consume = std::function<Outcome(std::size_t consumer, const SampleBlock& block)>;
  // Consumer `consumer` has seen every block.
  using Finish = std::function<Outcome(std::size_t consumer)>;

  // consumers: how many consumers see every block (at least 1).
  // queueDepth: how many blocks the producer may run ahead (at least 1).
  BlockFanout(std::size_t consumers, std::size_t queueDepth);

  // Runs the producer and every consumer to the end on `threads` threads
  // (the calling thread included; 1 runs everything on the calling thread).
  // If threads cannot be created, the work runs on those that could be.
  // Stops at the first failure and returns it; the consumers that had not
  // finished are not finished.
  Outcome Run(unsigned threads, const Produce& produce, const Consume& consume,
              const Finish& finish);

  // Worker threads actually started by the last Run (for tests).
  unsigned ThreadsStarted() const { return threadsStarted_; }

 private:
  std::size_t consumers_;
  std::size_t queueDepth_;
  unsigned threadsStarted_ = 0;
};

namespace detail {
// Makes thread creation in BlockFanout::Run fail after `allowed` threads, as
// if the system had run out of them (-1: no limit). For tests.
void LimitFanoutThreads(int allowed);
}  // namespace detail

}  // namespace brindlevar

#endif  // BRINDLEVAR_STREAM_BLOCK_FANOUT_H
