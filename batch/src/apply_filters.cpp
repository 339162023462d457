// The filter runs of the batch: load each kernel, read the input wave once,
// filter it with every kernel and write the output files.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "batch/filter_application.h"
#include "batch/progress_line.h"
#include "batch/run_files.h"
#include "report/read_messages.h"
#include "stream/block_fanout.h"
#include "stream/filter_engine.h"
#include "stream/kernel_file.h"
#include "stream/sample_source.h"
#include "textio/file_failure.h"
#include "textio/file_identity.h"
#include "textio/text_value_writer.h"

namespace brindlevar {
namespace {

// Samples per block handed to the filter runs, and blocks the reading may
// run ahead of the slowest run: 16 blocks of 4096 samples keep half a
// megabyte in flight, enough for two threads never to wait on each other.
constexpr std::size_t kSampleBlock = 4096;
constexpr std::size_t kQueueDepth = 16;

// Progress is reported every this many samples of a run.
constexpr std::uint64_t kProgressEvery = 0x4000;

// An output's text is handed on to the disk every this many samples (about
// 3 MB of text).
constexpr std::uint64_t kWriteBackEvery = 0x40000;

// Gets each file of the run to the disk as soon as it is complete, while the
// filtering goes on. The commit flushes every file before it renames any,
// one file after another, each flush a journal commit of its own: done only
// then, that kept both cores idle for about a fifth of a classic run. Here
// the disk starts on each output's text as it grows and takes each output
// as soon as it is complete, and the kernels while the outputs are filtered,
// so the commit's flushes find little left to do. Only a hint: nothing here
// fails a run (the commit's flush reports what goes wrong), and only a
// temporary that is still the file created is touched.
class EarlyWriteBack {
 public:
  explicit EarlyWriteBack(const KnownFile& file)
      : fd_(file.identity ? OpenExpected(file.path.c_str(), O_RDONLY | O_CLOEXEC, *file.identity)
                          : -1) {}
  ~EarlyWriteBack() {
    if (fd_ >= 0) close(fd_);
  }
  EarlyWriteBack(const EarlyWriteBack&) = delete;
  EarlyWriteBack& operator=(const EarlyWriteBack&) = delete;

  // Starts the disk on what has been written so far; waits only when the
  // disk's queue is full.
  void Start() const {
    if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  // The file is complete: waits until it is on the disk, its size and
  // times included.
  void Finish() const {
    if (fd_ >= 0) fsync(fd_);
  }

 private:
  int fd_;
};

// Flushes finished files on a thread of its own, which mostly waits on the
// disk; the flushes run side by side with the filtering. Without a thread
// (none could be started) they run at once on the caller's.
class BackgroundFlush {
 public:
  explicit BackgroundFlush(std::vector<KnownFile> files) : files_(std::move(files)) {
    try {
      thread_ = std::thread([this] { FlushAll(); });
    } catch (const std::system_error&) {
      FlushAll();
    }
  }
  ~BackgroundFlush() {
    if (thread_.joinable()) thread_.join();
  }
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

 private:
  void FlushAll() const {
    for (const KnownFile& file : files_) EarlyWriteBack(file).Finish();
  }

  std::vector<KnownFile> files_;
  std::thread thread_;
};

// The runs that convolve by FFT cut the one input into the same frames
// (their kernels have one length): each frame is transformed once for all of
// them, and one delay line of frame spectra serves them all.
void ShareSharedSpectra(std::vector<FilterEngine>& engines) {
  const auto users = std::count_if(engines.begin(), engines.end(),
                                   [](const FilterEngine& e) { return e.UsesFft(); });
  if (users < 2) return;
  const auto input = std::make_shared<SharedSpectra>();
  for (FilterEngine& engine : engines) engine.ShareInput(input);
}

}  // namespace

Outcome FilterApplication::LoadKernel(FilterId filter, const std::string& kernelPath,
                                      std::vector<double>& kernel) const {
  return LoadKernelFile(filter, KnownFile::Plain(kernelPath), kernel);
}

Outcome FilterApplication::LoadKernelFile(FilterId filter, const KnownFile& file,
                                          std::vector<double>& kernel) const {
  const std::uint64_t count = std::uint64_t{gKernelDesigner.Parameters().length} + 1;
  return ReadKernelFile(file, std::string(FilterName(filter)) + " coefficient", count, kernel);
}

Outcome FilterApplication::OpenInputWave(TextValueReader& reader, std::uint32_t& count) const {
  const std::string& path = paths_.inputWave;
  reader.Open(path.c_str());
  if (!reader.IsOpen()) return Outcome::Failure(OpenFailureMessage(path, reader));
  reader.ReadLineAsUnsigned(count);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(ReadFailureMessage(path, reader, "sample count", "N on line 1"));
  }
  return Outcome::Success();
}

Outcome FilterApplication::ApplyFilter(FilterId filter, const std::string& kernelPath,
                                       const std::string& outputPath, ProgressLine* progress) {
  TextValueReader reader;
  std::uint32_t count = 0;
  if (Outcome o = OpenInputWave(reader, count); !o.ok) return o;
  const FilterJob job{filter, KnownFile::Plain(kernelPath), KnownFile::Plain(outputPath)};
  return ApplyFilters(std::span<const FilterJob>(&job, 1), reader, count, progress);
}

unsigned FilterApplication::ThreadCount() const {
  if (options_.jobs != 0) return std::min<unsigned>(options_.jobs, kFilterCount);
  // As many as the processors this process may run on: one filter run per
  // processor at most, and no more threads than filter runs.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return static_cast<unsigned>(std::clamp(CPU_COUNT(&allowed), 1, static_cast<int>(kFilterCount)));
}

// The input is read and parsed once, by the calling thread, into blocks that
// every filter run takes in turn (BlockFanout): each run's file is byte for
// byte what it would be on its own, however many threads share the work.
Outcome FilterApplication::ApplyFilters(std::span<const FilterJob> jobs, TextValueReader& reader,
                                        std::uint32_t count, ProgressLine* progress) {
  const std::size_t filters = jobs.size();
  std::vector<FilterEngine> engines(filters);
  std::vector<TextValueWriter> writers(filters);
  std::vector<std::unique_ptr<EarlyWriteBack>> writeBack(filters);
  for (std::size_t f = 0; f < filters; ++f) {
    std::vector<double> kernel;
    if (jobs[f].values != nullptr) {
      kernel = std::move(*jobs[f].values);
    } else if (Outcome o = LoadKernelFile(jobs[f].filter, jobs[f].kernel, kernel); !o.ok) {
      return o;
    }
    if (Outcome o = engines[f].Reset(options_.method, std::move(kernel), jobs[f].kernel.name);
        !o.ok) {
      return o;
    }
    writers[f].Open(jobs[f].output.path.c_str(), jobs[f].output.Expected());
    if (!writers[f].IsOpen()) {
      return Outcome::Failure(
          FileFailure(jobs[f].output.name, FileOperation::kCreate, writers[f].ErrorNumber()));
    }
    writers[f].SetBuffered(!options_.lineFlush);
    writers[f].WriteUnsigned(count);
    writeBack[f] = std::make_unique<EarlyWriteBack>(jobs[f].output);
  }
  ShareSharedSpectra(engines);
  // Writes one run's values; fails on an overflowed value or a failed write.
  std::vector<FilteredValues> ready(filters);
  auto write = [&](std::size_t f) -> Outcome {
    if (Outcome o = CheckFinite(ready[f], jobs[f].output.name, paths_.inputWave); !o.ok) return o;
    for (const double value : ready[f].values) writers[f].WriteDouble(value);
    if (!writers[f].Failed()) return Outcome::Success();
    return Outcome::Failure(
        FileFailure(jobs[f].output.name, FileOperation::kWrite, writers[f].ErrorNumber()));
  };

  const std::uint64_t total = std::uint64_t{count} + 1;
  SampleSource source(reader, paths_.inputWave, count, SampleLayout::kIgnoreAfterLast);
  // With --line-flush each sample is filtered and its lines handed over the
  // moment it is read (a live pipe sees every value at once).
  const std::size_t block = options_.lineFlush ? 1 : kSampleBlock;
  auto produce = [&](SampleBlock& next) { return source.Read(next, block); };
  std::vector<std::uint64_t> done(filters, 0);
  auto consume = [&](std::size_t f, const SampleBlock& in) -> Outcome {
    engines[f].Process(in, ready[f]);
    if (Outcome o = write(f); !o.ok) return o;
    done[f] += in.samples.size();
    if (done[f] % kWriteBackEvery < in.samples.size()) writeBack[f]->Start();
    if (progress != nullptr && done[f] % kProgressEvery < in.samples.size()) {
      progress->Update(jobs[f].filter, done[f], total);
    }
    return Outcome::Success();
  };
  auto finish = [&](std::size_t f) -> Outcome {
    engines[f].Finish(ready[f]);
    if (Outcome o = write(f); !o.ok) return o;
    writers[f].Close();
    if (writers[f].Failed()) {
      return Outcome::Failure(
          FileFailure(jobs[f].output.name, FileOperation::kWrite, writers[f].ErrorNumber()));
    }
    writeBack[f]->Finish();
    if (progress != nullptr) progress->Update(jobs[f].filter, total, total);
    // The run is over: its memory goes back while the others still run.
    engines[f] = FilterEngine();
    ready[f] = FilteredValues();
    return Outcome::Success();
  };
  BlockFanout fanout(filters, kQueueDepth);
  Outcome outcome = fanout.Run(ThreadCount(), produce, consume, finish);
  // The note joins the run's warnings, which main prints after a success.
  if (outcome.ok && !source.Note().empty()) warnings_.push_back(source.Note());
  return outcome;
}

Outcome FilterApplication::RunFilters(const RunFiles& files, DesignedKernels& kernels,
                                      TextValueReader& reader, std::uint32_t count) {
  ProgressLine progress(options_.progress);
  std::vector<FilterJob> jobs;
  std::vector<KnownFile> complete = {files.Scratch()};
  for (const FilterId filter : kAllFilters) {
    jobs.push_back(FilterJob{filter, files.Kernel(filter), files.Output(filter),
                             &kernels.values[SlotOf(filter)]});
    complete.push_back(files.Kernel(filter));
  }
  const BackgroundFlush flush(std::move(complete));
  Outcome outcome = ApplyFilters(jobs, reader, count, &progress);
  progress.Finish();
  return outcome;
}

}  // namespace brindlevar
