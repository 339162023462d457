#include "convolution/stream_convolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "rescaled_sum.h"

namespace brindlevar {
namespace {

// Two doubles, one SSE2 register. Each lane is an ordinary IEEE double
// multiply or add, so lanes round exactly like the scalar code.
typedef double Pair __attribute__((vector_size(16)));

// Outputs accumulated together by Process: 8 registers of sums, enough
// independent add chains to hide the adder latency, with registers left for
// the loaded samples and the coefficient.
constexpr std::size_t kBlock = 16;
// The same with AVX registers of four doubles: twice the outputs per block
// keeps eight independent add chains.
constexpr std::size_t kWideBlock = 32;
// And with AVX-512 registers of eight doubles.
constexpr std::size_t kWidestBlock = 64;
// Zeros on both sides of a chunk of input, so a block near a chunk edge can
// read samples it does not own; see AllFinite for why that is exact.
constexpr std::size_t kPad = kWidestBlock;
// The store holds at least this many slots beyond the ring, so the pending
// sums are moved back to the front at most once every that many samples.
constexpr std::size_t kMinSlack = 4096;
// A chunk shorter than this costs more as blocks (each output block walks
// its whole kernel range) than as plain pushes.
constexpr std::size_t kMinBlockedRun = 4 * kBlock;

// One push: every slot gets exactly one add, so the slots may be updated
// in any order, and the loop is vectorized across slots.
void AddProducts(double* __restrict slots, double sample, const double* __restrict kernel,
                 std::size_t taps) {
  for (std::size_t k = 0; k < taps; ++k) slots[k] += sample * kernel[k];
}

// Process pads each chunk of input with 0.0 and lets a block add products
// with that padding where a push would add nothing. Adding h·0.0 = ±0.0 to a
// sum leaves it unchanged, because a sum that starts at +0.0 can never become
// -0.0 (x + y rounds to -0.0 only when both are -0.0). That holds for every
// finite h; an infinite or NaN coefficient would turn the padding into NaN,
// so such kernels take the push path instead.
bool AllFinite(const double* kernel, std::size_t taps) {
  for (std::size_t k = 0; k < taps; ++k) {
    if (!std::isfinite(kernel[k])) return false;
  }
  return true;
}

// Whether some value is inf or nan, that is has an exponent field of all
// ones: adding one to that field carries into the sign bit only then. Plain
// integer and, add and or, which GCC vectorizes with SSE2, so the check
// costs little next to the sums it checks.
bool AnyNonFinite(const double* values, std::size_t count) {
  constexpr std::uint64_t kExponent = 0x7ff0'0000'0000'0000;
  constexpr std::uint64_t kExponentOne = 0x0010'0000'0000'0000;
  std::uint64_t carries = 0;
  for (std::size_t i = 0; i < count; ++i) {
    carries |= (std::bit_cast<std::uint64_t>(values[i]) & kExponent) + kExponentOne;
  }
  return (carries >> 63) != 0;
}

// These helpers are always inlined into a caller compiled for the vector's
// registers, so no AVX value ever crosses a call: GCC's note that returning
// one would change the calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <typename Vector>
__attribute__((always_inline)) inline Vector LoadVector(const double* p) {
  Vector v;
  __builtin_memcpy(&v, p, sizeof v);  // unaligned load
  return v;
}

template <typename Vector>
__attribute__((always_inline)) inline void StoreVector(double* p, Vector v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Adds to the sums sums[0 .. 8 lanes) the products kernel[k]·x[j - k], k from
// kHi down to kLo: for each sum, the oldest sample first, as a run of pushes
// would add them. Inlined into each caller, so that it is compiled for that
// caller's registers.
template <typename Vector>
__attribute__((always_inline)) inline void AccumulateEightVectors(double* sums, const double* x,
                                                                  const double* kernel,
                                                                  std::size_t kLo,
                                                                  std::size_t kHi) {
  constexpr std::size_t n = sizeof(Vector) / sizeof(double);
  // Named registers, not an array: GCC keeps an array of vectors in memory.
  Vector a0 = LoadVector<Vector>(sums + 0 * n), a1 = LoadVector<Vector>(sums + 1 * n),
         a2 = LoadVector<Vector>(sums + 2 * n), a3 = LoadVector<Vector>(sums + 3 * n),
         a4 = LoadVector<Vector>(sums + 4 * n), a5 = LoadVector<Vector>(sums + 5 * n),
         a6 = LoadVector<Vector>(sums + 6 * n), a7 = LoadVector<Vector>(sums + 7 * n);
  for (std::size_t k = kHi + 1; k-- > kLo;) {
    Vector h;
    for (std::size_t lane = 0; lane < n; ++lane) h[lane] = kernel[k];
    const double* s = x - k;
    // Hides that s moves by one sample per step; otherwise GCC carries
    // loaded vectors over two steps and spills them, which costs more than
    // loading again.
    asm("" : "+r"(s));
    a0 += h * LoadVector<Vector>(s + 0 * n);
    a1 += h * LoadVector<Vector>(s + 1 * n);
    a2 += h * LoadVector<Vector>(s + 2 * n);
    a3 += h * LoadVector<Vector>(s + 3 * n);
    a4 += h * LoadVector<Vector>(s + 4 * n);
    a5 += h * LoadVector<Vector>(s + 5 * n);
    a6 += h * LoadVector<Vector>(s + 6 * n);
    a7 += h * LoadVector<Vector>(s + 7 * n);
  }
  StoreVector(sums + 0 * n, a0);
  StoreVector(sums + 1 * n, a1);
  StoreVector(sums + 2 * n, a2);
  StoreVector(sums + 3 * n, a3);
  StoreVector(sums + 4 * n, a4);
  StoreVector(sums + 5 * n, a5);
  StoreVector(sums + 6 * n, a6);
  StoreVector(sums + 7 * n, a7);
}
#pragma GCC diagnostic pop

void AccumulateBlock(double* sums, const double* x, const double* kernel, std::size_t kLo,
                     std::size_t kHi) {
  static_assert(kBlock == 8 * sizeof(Pair) / sizeof(double));
  AccumulateEightVectors<Pair>(sums, x, kernel, kLo, kHi);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define BRINDLEVAR_WIDE_VECTORS 1
// Four doubles, one AVX register, and eight, one AVX-512 register. Only plain
// multiplies and adds, as in the SSE2 code (the build never contracts them
// into fused multiply-adds, which AVX-512F has): every lane rounds exactly as
// SSE2 does, so the wider paths give the same bits and are chosen at run
// time by the processor.
typedef double Quad __attribute__((vector_size(32)));
typedef double Octet __attribute__((vector_size(64)));

__attribute__((target("avx"))) void AccumulateWideBlock(double* sums, const double* x,
                                                        const double* kernel, std::size_t kLo,
                                                        std::size_t kHi) {
  static_assert(kWideBlock == 8 * sizeof(Quad) / sizeof(double));
  AccumulateEightVectors<Quad>(sums, x, kernel, kLo, kHi);
}

// The same sums as AccumulateEightVectors, in the same order. A sample
// vector that is not on a 64-byte line boundary spans two cache lines, and
// seven in eight of them do; loading eight such vectors per tap leaves the
// adds waiting for the loads. Instead each step loads one vector and slides
// the other seven on by one sample, each from its two neighbours.
__attribute__((target("avx512f"))) void AccumulateWidestBlock(double* sums, const double* x,
                                                              const double* kernel, std::size_t kLo,
                                                              std::size_t kHi) {
  static_assert(kWidestBlock == 8 * sizeof(Octet) / sizeof(double));
  typedef long long Lanes __attribute__((vector_size(64)));
  constexpr Lanes kNext = {1, 2, 3, 4, 5, 6, 7, 8};  // of the 16 lanes of two vectors
  const double* s = x - kHi;
  Octet x0 = LoadVector<Octet>(s + 0), x1 = LoadVector<Octet>(s + 8),
        x2 = LoadVector<Octet>(s + 16), x3 = LoadVector<Octet>(s + 24),
        x4 = LoadVector<Octet>(s + 32), x5 = LoadVector<Octet>(s + 40),
        x6 = LoadVector<Octet>(s + 48), x7 = LoadVector<Octet>(s + 56);
  Octet a0 = LoadVector<Octet>(sums + 0), a1 = LoadVector<Octet>(sums + 8),
        a2 = LoadVector<Octet>(sums + 16), a3 = LoadVector<Octet>(sums + 24),
        a4 = LoadVector<Octet>(sums + 32), a5 = LoadVector<Octet>(sums + 40),
        a6 = LoadVector<Octet>(sums + 48), a7 = LoadVector<Octet>(sums + 56);
  for (std::size_t k = kHi + 1; k-- > kLo;) {
    Octet h;
    for (std::size_t lane = 0; lane < 8; ++lane) h[lane] = kernel[k];
    a0 += h * x0;
    a1 += h * x1;
    a2 += h * x2;
    a3 += h * x3;
    a4 += h * x4;
    a5 += h * x5;
    a6 += h * x6;
    a7 += h * x7;
    ++s;
    const Octet next = LoadVector<Octet>(s + 56);
    x0 = __builtin_shuffle(x0, x1, kNext);
    x1 = __builtin_shuffle(x1, x2, kNext);
    x2 = __builtin_shuffle(x2, x3, kNext);
    x3 = __builtin_shuffle(x3, x4, kNext);
    x4 = __builtin_shuffle(x4, x5, kNext);
    x5 = __builtin_shuffle(x5, x6, kNext);
    x6 = __builtin_shuffle(x6, x7, kNext);
    x7 = next;
  }
  StoreVector(sums + 0, a0);
  StoreVector(sums + 8, a1);
  StoreVector(sums + 16, a2);
  StoreVector(sums + 24, a3);
  StoreVector(sums + 32, a4);
  StoreVector(sums + 40, a5);
  StoreVector(sums + 48, a6);
  StoreVector(sums + 56, a7);
}

bool Supported(detail::BlockVectors vectors) {
  switch (vectors) {
    case detail::BlockVectors::kAvx512:
      return __builtin_cpu_supports("avx512f");
    case detail::BlockVectors::kAvx:
      return __builtin_cpu_supports("avx");
    case detail::BlockVectors::kSse2:
      break;
  }
  return true;
}
#else
bool Supported(detail::BlockVectors vectors) { return vectors == detail::BlockVectors::kSse2; }
#endif

// The widest of `wanted` and the narrower paths that the processor runs.
detail::BlockVectors Available(detail::BlockVectors wanted) {
  if (wanted == detail::BlockVectors::kAvx512 && !Supported(wanted)) {
    wanted = detail::BlockVectors::kAvx;
  }
  if (wanted == detail::BlockVectors::kAvx && !Supported(wanted)) {
    wanted = detail::BlockVectors::kSse2;
  }
  return wanted;
}

detail::BlockVectors blockVectors = Available(detail::BlockVectors::kAvx512);

}  // namespace

namespace detail {
BlockVectors SetBlockVectors(BlockVectors vectors) {
  const BlockVectors previous = blockVectors;
  blockVectors = Available(vectors);
  return previous;
}

BlockVectors UsedBlockVectors() { return blockVectors; }
}  // namespace detail

StreamConvolver::StreamConvolver() { Reset(0); }

StreamConvolver::~StreamConvolver() = default;

bool StreamConvolver::Reset(std::uint32_t length) {
  if (length > kMaxLength) return false;
  const std::size_t ring = std::size_t{length} + 1;
  const std::size_t slack = std::max(kMinSlack, ring);
  const std::size_t capacity = ring + slack;
  std::vector<double> store;
  std::vector<double> samples;
  std::vector<double> scratch;
  try {
    // The guard past capacity takes the zero sums of a block that runs over
    // the last output of a chunk.
    store.assign(capacity + kWidestBlock, 0.0);
    // A slot takes a sample only while it is below capacity - length (after
    // that the sums move to the front), but the last pending sum, slot
    // capacity - 2 at most, reads M samples past its own, all 0.0.
    samples.assign(capacity + length, 0.0);
    // The longest chunk is capacity - length samples.
    scratch.assign(kPad + (capacity - length) + kPad, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  store_.swap(store);
  samples_.swap(samples);
  scratch_.swap(scratch);
  capacity_ = capacity;
  length_ = length;
  readIndex_ = 0;
  pending_ = false;
  kernel_ = nullptr;
  return true;
}

bool StreamConvolver::PushSample(double sample, const double* kernel) {
  if (pending_) return false;
  AddProducts(store_.data() + readIndex_, sample, kernel, std::size_t{length_} + 1);
  samples_[readIndex_ + length_] = sample;
  kernel_ = kernel;
  pending_ = true;
  return true;
}

double StreamConvolver::PopSample() {
  pending_ = false;
  double value = store_[readIndex_];
  if (!std::isfinite(value)) [[unlikely]]
    value = Checked(readIndex_, kernel_);
  ++readIndex_;
  if (readIndex_ + length_ >= capacity_) Compact();
  return value;
}

std::span<const double> StreamConvolver::TailStart() {
  double* pending = store_.data() + readIndex_;
  // Written back: a later push continues from the sum as the ideal run
  // would have it, and an output still not finite is summed again at its pop.
  if (AnyNonFinite(pending, length_)) {
    for (std::size_t i = 0; i < length_; ++i) pending[i] = Checked(readIndex_ + i, kernel_);
  }
  return {pending, length_};
}

std::uint32_t StreamConvolver::Length() const { return length_; }

// Out of line and cold, so that PopSample stays small enough to be inlined
// into Process's push loop.
__attribute__((cold, noinline)) double StreamConvolver::Checked(std::size_t slot,
                                                                const double* kernel) const {
  const double value = store_[slot];
  // No kernel yet means no sample yet: every slot is 0.0.
  if (std::isfinite(value) || kernel == nullptr) return value;
  return RescaledSum(samples_.data() + slot, kernel, std::size_t{length_} + 1, value);
}

void StreamConvolver::Compact() {
  double* store = store_.data();
  std::memmove(store, store + readIndex_, std::size_t{length_} * sizeof(double));
  // Slots from readIndex_ + length_ on are zero already.
  std::fill(store + length_, store + readIndex_ + length_, 0.0);
  // The M samples before the new first slot become the history, and the
  // slots after it have no sample yet.
  double* samples = samples_.data();
  std::memmove(samples, samples + readIndex_, std::size_t{length_} * sizeof(double));
  std::fill(samples + length_, samples + readIndex_ + length_, 0.0);
  readIndex_ = 0;
}

void StreamConvolver::Process(const double* in, std::size_t count, const double* kernel,
                              double* out) {
  if (count == 0) return;
  if (pending_) {
    // in[0] meets a pending push and is refused; its pop returns that push's output.
    out[0] = PopSample();
    ++in;
    ++out;
    --count;
    if (count == 0) return;
  }
  kernel_ = kernel;
  if (count >= kMinBlockedRun && AllFinite(kernel, std::size_t{length_} + 1)) {
    while (count >= kMinBlockedRun) {
      std::size_t room = capacity_ - length_ - readIndex_;
      // Moving M sums costs little next to filtering a chunk, so make the
      // chunk as long as the store allows.
      if (room < count && readIndex_ > 0) {
        Compact();
        room = capacity_ - length_;
      }
      const std::size_t n = std::min(count, room);
      ProcessChunk(in, n, kernel, out);
      in += n;
      out += n;
      count -= n;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    PushSample(in[i], kernel);
    out[i] = PopSample();
  }
}

void StreamConvolver::ProcessChunk(const double* in, std::size_t count, const double* kernel,
                                   double* out) {
  const std::size_t length = length_;
  // x[-kPad .. count + kPad): the chunk between zeros. The left pad is never
  // written after Reset.
  double* x = scratch_.data() + kPad;
  std::memcpy(x, in, count * sizeof(double));
  std::fill(x + count, x + count + kPad, 0.0);
  std::memcpy(samples_.data() + readIndex_ + length, x, count * sizeof(double));

  // Output p of the chunk (slot readIndex_ + p) takes the products
  // kernel[k]·x[p - k] with 0 <= p - k < count and k <= length; the sums
  // already in the slots hold the products of earlier samples, which come
  // first in each output's order.
  double* sums = store_.data() + readIndex_;
  const std::size_t outputs = count + length;
#ifdef BRINDLEVAR_WIDE_VECTORS
  if (blockVectors == detail::BlockVectors::kAvx512) {
    for (std::size_t p = 0; p < outputs; p += kWidestBlock) {
      const std::size_t kHi = std::min<std::size_t>(length, p + kWidestBlock - 1);
      const std::size_t kLo = p >= count ? p - count + 1 : 0;
      AccumulateWidestBlock(sums + p, x + p, kernel, kLo, kHi);
    }
  } else if (blockVectors == detail::BlockVectors::kAvx) {
    for (std::size_t p = 0; p < outputs; p += kWideBlock) {
      const std::size_t kHi = std::min<std::size_t>(length, p + kWideBlock - 1);
      const std::size_t kLo = p >= count ? p - count + 1 : 0;
      AccumulateWideBlock(sums + p, x + p, kernel, kLo, kHi);
    }
  } else
#endif
  {
    for (std::size_t p = 0; p < outputs; p += kBlock) {
      const std::size_t kHi = std::min<std::size_t>(length, p + kBlock - 1);
      const std::size_t kLo = p >= count ? p - count + 1 : 0;
      AccumulateBlock(sums + p, x + p, kernel, kLo, kHi);
    }
  }
  std::memcpy(out, sums, count * sizeof(double));
  if (AnyNonFinite(out, count)) [[unlikely]] {
    for (std::size_t i = 0; i < count; ++i) out[i] = Checked(readIndex_ + i, kernel);
  }
  readIndex_ += count;
  if (readIndex_ + length_ >= capacity_) Compact();
}

}  // namespace brindlevar
