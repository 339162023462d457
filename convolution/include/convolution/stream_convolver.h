// Sample-at-a-time FIR convolution over a ring of partial sums.
//
// After Reset(M), pushing x[0], x[1], ... with a kernel h[0..M], each push
// followed by one pop, makes the n-th pop return
//   y[n] = h[M]·x[n-M] + ... + h[1]·x[n-1] + h[0]·x[n]
// (samples before x[0] count as absent), summed from 0.0 in the order the
// samples arrived: the oldest product first. After the last sample, the M
// partial sums still pending are the tail y[N+1] ... y[N+M]: together with
// the popped values they are the full linear convolution of x with h.
//
// No false overflow. A running sum may pass the largest double although the
// output does not (a low-pass's main lobe overshoots before its side lobes
// take some back). An output that comes out as inf or nan while its samples
// and coefficients are all finite is summed again in the same order with
// its products scaled by a power of two, then scaled back, so it is inf
// only when the sum itself does not fit. Outputs that come out finite are
// never touched. The object therefore keeps the last M samples beside the
// ring.
//
// Each object owns its ring, so convolvers never disturb one another and
// may run on different threads.
#ifndef BRINDLEVAR_CONVOLUTION_STREAM_CONVOLVER_H
#define BRINDLEVAR_CONVOLUTION_STREAM_CONVOLVER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brindlevar {

class StreamConvolver {
 public:
  // Largest kernel length Reset accepts. Storage grows with M (about 48·M
  // bytes for long kernels), so the cap keeps a corrupt length from asking
  // for gigabytes.
  static constexpr std::uint32_t kMaxLength = (1u << 20) - 1;

  // Starts as if Reset(0) had been called.
  StreamConvolver();
  virtual ~StreamConvolver();

  // Sets the kernel length M (the kernel has M+1 coefficients) and empties
  // the ring. Storage is sized here, once; pushes and pops never allocate.
  // Returns false, changing nothing, for M above kMaxLength or when the
  // storage cannot be allocated.
  bool Reset(std::uint32_t length);
  // Adds the sample's products with kernel[0..M] to the ring. Returns false,
  // changing nothing, while the previous push's output has not been popped.
  // The kernel of the latest push or Process must stay valid until the
  // outputs it reaches are popped: an overflowed output is summed again
  // from it.
  bool PushSample(double sample, const double* kernel);
  // The next output; 0.0 when nothing was pushed into its slot.
  double PopSample();
  // The M pending partial sums, oldest output first, each of the samples
  // passed so far (an overflowed one summed again, as for a pop). Valid
  // until the next Reset, push, pop or Process. Between a push and its pop
  // the first element is the output that pop will return.
  std::span<const double> TailStart();

  // Block form of push-then-pop: out[i] is what PopSample would return after
  // pushing in[i]. Same values, bit for bit, as the one-sample form. If a
  // push is pending on entry, in[0] is refused like any second push and
  // out[0] is the pending output. out may be the same array as in (but no
  // other overlap). Never allocates.
  void Process(const double* in, std::size_t count, const double* kernel, double* out);

  std::uint32_t Length() const;

 private:
  // Moves the pending sums to the front of the store.
  void Compact();
  // Adds in[0..count) into the ring as count push-pop pairs and writes the
  // popped values; count must fit before the end of the store.
  void ProcessChunk(const double* in, std::size_t count, const double* kernel, double* out);
  // The value of store slot `slot` summed again from its samples when it is
  // not finite (see RescaledSum in the source); otherwise the slot as it is.
  double Checked(std::size_t slot, const double* kernel) const;

  // The ring is a sliding window over a linear store: slots
  // store_[readIndex_ .. readIndex_+M] are the outputs to come, oldest
  // first, and every slot from readIndex_+M+1 (from readIndex_+M while no
  // push is pending) to the end of the store holds 0.0. When the window
  // reaches capacity_ its M pending sums are moved back to the front.
  //
  // samples_[s + M] is the sample pushed into slot s, so the M+1 samples of
  // the output in slot s are samples_[s .. s+M], oldest first. Slots before
  // the first sample, slots popped without a push and slots not reached yet
  // hold 0.0, whose products add nothing to a sum (see AllFinite).
  std::uint32_t length_ = 0;
  bool pending_ = false;
  std::size_t capacity_ = 0;
  std::vector<double> store_;    // capacity_ slots plus a zero guard for block writes
  std::vector<double> samples_;  // capacity_ + M values: M of history, then one per slot
  std::size_t readIndex_ = 0;
  std::vector<double> scratch_;     // one chunk of input between zero pads, for Process
  const double* kernel_ = nullptr;  // of the latest push or Process
};

namespace detail {
// The registers Process sums its blocks in. Every path gives the same bits;
// the widest the processor has is the default.
enum class BlockVectors { kSse2, kAvx, kAvx512 };
// Chooses a path, or the widest narrower one where the processor lacks it.
// Returns the previous choice. For tests that cover every path on one machine.
BlockVectors SetBlockVectors(BlockVectors vectors);
// The path in use, after any fallback.
BlockVectors UsedBlockVectors();
}  // namespace detail

}  // namespace brindlevar

#endif  // BRINDLEVAR_CONVOLUTION_STREAM_CONVOLVER_H
