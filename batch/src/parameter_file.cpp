// The parameter file: reading it into the designer's record, the checks
// that stop a run, and the concerns that only warn.
#include <array>
#include <cmath>

#include "batch/filter_application.h"
#include "report/message_text.h"
#include "report/read_messages.h"
#include "stream/convolution_method.h"

namespace brindlevar {

Outcome FilterApplication::LoadParameters() {
  const std::string& path = paths_.parameterFile;
  KernelParameters& parameters = gKernelDesigner.Parameters();
  TextValueReader reader;
  reader.Open(path.c_str());
  if (!reader.IsOpen()) return Outcome::Failure(OpenFailureMessage(path, reader));
  reader.ReadLineAsUnsigned(parameters.length);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(ReadFailureMessage(path, reader, "kernel length", "M on line 1"));
  }
  if (parameters.length == 0 || parameters.length > kMaxKernelLength) {
    return Outcome::Failure(path + ": line 1: kernel length " + std::to_string(parameters.length) +
                            " out of range 1.." + std::to_string(kMaxKernelLength));
  }
  reader.ReadDouble(parameters.centerFrequency);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(ReadFailureMessage(path, reader, "centre frequency", "after line 1"));
  }
  reader.ReadDouble(parameters.halfWidth);
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(
        ReadFailureMessage(path, reader, "half width", "after the centre frequency"));
  }
  // The fourth and fifth values are stored but never used, so a file may
  // stop before them; when present they must still be well formed.
  reader.ReadDouble(parameters.extraValue);
  if (IsMissing(reader.LastStatus())) return Outcome::Success();
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(ReadFailureMessage(path, reader, "fourth value", ""));
  }
  parameters.extraFlag = reader.ReadBool();
  if (IsMissing(reader.LastStatus())) return Outcome::Success();
  if (reader.LastStatus() != ReadStatus::kOk) {
    return Outcome::Failure(ReadFailureMessage(path, reader, "flag", ""));
  }
  return Outcome::Success();
}

namespace {

// The band's two cutoffs, each with the name messages give it.
struct NamedCutoff {
  const char* name;
  double value;
};
std::array<NamedCutoff, 2> NamedCutoffs(const KernelParameters& parameters) {
  const Band band = BandOf(parameters);
  return {{{"centre - half width", band.lower}, {"centre + half width", band.upper}}};
}

}  // namespace

Outcome FilterApplication::CheckBand() const {
  const KernelParameters& parameters = gKernelDesigner.Parameters();
  for (const NamedCutoff& cutoff : NamedCutoffs(parameters)) {
    if (cutoff.value == 0.0 || !std::isfinite(cutoff.value)) {
      return Outcome::Failure(
          paths_.parameterFile + ": band " + FormatForMessage(parameters.centerFrequency) +
          " +/- " + FormatForMessage(parameters.halfWidth) + " gives the cutoff " + cutoff.name +
          " = " + FormatForMessage(cutoff.value) + "; a cutoff must be non-zero and finite");
    }
  }
  return Outcome::Success();
}

// The run designs what the file asks for, but a value that is probably a
// mistake is worth a line: a band typed in Hz gives empty kernels without
// any other sign.
void FilterApplication::CollectWarnings() {
  const KernelParameters& parameters = gKernelDesigner.Parameters();
  const std::string& file = paths_.parameterFile;
  for (const NamedCutoff& cutoff : NamedCutoffs(parameters)) {
    if (!(cutoff.value > 0.0 && cutoff.value < 0.5)) {
      warnings_.push_back(file + ": the cutoff " + cutoff.name + " = " +
                          FormatForMessage(cutoff.value) +
                          " is not between 0 and 0.5 cycles per sample (frequencies in Hz must "
                          "be divided by the sampling rate)");
    }
  }
  if (!(parameters.halfWidth > 0.0)) {
    warnings_.push_back(file + ": half width " + FormatForMessage(parameters.halfWidth) +
                        " is not positive: the band-pass kernel passes nothing");
  }
  if (parameters.length % 2 != 0) {
    warnings_.push_back(file + ": kernel length " + std::to_string(parameters.length) +
                        " is odd: the kernels are not symmetric (no linear phase)");
  }
}

}  // namespace brindlevar
