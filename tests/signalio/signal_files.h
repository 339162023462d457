// Whole signals written and read through the tool's writers and readers,
// for the tests of each format.
#ifndef BRINDLEVAR_TESTS_SIGNALIO_SIGNAL_FILES_H
#define BRINDLEVAR_TESTS_SIGNALIO_SIGNAL_FILES_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "signalio/signal_reader.h"
#include "signalio/signal_writer.h"

namespace brindlevar::testing {

// Writes `values` (frames x request.channels) to `path` through the writer
// of request.format; the outcome of the first step that fails.
inline Outcome WriteSignal(const std::string& path, OutputRequest request,
                           const std::vector<double>& values, std::uint64_t* clipped = nullptr,
                           const std::vector<std::string>& fields = {}) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Outcome::Failure("cannot create " + path);
  request.fd = fd;
  if (request.name.empty()) request.name = path;
  std::unique_ptr<SignalWriter> writer;
  Outcome outcome = OpenSignalWriter(request, writer);
  if (outcome.ok) {
    SignalBlock block;
    block.channels = request.channels;
    block.values = values;
    block.fields = fields;
    for (std::size_t f = 0; f < values.size() / request.channels; ++f)
      block.places.push_back(f + 1);
    outcome = writer->Write(block);
    if (outcome.ok) outcome = writer->Finish();
    if (clipped != nullptr) *clipped = writer->Clipped();
  }
  close(fd);
  return outcome;
}

struct ReadSignal {
  Outcome outcome;
  SignalInfo info;
  std::vector<double> values;
  std::vector<std::uint64_t> places;
  std::vector<std::string> fields;
};

// Reads the whole signal at `path` in blocks of `blockFrames`.
inline ReadSignal ReadWholeSignal(const InputRequest& request, std::size_t blockFrames = 3,
                                  std::optional<std::size_t> numbersOnlyIn = std::nullopt) {
  ReadSignal result;
  std::unique_ptr<SignalReader> reader;
  result.outcome = OpenSignalReader(request, reader);
  if (!result.outcome.ok) return result;
  result.info = reader->Info();
  if (numbersOnlyIn) reader->NumbersOnlyIn(*numbersOnlyIn);
  SignalBlock block;
  for (;;) {
    result.outcome = reader->Read(block, blockFrames);
    if (!result.outcome.ok || block.Frames() == 0) break;
    result.values.insert(result.values.end(), block.values.begin(), block.values.end());
    result.places.insert(result.places.end(), block.places.begin(), block.places.end());
    result.fields.insert(result.fields.end(), block.fields.begin(), block.fields.end());
  }
  return result;
}

// Reading the file must fail with one message that starts with the file's
// name and says `message`.
inline void ExpectReadFails(const InputRequest& request, const std::string& message) {
  const ReadSignal read = ReadWholeSignal(request);
  EXPECT_FALSE(read.outcome.ok);
  EXPECT_EQ(read.outcome.message.rfind(request.path + ": ", 0), 0u) << read.outcome.message;
  EXPECT_NE(read.outcome.message.find(message), std::string::npos) << read.outcome.message;
}

}  // namespace brindlevar::testing

#endif  // BRINDLEVAR_TESTS_SIGNALIO_SIGNAL_FILES_H
