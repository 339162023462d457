/*
 * Runs the whole batch: it reads the kernel parameters, has the kernels designed into files, and
 * filters the input wave with each kernel into its own output file. Run drives the steps in a
 * fixed order: checks first, then the staging of temporaries, the design, the optional plot, the
 * filtering and one commit at the end. LoadParameters puts the parameters into the global
 * gKernelDesigner, and CheckBand, LoadKernel and ApplyFilters take them from there, so it has to
 * come before them. Failures travel up as an Outcome with a message, and the first one ends the
 * run.
 */
#include "app/filter_application.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/block_fanout.h"
#include "app/progress_line.h"
#include "app/staged_files.h"
#include "convolution/stream_convolver.h"
#include "textio/number_format.h"
#include "textio/text_value_reader.h"
#include "textio/text_value_writer.h"

namespace brindlevar {

KernelDesigner gKernelDesigner;

namespace {

// Samples per block handed to the filter runs, and blocks the reading may
// run ahead of the slowest run: 16 blocks of 4096 samples keep half a
// megabyte in flight, enough for two threads never to wait on each other.
constexpr std::size_t kSampleBlock = 4096;
constexpr std::size_t kQueueDepth = 16;

// An empty folder name stays empty, which keeps the paths relative to the working folder; a slash
// added to it would turn "inputs/" into "/inputs/" at the root of the file system.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string NumberText(double value) {
  char text[kMaxDoubleTextLength];
  return std::string(text, FormatDouble(value, text));
}

std::string OpenErrorText(int error) {
  if (error == ENOENT) return "file not found";
  if (error == EISDIR) return "is a folder, not a file";
  return std::strerror(error);
}

// Quotes text from an input file for a message. Control characters and
// bytes above 127 are shown as \xNN, so a binary file or a byte-order mark
// cannot garble the terminal.
std::string Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "'";
  for (const char c : text) {
    // Plain char may be signed, and a negative value would index outside kHex. As unsigned, the
    // byte 0xEF gives the digits 14 and 15 and is shown as \xEF.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Message for a number read that delivered no valid value.
std::string BadValueMessage(const std::string& path, const TextValueReader& reader,
                            const std::string& what, const std::string& expectedWhere) {
  // Asked first because a failed read can also leave a status that means "no value", and the user
  // would then be told that the value is missing.
  if (reader.ReadError() != 0) {
    return path + ": cannot read: " + std::strerror(reader.ReadError());
  }
  const std::string line = path + ": line " + std::to_string(reader.LastLine()) + ": ";
  switch (reader.LastStatus()) {
    case ReadStatus::kNotANumber:
      return line + what + " " + Quoted(reader.LastText()) + " is not a number";
    case ReadStatus::kOutOfRange:
      return line + what + " " + Quoted(reader.LastText()) + " is out of range";
    case ReadStatus::kNegative:
      return line + what + " is negative";
    case ReadStatus::kNotAFlag:
      return line + what + " " + Quoted(reader.LastText()) + " must be 0 or 1";
    // No value was found, so there is no text to quote. Only this branch uses expectedWhere;
    // callers that pass an empty one have already dealt with a missing value themselves.
    default:
      return path + ": " + what + " missing (expected " + expectedWhere + ")";
  }
}

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
// Unlike isspace, the result does not depend on the locale.
bool IsWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Tells "there was no value to read" from "there was one, but it is malformed". Optional
// parameters may be missing but not malformed, and a missing sample gets a message of its own.
bool IsMissing(ReadStatus status) {
  return status == ReadStatus::kEndOfInput || status == ReadStatus::kBlocked ||
         status == ReadStatus::kEmptyLine;
}

}  // namespace

DataPaths PathsFor(const RunOptions& options) {
  DataPaths paths;
  const std::string root = WithSlash(options.dataDir);
  paths.inputsDir = root + "inputs/";
  paths.kernelsDir = root + "kernels/";
  paths.outputsDir = root + "outputs/";
  paths.parameterFile = paths.inputsDir + "Kernel.ker";
  paths.inputWave = paths.inputsDir + "inputwave.txt";
  for (int i = 0; i < kFilterCount; ++i) {
    paths.kernelFiles[i] = paths.kernelsDir + kFilterNames[i] + ".txt";
    paths.outputFiles[i] = paths.outputsDir + kFilterNames[i] + "Out.txt";
  }
  // A plot path given by the user is taken as it stands and not placed under the data folder; only
  // the default name goes into outputs/.
  paths.plotFile = options.plotPath.empty() ? paths.outputsDir + "responses.svg" : options.plotPath;
  return paths;
}

// The paths are derived from the member options_, because the parameter has been moved from by
// then. This relies on options_ being declared before paths_ in the class, since members are
// initialised in that order.
FilterApplication::FilterApplication(RunOptions options)
    : options_(std::move(options)), paths_(PathsFor(options_)) {}

FilterApplication::~FilterApplication() = default;

Outcome FilterApplication::CheckFolders() const {
  struct Folder {
    const std::string& path;
    bool written;
  };
  // The inputs folder only has to exist. The other two also receive new files, and creating or
  // renaming an entry in a folder takes both write and search permission on it.
  for (const Folder& folder : {Folder{paths_.inputsDir, false}, Folder{paths_.kernelsDir, true},
                               Folder{paths_.outputsDir, true}}) {
    struct stat info {};
    const bool found = stat(folder.path.c_str(), &info) == 0;
    if (!found && errno != ENOTDIR) {
      return Outcome::Failure(folder.path + ": folder " +
                              (errno == ENOENT ? std::string("missing (it is not created)")
                                               : std::string(std::strerror(errno))));
    }
    // With its trailing slash, a plain file in the folder's place fails to
    // stat with ENOTDIR.
    if (!found || !S_ISDIR(info.st_mode)) return Outcome::Failure(folder.path + ": not a folder");
    if (folder.written && access(folder.path.c_str(), W_OK | X_OK) != 0) {
      return Outcome::Failure(folder.path + ": folder not writable: " + std::strerror(errno));
    }
  }
  return Outcome::Success();
}

Outcome FilterApplication::LoadParameters() {
  const std::string& path = paths_.parameterFile;
  // The values are read straight into the shared record, in the order they have in the file. A
  // failure part-way leaves those already read in the record, so it must not be used after a
  // failed load.
  KernelParameters& parameters = gKernelDesigner.Parameters();
  TextValueReader reader;
  reader.Open(path.c_str());
  if (!reader.IsOpen()) {
    return Outcome::Failure(path + ": cannot open: " + OpenErrorText(reader.OpenError()));
  }
  reader.ReadLineAsUnsigned(parameters.length);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(BadValueMessage(path, reader, "kernel length", "M on line 1"));
  }
  if (parameters.length == 0 || parameters.length > kMaxKernelLength) {
    return Outcome::Failure(path + ": line 1: kernel length " + std::to_string(parameters.length) +
                            " out of range 1.." + std::to_string(kMaxKernelLength));
  }
  reader.ReadDouble(parameters.centerFrequency);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(BadValueMessage(path, reader, "centre frequency", "after line 1"));
  }
  reader.ReadDouble(parameters.halfWidth);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(
        BadValueMessage(path, reader, "half width", "after the centre frequency"));
  }
  // The fourth and fifth values are stored but never used, so a file may
  // stop before them; when present they must still be well formed.
  reader.ReadDouble(parameters.extraValue);
  if (IsMissing(reader.LastStatus())) return Outcome::Success();
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(BadValueMessage(path, reader, "fourth value", ""));
  }
  parameters.extraFlag = reader.ReadBool();
  if (IsMissing(reader.LastStatus())) return Outcome::Success();
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(BadValueMessage(path, reader, "flag", ""));
  }
  // The flag read takes the integer part of "1.5" and leaves ".5".
  if (const int next = reader.PeekChar(); next != -1 && !IsWhiteSpace(next)) {
    return Outcome::Failure(path + ": line " + std::to_string(reader.LastLine()) +
                            ": flag must be 0 or 1");
  }
  return Outcome::Success();
}

Outcome FilterApplication::CheckBand() const {
  const KernelParameters& parameters = gKernelDesigner.Parameters();
  const double cutoffs[2] = {parameters.centerFrequency - parameters.halfWidth,
                             parameters.centerFrequency + parameters.halfWidth};
  const char* names[2] = {"centre - half width", "centre + half width"};
  for (int i = 0; i < 2; ++i) {
    // A NaN compares unequal to 0, so isfinite is what catches it, along with the infinities.
    if (cutoffs[i] == 0.0 || !std::isfinite(cutoffs[i])) {
      return Outcome::Failure(
          paths_.parameterFile + ": band " + NumberText(parameters.centerFrequency) + " +/- " +
          NumberText(parameters.halfWidth) + " gives the cutoff " + names[i] + " = " +
          NumberText(cutoffs[i]) + "; a cutoff must be non-zero and finite");
    }
  }
  return Outcome::Success();
}

// Looks for folders that stand where a result file has to go, so that the run stops before the
// design instead of at the final renames. lstat looks at the name itself, so a symbolic link to a
// folder passes, as does a name that does not exist yet.
Outcome FilterApplication::CheckFinalNames() const {
  std::vector<std::string> names(paths_.kernelFiles.begin(), paths_.kernelFiles.end());
  names.insert(names.end(), paths_.outputFiles.begin(), paths_.outputFiles.end());
  names.push_back(options_.scratchPath);
  if (options_.plot) names.push_back(paths_.plotFile);
  for (const std::string& name : names) {
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return Outcome::Failure(name + ": is a folder, cannot be replaced by a file");
    }
  }
  return Outcome::Success();
}

Outcome FilterApplication::LoadKernel(int filterIndex, const std::string& kernelPath,
                                      std::vector<double>& kernel) const {
  // M is the order of the filter, so the file holds one value more: 101 for M = 100. The sum is
  // made in 64 bits so that it cannot wrap to 0. Text after the last expected coefficient is not
  // looked at.
  const std::uint64_t count = std::uint64_t{gKernelDesigner.Parameters().length} + 1;
  kernel.assign(count, 0.0);
  TextValueReader reader;
  reader.Open(kernelPath.c_str());
  if (!reader.IsOpen()) {
    return Outcome::Failure(kernelPath + ": cannot open: " + OpenErrorText(reader.OpenError()));
  }
  // At a failure i equals the number of coefficients already read, so a file that stops after 40
  // of 101 is reported as "expected 101 coefficients, found 40".
  for (std::uint64_t i = 0; i < count; ++i) {
    reader.ReadDouble(kernel[i]);
    if (reader.LastStatus() != ReadStatus::kOk) {
      return Outcome::Failure(BadValueMessage(
          kernelPath, reader, std::string(kFilterNames[filterIndex - 1]) + " coefficient",
          std::to_string(count) + " coefficients, found " + std::to_string(i)));
    }
  }
  return Outcome::Success();
}

// One filter on its own, as a group of a single job. It opens the input wave afresh and reads it
// to the last sample, so each call makes its own pass over the file. Finishing the progress line
// is left to the caller.
Outcome FilterApplication::ApplyFilter(int filterIndex, const std::string& kernelPath,
                                       const std::string& outputPath,
                                       ProgressLine* progress) const {
  TextValueReader reader;
  std::uint32_t count = 0;
  if (Outcome o = OpenInputWave(reader, count); !o.ok) return o;
  const FilterJob job{filterIndex, &kernelPath, &outputPath};
  return ApplyFilters(std::span<const FilterJob>(&job, 1), reader, count, progress);
}

// On success the reader stands just behind the count line, at the first sample. ApplyFilters
// carries on from there, so nothing else may be read from it in between.
Outcome FilterApplication::OpenInputWave(TextValueReader& reader, std::uint32_t& count) const {
  const std::string& path = paths_.inputWave;
  reader.Open(path.c_str());
  if (!reader.IsOpen()) {
    return Outcome::Failure(path + ": cannot open: " + OpenErrorText(reader.OpenError()));
  }
  reader.ReadLineAsUnsigned(count);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(BadValueMessage(path, reader, "sample count", "N on line 1"));
  }
  return Outcome::Success();
}

unsigned FilterApplication::ThreadCount() const {
  // Zero means that no number was given. A larger request is cut to the number of filters: 8 jobs
  // still give 5 threads.
  if (options_.jobs != 0) return std::min<unsigned>(options_.jobs, kFilterCount);
  // As many as the processors this process may run on: one filter run per
  // processor at most, and no more threads than filter runs.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The call fails, for example, when the system's processor mask is larger than cpu_set_t; the
  // work is then done with one thread.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return static_cast<unsigned>(std::clamp(CPU_COUNT(&allowed), 1, kFilterCount));
}

// The input is read and parsed once, by the calling thread, into blocks that
// every filter run takes in turn (BlockFanout): each run's file is byte for
// byte what it would be on its own, however many threads share the work.
Outcome FilterApplication::ApplyFilters(std::span<const FilterJob> jobs, TextValueReader& reader,
                                        std::uint32_t count, ProgressLine* progress) const {
  const std::size_t filters = jobs.size();
  const std::uint32_t length = gKernelDesigner.Parameters().length;
  // Every kernel is loaded and every convolver has its memory before the first output file is
  // opened, so a bad kernel file stops the group without an output having been started.
  std::vector<std::vector<double>> kernels(filters);
  std::vector<StreamConvolver> convolvers(filters);
  for (std::size_t f = 0; f < filters; ++f) {
    Outcome loaded = LoadKernel(jobs[f].index, *jobs[f].kernelPath, kernels[f]);
    if (!loaded.ok) return loaded;
    if (!convolvers[f].Reset(length)) {
      return Outcome::Failure("kernel length " + std::to_string(length) +
                              ": not enough memory for the convolution");
    }
  }
  std::vector<TextValueWriter> writers(filters);
  for (std::size_t f = 0; f < filters; ++f) {
    TextValueWriter& writer = writers[f];
    writer.Open(jobs[f].outputPath->c_str());
    if (!writer.IsOpen()) {
      return Outcome::Failure(*jobs[f].outputPath +
                              ": cannot create: " + std::strerror(writer.ErrorNumber()));
    }
    writer.SetBuffered(!options_.lineFlush);
    // The first line repeats the N of the input, not the number of values that follow, which is
    // larger by M + 1.
    writer.WriteUnsigned(count);
  }
  auto writeFailure = [&](std::size_t f) {
    return Outcome::Failure(*jobs[f].outputPath +
                            ": cannot write: " + std::strerror(writers[f].ErrorNumber()));
  };

  // N is the index of the last sample: N+1 samples, counted in 64 bits so
  // that N = 4294967295 does not wrap.
  const std::uint64_t total = std::uint64_t{count} + 1;
  // With --line-flush each sample is filtered and its lines handed over the
  // moment it is read (a live pipe sees every value at once); otherwise the
  // input goes in blocks.
  const std::size_t block = options_.lineFlush ? 1 : kSampleBlock;
  const std::string& inputPath = paths_.inputWave;
  std::uint64_t read = 0;
  auto produce = [&](SampleBlock& next) -> Outcome {
    next.samples.clear();
    next.lines.clear();
    // The last block is cut to what is left: 10000 samples go out as 4096, 4096 and 1808. After
    // that n is 0 and the block stays empty, which is the only sign of the end given here. The
    // minimum is taken in 64 bits and is at most block, so the cast loses nothing.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, total - read));
    for (std::size_t i = 0; i < n; ++i) {
      double sample = 0.0;
      reader.ReadDouble(sample);
      if (reader.LastStatus() != ReadStatus::kOk) {
        // The samples ran out before the count was reached. Since read grows only by whole blocks,
        // read + i is the exact number found: with N = 9 and seven samples in the file, the
        // message says 7 against 10.
        if (IsMissing(reader.LastStatus()) && reader.ReadError() == 0) {
          return Outcome::Failure(inputPath + ": holds " + std::to_string(read + i) +
                                  " samples, but its count line says N = " + std::to_string(count) +
                                  ", that is " + std::to_string(total) + " samples");
        }
        return Outcome::Failure(BadValueMessage(inputPath, reader, "sample", ""));
      }
      next.samples.push_back(sample);
      next.lines.push_back(reader.LastLine());
    }
    read += n;
    return Outcome::Success();
  };

  // Each filter run has its own buffer, writer, convolver and counter, all indexed by f, so runs
  // on different threads share no element. Within one run the blocks must arrive in order and one
  // at a time, because the convolver carries its state from one block to the next.
  std::vector<std::vector<double>> outputs(filters, std::vector<double>(block));
  std::vector<std::uint64_t> done(filters, 0);
  auto consume = [&](std::size_t f, const SampleBlock& in) -> Outcome {
    const std::size_t n = in.samples.size();
    double* out = outputs[f].data();
    convolvers[f].Process(in.samples.data(), n, kernels[f].data(), out);
    for (std::size_t i = 0; i < n; ++i) writers[f].WriteDouble(out[i]);
    if (writers[f].Failed()) return writeFailure(f);
    done[f] += n;
    // True when the n samples just added reached or passed a multiple of 16384. With full blocks
    // that is every fourth one: at 16384 the remainder 0 is below 4096, at 20480 the remainder
    // 4096 is not.
    if (progress != nullptr && (done[f] & 0x3fff) < n) {
      progress->Update(std::span<const int>(&jobs[f].index, 1), done[f], total);
    }
    return Outcome::Success();
  };
  // Writes what the convolution still holds after the last sample. For N = 9 and M = 4 the full
  // result has 14 values; 10 were written with the samples and 4 are left for the tail.
  auto finish = [&](std::size_t f) -> Outcome {
    for (double value : convolvers[f].TailStart()) writers[f].WriteDouble(value);
    // Closed before the check because buffered text may reach the disk only now, so a full disk
    // can first show up here.
    writers[f].Close();
    if (writers[f].Failed()) return writeFailure(f);
    if (progress != nullptr)
      progress->Update(std::span<const int>(&jobs[f].index, 1), total, total);
    return Outcome::Success();
  };
  BlockFanout fanout(filters, kQueueDepth);
  return fanout.Run(ThreadCount(), produce, consume, finish);
}

Outcome FilterApplication::RunFilters(const std::array<std::string, kFilterCount>& kernelPaths,
                                      const std::array<std::string, kFilterCount>& outputPaths,
                                      TextValueReader& reader, std::uint32_t count) const {
  ProgressLine progress(options_.progress);
  std::vector<FilterJob> jobs;
  // Filter indices run from 1 to kFilterCount while the arrays start at 0, hence the i + 1. The
  // jobs point into the caller's arrays, which have to outlive the call.
  for (int i = 0; i < kFilterCount; ++i) {
    jobs.push_back(FilterJob{i + 1, &kernelPaths[i], &outputPaths[i]});
  }
  Outcome outcome = ApplyFilters(jobs, reader, count, &progress);
  // Finished on failure too, so that the progress line is closed before the caller reports the
  // error.
  progress.Finish();
  return outcome;
}

Outcome FilterApplication::Run() {
  if (Outcome o = CheckFolders(); !o.ok) return o;
  if (Outcome o = LoadParameters(); !o.ok) return o;
  if (Outcome o = CheckBand(); !o.ok) return o;
  // The input wave is opened once: the reader that checks its count line
  // now streams its samples after the design, so a pipe or FIFO works too.
  TextValueReader input;
  std::uint32_t count = 0;
  if (Outcome o = OpenInputWave(input, count); !o.ok) return o;
  if (Outcome o = CheckFinalNames(); !o.ok) return o;

  // Everything is written under temporary names beside the final ones and
  // renamed only once every file is complete.
  StagedFiles staged;
  std::vector<std::pair<std::string, std::string>> renames;  // temporary, final
  auto stage = [&](const std::string& finalPath, std::string& tempPath) -> Outcome {
    tempPath = staged.Stage(finalPath);
    if (tempPath.empty()) {
      return Outcome::Failure(finalPath +
                              ": cannot create a file beside it: " + std::strerror(errno));
    }
    renames.emplace_back(tempPath, finalPath);
    return Outcome::Success();
  };
  // Messages from the lower layers name the temporaries; users know the
  // final names.
  auto finalNames = [&](std::string message) {
    // The search goes on behind the inserted name, so a final path that happens to contain the
    // temporary one cannot keep the loop going for ever. Messages from stage already use the final
    // name and do not come through here.
    for (const auto& [tempPath, finalPath] : renames) {
      for (std::size_t at = message.find(tempPath); at != std::string::npos;
           at = message.find(tempPath, at + finalPath.size())) {
        message.replace(at, tempPath.size(), finalPath);
      }
    }
    return Outcome::Failure(std::move(message));
  };

  std::array<std::string, kFilterCount> kernelTemps;
  std::array<std::string, kFilterCount> outputTemps;
  std::string scratchTemp;
  std::string plotTemp;
  // All temporaries are created before the design starts, so a place that cannot take a file is
  // found before any time is spent on computing.
  for (int i = 0; i < kFilterCount; ++i) {
    if (Outcome o = stage(paths_.kernelFiles[i], kernelTemps[i]); !o.ok) return o;
  }
  if (Outcome o = stage(options_.scratchPath, scratchTemp); !o.ok) return o;
  for (int i = 0; i < kFilterCount; ++i) {
    if (Outcome o = stage(paths_.outputFiles[i], outputTemps[i]); !o.ok) return o;
  }
  if (options_.plot) {
    if (Outcome o = stage(paths_.plotFile, plotTemp); !o.ok) return o;
  }

  // The order must match kFilterNames: entry i of kernelTemps is later paired with entry i of
  // outputTemps. Swapping two lines here would filter with one kernel and file the result under
  // the name of another.
  KernelFileSet files;
  files.lowPass = kernelTemps[0];
  files.lowPass2 = kernelTemps[1];
  files.highPass = kernelTemps[2];
  files.notch = kernelTemps[3];
  files.bandPass = kernelTemps[4];
  files.scratch = scratchTemp;
  if (DesignResult designed = gKernelDesigner.DesignAllKernels(files); !designed.ok()) {
    return finalNames(Describe(designed));
  }
  if (options_.plot) {
    if (Outcome o = WritePlot(kernelTemps, plotTemp); !o.ok) return finalNames(o.message);
  }
  // The kernels are read back from the temporaries, because the final names still hold the files
  // of an earlier run, if any. The filters therefore work with the coefficients as the text files
  // give them, and the design has to be complete by now.
  if (Outcome o = RunFilters(kernelTemps, outputTemps, input, count); !o.ok) {
    return finalNames(o.message);
  }

  std::string failedPath;
  // The first point at which files under their final names change; every earlier return leaves the
  // results of the previous run in place.
  if (!staged.CommitAll(failedPath)) {
    return Outcome::Failure(failedPath + ": cannot replace: " + std::strerror(errno));
  }
  return Outcome::Success();
}

}  // namespace brindlevar
