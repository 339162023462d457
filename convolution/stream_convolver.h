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
  StreamConvolver();
  virtual ~StreamConvolver();

  // Sets the kernel length M (the kernel has M+1 coefficients) and empties
  // the ring. Storage is sized here, once; pushes and pops never allocate.
  bool Reset(std::uint32_t length);
  // Adds the sample's products with kernel[0..M] to the ring. Returns false,
  // changing nothing, while the previous push's output has not been popped.
  bool PushSample(double sample, const double* kernel);
  // The next output; 0.0 when nothing was pushed into its slot.
  double PopSample();
  // The M pending partial sums, oldest output first. Valid until the next
  // Reset, push or pop.
  std::span<const double> TailStart() const;

  // Block form of push-then-pop: out[i] is what PopSample would return after
  // pushing in[i]. Same values, bit for bit, as the one-sample form.
  void Process(const double* in, std::size_t count, const double* kernel, double* out);

  std::uint32_t Length() const;

 private:
  // implementation detail left to stream_convolver.cpp
  std::uint32_t length_ = 0;
  bool pending_ = false;
  std::vector<double> store_;
  std::size_t readIndex_ = 0;
  std::vector<double> tail_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_CONVOLUTION_STREAM_CONVOLVER_H
