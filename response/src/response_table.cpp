/*
 * Formats frequency responses as CSV text. The header and the rows come from separate calls, so
 * the rows of several kernels can follow one another in one string; the caller puts the header in
 * first.
 */
#include "response/response_table.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace brindlevar {

namespace {

// Shortest round trip: std::to_chars without a precision, which depends on
// no locale.
void AppendNumber(std::string& out, double value) {
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
  // the conversion fits and its error code is not tested.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

}  // namespace

std::string ResponseTableHeader() {
  return "kernel,frequency,magnitude_db,phase_rad,group_delay_samples\n";
}

void AppendResponseTableRows(std::string& out, std::string_view kernel, const ResponseTable& table,
                             std::optional<double> sampleRate) {
  const std::string name = CsvField(kernel);
  // The shortest column sets the row count, so columns of unequal length are never indexed past
  // their end.
  const std::size_t rows = std::min({table.frequency.size(), table.magnitudeDb.size(),
                                     table.phaseRad.size(), table.groupDelaySamples.size()});
  for (std::size_t i = 0; i < rows; ++i) {
    out += name;
    out += ',';
    // With a sampling rate, frequencies are scaled by it: 0.25 at 8000 becomes 2000.
    AppendNumber(out, sampleRate ? table.frequency[i] * *sampleRate : table.frequency[i]);
    out += ',';
    AppendNumber(out, table.magnitudeDb[i]);
    out += ',';
    AppendNumber(out, table.phaseRad[i]);
    out += ',';
    AppendNumber(out, table.groupDelaySamples[i]);
    out += '\n';
  }
}

std::string CsvField(std::string_view text) {
  // A field with none of these characters goes out bare; otherwise a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

}  // namespace brindlevar
