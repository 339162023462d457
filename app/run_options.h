// What one run of the tool does, as chosen on the command line.
#ifndef BRINDLEVAR_APP_RUN_OPTIONS_H
#define BRINDLEVAR_APP_RUN_OPTIONS_H

#include <cstdint>
#include <string>

namespace brindlevar {

// The largest kernel length M accepted. The design and the convolution
// stream and size their storage from M, so this bounds run time, not memory
// safety: 65535 taps over a long wave is already minutes of work.
inline constexpr std::uint32_t kMaxKernelLength = 65535;

// The data folder used when none is given; on Linux a relative path.
inline constexpr const char* kDefaultDataDir = "C:/Brindlevar/";
// Raw low-pass coefficients, left in the working directory after a run.
inline constexpr const char* kScratchFileName = "TempFile.txt";

struct RunOptions {
  std::string dataDir = kDefaultDataDir;  // holds inputs/, kernels/ and outputs/
  std::string scratchPath = kScratchFileName;
  bool lineFlush = false;  // hand every output line to the system as soon as it is known
  unsigned jobs = 0;       // threads for the filter runs; 0: one per processor, at most five
  bool plot = false;       // write the frequency-response plot
  std::string plotPath;    // empty: outputs/responses.svg in the data folder
  bool progress = true;    // progress line on stderr when it is a terminal and the run is long
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_APP_RUN_OPTIONS_H
