// Arrays of doubles for the transforms.
#ifndef BRINDLEVAR_CONVOLUTION_ALIGNED_DOUBLES_H
#define BRINDLEVAR_CONVOLUTION_ALIGNED_DOUBLES_H

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace brindlevar {

// Cache-line aligned, and laid on huge pages from 2 MiB on (see the .cpp);
// nullptr when the memory is not there.
double* AllocateDoubles(std::size_t count);

struct FreeDoubles {
  void operator()(double* p) const { std::free(p); }
};
using DoubleArray = std::unique_ptr<double[], FreeDoubles>;

}  // namespace brindlevar

#endif  // BRINDLEVAR_CONVOLUTION_ALIGNED_DOUBLES_H
