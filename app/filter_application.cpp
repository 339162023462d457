#include "app/filter_application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/progress_line.h"
#include "app/staged_files.h"
#include "convolution/stream_convolver.h"
#include "textio/number_format.h"
#include "textio/text_value_reader.h"
#include "textio/text_value_writer.h"

namespace brindlevar {

KernelDesigner gKernelDesigner;

namespace {

// Samples filtered per block when output is buffered. Unbuffered, every
// sample is filtered and written the moment it is read.
constexpr std::size_t kBufferedBlock = 4096;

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
    default:
      return path + ": " + what + " missing (expected " + expectedWhere + ")";
  }
}

bool IsWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
  paths.plotFile = options.plotPath.empty() ? paths.outputsDir + "responses.svg" : options.plotPath;
  return paths;
}

FilterApplication::FilterApplication(RunOptions options)
    : options_(std::move(options)), paths_(PathsFor(options_)) {}

FilterApplication::~FilterApplication() = default;

Outcome FilterApplication::CheckFolders() const {
  struct Folder {
    const std::string& path;
    bool written;
  };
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
    if (cutoffs[i] == 0.0 || !std::isfinite(cutoffs[i])) {
      return Outcome::Failure(
          paths_.parameterFile + ": band " + NumberText(parameters.centerFrequency) + " +/- " +
          NumberText(parameters.halfWidth) + " gives the cutoff " + names[i] + " = " +
          NumberText(cutoffs[i]) + "; a cutoff must be non-zero and finite");
    }
  }
  return Outcome::Success();
}

Outcome FilterApplication::ReadSampleCount(std::uint32_t& count) const {
  TextValueReader reader;
  reader.Open(paths_.inputWave.c_str());
  if (!reader.IsOpen()) {
    return Outcome::Failure(paths_.inputWave +
                            ": cannot open: " + OpenErrorText(reader.OpenError()));
  }
  reader.ReadLineAsUnsigned(count);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(
        BadValueMessage(paths_.inputWave, reader, "sample count", "N on line 1"));
  }
  return Outcome::Success();
}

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
  const std::uint64_t count = std::uint64_t{gKernelDesigner.Parameters().length} + 1;
  kernel.assign(count, 0.0);
  TextValueReader reader;
  reader.Open(kernelPath.c_str());
  if (!reader.IsOpen()) {
    return Outcome::Failure(kernelPath + ": cannot open: " + OpenErrorText(reader.OpenError()));
  }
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

Outcome FilterApplication::ApplyFilter(int filterIndex, const std::string& kernelPath,
                                       const std::string& outputPath, ProgressLine* progress,
                                       const std::atomic<bool>* cancelled) const {
  const FilterJob job{filterIndex, &kernelPath, &outputPath};
  return ApplyFilters(std::span<const FilterJob>(&job, 1), progress, cancelled);
}

// Every filter run reads the same input wave; a group of them shares one pass
// over it, so the text is parsed once however many kernels it feeds. Each
// run's file is byte for byte what it would be on its own.
Outcome FilterApplication::ApplyFilters(std::span<const FilterJob> jobs, ProgressLine* progress,
                                        const std::atomic<bool>* cancelled) const {
  const std::size_t filters = jobs.size();
  std::vector<int> indices;
  for (const FilterJob& job : jobs) indices.push_back(job.index);
  const std::uint32_t length = gKernelDesigner.Parameters().length;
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

  const std::string& inputPath = paths_.inputWave;
  TextValueReader reader;
  reader.Open(inputPath.c_str());
  if (!reader.IsOpen()) {
    return Outcome::Failure(inputPath + ": cannot open: " + OpenErrorText(reader.OpenError()));
  }
  std::uint32_t count = 0;
  reader.ReadLineAsUnsigned(count);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(BadValueMessage(inputPath, reader, "sample count", "N on line 1"));
  }
  std::vector<TextValueWriter> writers(filters);
  for (std::size_t f = 0; f < filters; ++f) {
    TextValueWriter& writer = writers[f];
    writer.Open(jobs[f].outputPath->c_str());
    if (!writer.IsOpen()) {
      return Outcome::Failure(*jobs[f].outputPath +
                              ": cannot create: " + std::strerror(writer.ErrorNumber()));
    }
    writer.SetBuffered(options_.buffered);
    writer.WriteUnsigned(count);
  }
  auto writeFailure = [&](std::size_t f) {
    return Outcome::Failure(*jobs[f].outputPath +
                            ": cannot write: " + std::strerror(writers[f].ErrorNumber()));
  };

  // N is the index of the last sample: N+1 samples, counted in 64 bits so
  // that N = 4294967295 does not wrap.
  const std::uint64_t total = std::uint64_t{count} + 1;
  const std::size_t block = options_.buffered ? kBufferedBlock : 1;
  std::vector<double> in(block);
  std::vector<double> out(block);
  std::uint64_t done = 0;
  while (done < total) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, total - done));
    for (std::size_t i = 0; i < n; ++i) {
      reader.ReadDouble(in[i]);
      if (reader.LastStatus() == ReadStatus::kOk) continue;
      if (IsMissing(reader.LastStatus()) && reader.ReadError() == 0) {
        return Outcome::Failure(inputPath + ": holds " + std::to_string(done + i) +
                                " samples, but its count line says N = " + std::to_string(count) +
                                ", that is " + std::to_string(total) + " samples");
      }
      return Outcome::Failure(BadValueMessage(inputPath, reader, "sample", ""));
    }
    for (std::size_t f = 0; f < filters; ++f) {
      convolvers[f].Process(in.data(), n, kernels[f].data(), out.data());
      for (std::size_t i = 0; i < n; ++i) writers[f].WriteDouble(out[i]);
      if (writers[f].Failed()) return writeFailure(f);
    }
    done += n;
    if ((done & 0x3fff) < n) {
      if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
        return Outcome::Failure({});
      }
      if (progress != nullptr) {
        progress->Update(indices, done, total);
      }
    }
  }
  for (std::size_t f = 0; f < filters; ++f) {
    for (double value : convolvers[f].TailStart()) writers[f].WriteDouble(value);
    writers[f].Close();
    if (writers[f].Failed()) return writeFailure(f);
  }
  if (progress != nullptr) {
    progress->Update(indices, total, total);
  }
  return Outcome::Success();
}

Outcome FilterApplication::RunFilters(
    const std::array<std::string, kFilterCount>& kernelPaths,
    const std::array<std::string, kFilterCount>& outputPaths) const {
  ProgressLine progress(options_.progress);
  // One group of filter runs per thread, dealt out in turn: with two
  // threads, LowPass, HighPass and BandPass share one pass over the input,
  // LowPass2 and Notch the other.
  const std::size_t threads = std::min<std::size_t>(options_.jobs, kFilterCount);
  std::vector<std::vector<FilterJob>> groups(std::max<std::size_t>(threads, 1));
  for (int i = 0; i < kFilterCount; ++i) {
    groups[static_cast<std::size_t>(i) % groups.size()].push_back(
        FilterJob{i + 1, &kernelPaths[i], &outputPaths[i]});
  }
  std::vector<Outcome> outcomes(groups.size());
  std::atomic<bool> cancelled{false};
  auto work = [&](std::size_t g) {
    outcomes[g] = ApplyFilters(groups[g], &progress, &cancelled);
    // Every group reads the same input: once one fails, the others would
    // only repeat its error, so they stop (with an empty message).
    if (!outcomes[g].ok) cancelled.store(true);
  };
  if (groups.size() == 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    for (std::size_t g = 0; g < groups.size(); ++g) pool.emplace_back(work, g);
    for (std::thread& thread : pool) thread.join();
  }
  progress.Finish();
  for (const Outcome& outcome : outcomes) {
    if (!outcome.ok && !outcome.message.empty()) return outcome;
  }
  return Outcome::Success();
}

Outcome FilterApplication::Run() {
  if (Outcome o = CheckFolders(); !o.ok) return o;
  if (Outcome o = LoadParameters(); !o.ok) return o;
  if (Outcome o = CheckBand(); !o.ok) return o;
  std::uint32_t count = 0;
  if (Outcome o = ReadSampleCount(count); !o.ok) return o;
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
  if (Outcome o = RunFilters(kernelTemps, outputTemps); !o.ok) return finalNames(o.message);

  std::string failedPath;
  if (!staged.CommitAll(failedPath)) {
    return Outcome::Failure(failedPath + ": cannot replace: " + std::strerror(errno));
  }
  return Outcome::Success();
}

}  // namespace brindlevar
