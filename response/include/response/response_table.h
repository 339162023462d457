// The response of kernels as a CSV table, for scripts and spreadsheets.
//
//   kernel,frequency,magnitude_db,phase_rad,group_delay_samples
//
// one row per kernel and frequency, kernels in the order given, frequencies
// ascending; lines end with LF. Numbers are the shortest text that reads back
// to the same double, whatever the process locale ("0.125", "-3.0102999566398116",
// "1e-05", "nan"); a kernel name is quoted, as CSV does, when it holds a
// comma, a double quote or a line end.
#ifndef BRINDLEVAR_RESPONSE_RESPONSE_TABLE_H
#define BRINDLEVAR_RESPONSE_RESPONSE_TABLE_H

#include <optional>
#include <string>
#include <string_view>

#include "response/frequency_response.h"

namespace brindlevar {

// The header line, with its line end.
std::string ResponseTableHeader();

// Appends one row per frequency of `table` to `out`. With a sample rate (Hz)
// the frequency column is in Hz, otherwise in cycles per sample.
void AppendResponseTableRows(std::string& out, std::string_view kernel, const ResponseTable& table,
                             std::optional<double> sampleRate);

// A name as one CSV field: as it is, or between double quotes with each
// double quote doubled.
std::string CsvField(std::string_view text);

}  // namespace brindlevar

#endif  // BRINDLEVAR_RESPONSE_RESPONSE_TABLE_H
