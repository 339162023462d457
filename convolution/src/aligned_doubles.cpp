#include "aligned_doubles.h"

#include <sys/mman.h>

namespace brindlevar {
namespace {

// Cache-line alignment: FFTW uses its vector code only on aligned arrays,
// and the same alignment on every run keeps ESTIMATE's choice of plan, and
// so the bytes, the same.
constexpr std::size_t kAlignment = 64;

// Arrays of a long kernel span megabytes, and every 4 KiB page of them
// costs a page fault when first touched: the arrays of a batch run at
// M = 262143 took a fifth of its time in faults. Arrays of 2 MiB or more are
// laid on huge-page boundaries and offered to the kernel as huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

double* AllocateDoubles(std::size_t count) {
  const std::size_t bytes = count * sizeof(double);
  const std::size_t alignment = bytes >= kHugePage ? kHugePage : kAlignment;
  void* memory = std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
  // Only the huge pages the array fills: a huge page under its last few
  // bytes would hold up to 2 MiB for them (2 MiB more for each of a batch
  // run's kernels at M = 262143).
  if (memory != nullptr && alignment == kHugePage) {
    madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  }
  return static_cast<double*>(memory);
}

}  // namespace brindlevar
