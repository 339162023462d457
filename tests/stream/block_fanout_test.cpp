// The hand-over of input blocks to the filter runs: every consumer sees every
// block, in order, on any number of threads, and the first failure stops the
// run.
#include "stream/block_fanout.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace brindlevar {
namespace {

// Supplies the three callbacks of a run and records what reaches them. The callbacks hold a
// pointer to the recorder, so it must outlive the run.
struct Recorder {
  // Produces `blocks` blocks of uneven sizes whose samples count up from 0.
  explicit Recorder(std::size_t consumers, std::size_t blocks) : seen(consumers), total(blocks) {}

  BlockFanout::Produce Producer() {
    return [this](SampleBlock& block) {
      // Clearing drops whatever the block held before; a block that is still empty on success
      // tells the fanout that the input has ended.
      block.samples.clear();
      block.lines.clear();
      if (produced == total) return Outcome::Success();
      // Sizes go 1, 2, ... 7 and start again, 28 samples per round: 200 blocks are 28 rounds and
      // then 1 + 2 + 3 + 4, together 794 samples.
      const std::size_t size = 1 + produced % 7;
      for (std::size_t i = 0; i < size; ++i) {
        block.samples.push_back(static_cast<double>(next));
        // The line is the sample's value plus 2, so a consumer can tell from each pair alone
        // whether samples and lines still belong together.
        block.lines.push_back(next + 2);
        ++next;
      }
      ++produced;
      return Outcome::Success();
    };
  }
  BlockFanout::Consume Consumer() {
    return [this](std::size_t c, const SampleBlock& block) {
      // Each consumer runs on one thread at a time, so its own vector needs
      // no lock.
      for (std::size_t i = 0; i < block.samples.size(); ++i) {
        if (block.lines[i] != static_cast<std::uint64_t>(block.samples[i]) + 2) {
          return Outcome::Failure("line out of step");
        }
        seen[c].push_back(block.samples[i]);
      }
      return Outcome::Success();
    };
  }
  BlockFanout::Finish Finisher() {
    return [this](std::size_t c) {
      // Unlike `seen`, this list is shared by all consumers, and finishers may run on different
      // threads.
      std::lock_guard lock(mutex);
      finished.push_back(c);
      return Outcome::Success();
    };
  }

  // One vector per consumer, all made in the constructor, so the outer vector does not change
  // while threads append to the inner ones.
  std::vector<std::vector<double>> seen;
  std::vector<std::size_t> finished;
  std::mutex mutex;
  std::size_t total;
  std::size_t produced = 0;
  // The value of the next sample, and so also the number of samples produced so far.
  std::uint64_t next = 0;
};

TEST(BlockFanout, EveryConsumerSeesEveryBlockInOrderOnAnyNumberOfThreads) {
  struct Case {
    std::size_t consumers;
    std::size_t depth;
    unsigned threads;
    std::size_t blocks;
  };
  // The cases cover a single thread, fewer threads than consumers, a depth of one, more threads
  // than consumers, and an input with no blocks, where each consumer must still finish.
  for (const Case& c : {Case{5, 16, 1, 200}, Case{5, 16, 2, 200}, Case{5, 2, 2, 200},
                        Case{5, 1, 5, 200}, Case{1, 3, 4, 50}, Case{3, 4, 8, 0}}) {
    SCOPED_TRACE(std::to_string(c.consumers) + " consumers, depth " + std::to_string(c.depth) +
                 ", " + std::to_string(c.threads) + " threads");
    Recorder recorder(c.consumers, c.blocks);
    BlockFanout fanout(c.consumers, c.depth);
    const Outcome outcome =
        fanout.Run(c.threads, recorder.Producer(), recorder.Consumer(), recorder.Finisher());
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(recorder.finished.size(), c.consumers);
    for (const std::vector<double>& seen : recorder.seen) {
      // Sample i has the value i, so the right length and seen[i] == i together rule out a lost,
      // repeated or reordered block.
      ASSERT_EQ(seen.size(), recorder.next);
      for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<double>(i));
    }
  }
}

TEST(BlockFanout, FirstFailureStopsTheRun) {
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    {
      Recorder recorder(4, 100);
      // Ten blocks go out as usual and the eleventh call fails, so there is work in hand when the
      // run has to stop.
      auto failingProducer = [&, produce = recorder.Producer()](SampleBlock& block) {
        if (recorder.produced == 10) return Outcome::Failure("input: line 12: bad");
        return produce(block);
      };
      BlockFanout fanout(4, 3);
      const Outcome outcome =
          fanout.Run(threads, failingProducer, recorder.Consumer(), recorder.Finisher());
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.message, "input: line 12: bad");
      EXPECT_TRUE(recorder.finished.empty()) << "no consumer finishes after a failure";
    }
    {
      Recorder recorder(4, 100);
      auto failingConsumer = [&, consume = recorder.Consumer()](std::size_t c,
                                                                const SampleBlock& block) {
        // The first six blocks bring 1 + 2 + ... + 6 = 21 samples, so consumer 2 fails on its
        // seventh. The test of c comes first, so that no other consumer's thread reads seen[2]
        // while it grows.
        if (c == 2 && recorder.seen[2].size() > 20) return Outcome::Failure("output 2: full");
        return consume(c, block);
      };
      BlockFanout fanout(4, 3);
      const Outcome outcome =
          fanout.Run(threads, recorder.Producer(), failingConsumer, recorder.Finisher());
      EXPECT_EQ(outcome.message, "output 2: full");
      EXPECT_LT(recorder.produced, 100u) << "reading stops too";
    }
  }
}

TEST(BlockFanout, WithoutThreadsTheCallingThreadDoesAllTheWork) {
  for (int allowed : {0, 1}) {
    detail::LimitFanoutThreads(allowed);
    Recorder recorder(5, 60);
    BlockFanout fanout(5, 4);
    const Outcome outcome =
        fanout.Run(5, recorder.Producer(), recorder.Consumer(), recorder.Finisher());
    // The limit is set outside the fanout object, so it is put back before the checks and cannot
    // carry over into another test.
    detail::LimitFanoutThreads(-1);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    // Run asked for five threads; only the extra ones that started are counted, not the calling
    // thread, which makes up for those refused.
    EXPECT_EQ(fanout.ThreadsStarted(), static_cast<unsigned>(allowed));
    EXPECT_EQ(recorder.finished.size(), 5u);
    for (const std::vector<double>& seen : recorder.seen) EXPECT_EQ(seen.size(), recorder.next);
  }
}

}  // namespace
}  // namespace brindlevar
