/*
 * Writes a designed kernel into an output that is already prepared, either as plain text or as a
 * one-channel signal. The text route uses the value writer directly; the other formats go through
 * a signal writer on a descriptor that is opened and closed here. Neither route commits the
 * output, which is left to the caller after success.
 */
#include "kernel_writing.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "commands/kernel_format.h"
#include "signalio/signal_writer.h"
#include "textio/file_failure.h"
#include "textio/text_value_writer.h"

namespace brindlevar {
namespace {

// The kernel as the tool's own text, with the digits and line ends asked for.
Outcome WriteKernelText(const KernelWriting& how, const SingleOutput& output,
                        const std::vector<double>& kernel) {
  TextValueWriter writer;
  if (output.IsStream()) {
    writer.OpenDescriptor(output.StreamDescriptor());
  } else if (const auto identity = output.Identity()) {
    // Without an identity the writer stays unopened, and the check below turns that into a failure
    // to create.
    writer.Open(output.TempPath().c_str(), *identity);
  }
  if (!writer.IsOpen()) {
    return Outcome::Failure(
        FileFailure(output.Name(), FileOperation::kCreate, writer.ErrorNumber()));
  }
  writer.SetBuffered(true);
  writer.SetSignificantDigits(how.digits);
  writer.SetLineFeedOnly(how.lineFeedOnly);
  for (const double coefficient : kernel) writer.WriteDouble(coefficient);
  // Closed before Failed() is asked, because buffered text may meet its write error only when it
  // is flushed.
  writer.Close();
  if (writer.Failed()) {
    return Outcome::Failure(
        FileFailure(output.Name(), FileOperation::kWrite, writer.ErrorNumber()));
  }
  return Outcome::Success();
}

// The kernel as a one-channel signal of the format.
Outcome WriteKernelSignal(const KernelWriting& how, SingleOutput& output,
                          const std::vector<double>& kernel) {
  int fd = -1;
  if (Outcome o = output.OpenForWriting(NeedsSeekableOutput(how.format), fd); !o.ok) return o;
  OutputRequest request;
  request.fd = fd;
  request.name = output.Name();
  request.format = how.format;
  request.type = KernelSampleType(how.format);
  request.rate = how.rate;
  // The frame count is known in advance, one frame for each tap.
  request.frames = kernel.size();
  request.digits = how.digits;
  request.lineFeedOnly = how.lineFeedOnly;
  std::unique_ptr<SignalWriter> writer;
  Outcome outcome = OpenSignalWriter(request, writer);
  if (outcome.ok) {
    SignalBlock block;
    block.values = kernel;
    // Places count from 1, so the first tap has place 1.
    for (std::size_t k = 0; k < kernel.size(); ++k) block.places.push_back(k + 1);
    outcome = writer->Write(block);
    if (outcome.ok) outcome = writer->Finish();
  }
  // The writer goes before its descriptor is closed, so it cannot touch a closed one. The close
  // runs even after a failure, and its own error is reported only if nothing failed earlier, which
  // keeps the first cause.
  writer.reset();
  if (close(fd) != 0 && outcome.ok) {
    outcome = Outcome::Failure(FileFailure(output.Name(), FileOperation::kWrite, errno));
  }
  return outcome;
}

}  // namespace

Outcome CheckKernelRate(const KernelWriting& how) {
  // Only audio formats are held to this; for the others a rate of 0 means none.
  if (IsAudio(how.format) && how.rate <= 0.0) {
    return Outcome::UsageFailure(std::string("a ") + FormatName(how.format) +
                                 " kernel needs --rate HZ: audio files carry a sampling rate");
  }
  return Outcome::Success();
}

Outcome WriteKernel(const KernelWriting& how, SingleOutput& output,
                    const std::vector<double>& kernel) {
  return how.format == SignalFormat::kText ? WriteKernelText(how, output, kernel)
                                           : WriteKernelSignal(how, output, kernel);
}

}  // namespace brindlevar
