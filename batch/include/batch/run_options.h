// What one run of the tool does, as chosen on the command line.
#ifndef BRINDLEVAR_BATCH_RUN_OPTIONS_H
#define BRINDLEVAR_BATCH_RUN_OPTIONS_H

#include <cstdint>
#include <string>

#include "batch/data_layout.h"
#include "design/window.h"
#include "stream/convolution_method.h"

namespace brindlevar {

struct RunOptions {
  std::string dataDir = DataLayout::kDefaultDataDir;  // holds inputs/, kernels/ and outputs/
  std::string scratchPath = DataLayout::kScratchFile;
  bool lineFlush = false;  // hand every output line to the system as soon as it is known
  unsigned jobs = 0;       // threads for the filter runs; 0: one per processor, at most five
  bool plot = false;       // write the frequency-response plot
  std::string plotPath;    // empty: outputs/responses.svg in the data folder
  bool progress = true;    // progress line on stderr when it is a terminal and the run is long
  Window window;           // of both low-pass designs
  ConvolutionMethod method = ConvolutionMethod::kAuto;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_BATCH_RUN_OPTIONS_H
