// Block FFT convolution (overlap-save) for long kernels.
//
// The same filter as StreamConvolver: after Reset(M, h[0..M]), the wave
// x[0], x[1], ..., x[N] passed to Process in pieces of any size gives
//   y[n] = h[0]·x[n] + h[1]·x[n-1] + ... + h[M]·x[n-M]   (x before 0 counts as 0)
// for n = 0 .. N, oldest first, then Finish gives the rest of the pending
// outputs and the tail y[N+1] .. y[N+M]. The cost per sample is about
// O(log M) instead of the direct O(M); the price is latency and rounding.
//
// Latency. Samples are gathered into blocks of B = BlockLength() and each
// block's B outputs come out together, when its last sample arrives. So
// Process returns how many outputs are ready, which is not the number of
// samples passed; fewer than B outputs are ever held back. Flush hands out
// the held-back outputs early (at the cost of one extra transform); Finish
// ends the wave. A caller that writes outputs as they come writes what
// Process returns, and at the end what Finish returns.
//
// Blocks. Block b holds outputs bB .. bB+B-1 whatever the sizes of the
// Process calls, so the same wave gives the same bits however it is split
// (Flush is the one exception: the outputs it hands out early come from a
// transform of the block with zeros in place of the samples still to come).
// Each block is computed from its frame, the L = M + B samples
// x[bB-M] .. x[bB+B-1]: one real FFT of length L, a product with the kernel's
// spectrum (transformed once, in Reset), one inverse FFT. Before the
// transforms the frame and the kernel are scaled by powers of two to a
// largest magnitude near 1, and the outputs scaled back, so intermediate
// values neither overflow nor sink into subnormals where the true outputs
// do not; power-of-two scaling is exact. Memory: about 4·L doubles, fixed
// by Reset, whatever the length of the wave.
//
// Partitions. A kernel longer than the partition length P is cut into
// K = ceil((M+1)/P) pieces of P taps (the last one may be shorter), each
// transformed once with L = 2P; blocks are then B = P samples and frames
// the 2P samples of the previous block and this one. The spectrum of each
// frame is kept for K blocks (the delay line): block b's spectrum is the sum
// over pieces j of piece j's spectrum times the spectrum of frame b-j, and
// one inverse FFT gives its B outputs. So block length and the transforms
// stay at 2P whatever M, and memory is about 2·(M+1+P) doubles for the
// pieces' spectra and as many for the delay line, where one frame of
// M + B samples would need 4·L >= 8·M. Each frame is scaled as above with
// its own exponent; a product of frame b-j enters the sum scaled by
// 2^(e_{b-j} - E), E the largest exponent of the frames summed: exact while
// that lands in the normal range, and a frame 2^1022 below the largest is
// left out (its part of every output is under 2^-1000·||h||_1·||x_f||_2).
//
// Accuracy. Unlike StreamConvolver, an output is not summed term by term, so
// it is not bit-for-bit the direct sum. With u = 2^-53, an FFT of length L
// computed with error ||dX||_2 <= e_F·||X||_2, where (radix-2 analysis,
// Higham, Accuracy and Stability of Numerical Algorithms, 2nd ed., 24.1)
//   e_F = log2(L)·eta / (1 - log2(L)·eta),  eta = mu + g4·(sqrt(2) + mu),
//   g4 = 4u / (1 - 4u),  mu = 4u (error of a twiddle factor),
// each output y[n] of a block with frame x_f satisfies
//   |computed y[n] - y[n]| <= (3·e_F + 4u + 1.5·g_{K-1})·||h||_1·||x_f||_2
//                             + 2^-1074,   g_k = k·u / (1 - k·u),
// where, with partitions, x_f is the (K+1)·B samples of the K frames summed
// (blocks b-K .. b); with one piece (K = 1) it is the frame of L samples and
// g_0 = 0.
// Why: a spectrum computed with relative 2-norm error e is the exact
// spectrum of a signal perturbed by d with ||d||_2 <= e·||signal||_2 (the
// DFT over sqrt(L) is unitary), and a perturbation d of the frame (or of
// the kernel) moves every circular output by at most ||d||_2 times the 2-norm
// of the other operand (Cauchy-Schwarz): e_F·||x_f||_2·||h||_2 for each
// forward transform. The pointwise complex product adds at most
// sqrt(2)·g2 < 2.83u relative to |X_k|·|H_k|, which is at most
// 2.83u·||x_f||_2·||h||_2 per output; the inverse transform adds
// e_F·||X·H||_2 / sqrt(L) <= e_F·||h||_1·||x_f||_2 (|H_k| <= ||h||_1); the
// final scaling one rounding, u·|y[n]| <= u·||h||_1·||x_f||_2; an output in
// the subnormal range one more rounding, under 2^-1074. With
// ||h||_2 <= ||h||_1 and the second-order terms inside the margin of
// mu = 4u, that is the bound for one piece. With K pieces every term above
// holds for each piece j with its frame f_j and its taps h_j, and the sums
// over j of ||h_j||_1·||f_j||_2 are at most ||h||_1·||x_f||_2; what is new is
// the sum of the K scaled products of each frequency, done one by one: it
// adds at most g_{K-1} times the sum of their magnitudes to the real and
// to the imaginary part, sqrt(2)·g_{K-1}·sum_j |X_j,k|·|H_j,k|, which gives
// sqrt(2)·g_{K-1}·(1 + 2.83u)·sum_j ||f_j||_2·||h_j||_2 <= 1.5·g_{K-1}·
// ||h||_1·||x_f||_2 per output (Cauchy-Schwarz and Parseval as before). The
// power-of-two factors lose at most 2^-1075 per product where they reach
// the subnormal range, and a frame left out less than 2^-1000 relative,
// both far inside the margin. ErrorBound computes the bound; OutputErrorBound
// finds the frame of an output. Measured errors are far below it (the
// bound adds worst cases that do not happen together).
//
// Non-finite samples never reach the transforms: they are replaced by 0.0
// there and their products added to the outputs they touch afterwards, one
// by one, as the direct sum would (h[k]·x[j] for the M+1 outputs
// n = j .. j+M). So a NaN sample makes exactly those outputs NaN, an
// infinite one makes them infinite (NaN where an opposite infinity or a zero
// coefficient meets it), and every other output of the block stays finite
// and within the bound. A wave full of them costs O(M) per such sample.
//
// Sharing. Convolvers of one input with kernels of the same length may
// share their frames' spectra (ShareInput, see shared_spectra.h): each frame
// is transformed once for all of them and one delay line serves them all.
// Convolvers of one kernel with different inputs (the channels of a signal)
// may share the kernel's transformed pieces (the Reset that takes another
// convolver). Neither changes a bit of the outputs.
//
// Threads. FFTW's planner is not thread-safe: Reset and the destructor,
// which make and free plans, take one lock shared by all objects. Process,
// Flush and Finish use only the object's own plans and arrays, so
// convolvers may run on different threads.
#ifndef BRINDLEVAR_CONVOLUTION_FFT_CONVOLVER_H
#define BRINDLEVAR_CONVOLUTION_FFT_CONVOLVER_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "convolution/shared_spectra.h"
#include "convolution/stream_convolver.h"

namespace brindlevar {

enum class FftStatus {
  kOk,
  kLengthOutOfRange,    // M above FftConvolver::kMaxLength
  kBadTransformLength,  // a transform length that is not a power of two above M
  kNonFiniteKernel,     // a NaN or infinite coefficient: use StreamConvolver
  kOutOfMemory,         // the arrays or the FFT plans could not be made
};

class FftConvolver {
 public:
  // The same cap as the direct path's, so either may take any kernel.
  static constexpr std::uint32_t kMaxLength = StreamConvolver::kMaxLength;
  // Largest transform length Reset accepts (64 M doubles per array).
  static constexpr std::size_t kMaxTransformLength = std::size_t{1} << 26;
  // Block samples per kernel tap of the default transform length: longer
  // blocks spread each transform over more outputs, shorter ones keep the
  // transforms in cache. With it, M = 2^k - 1 gets L = 8·(M+1), the fastest
  // or within noise of it from M = 255 to 65535 (bench/fft_bench.cpp,
  // BM_FftBlockRatio/M/3).
  static constexpr std::size_t kBlockPerTap = 4;
  // Shorter transforms spend more of each block on the fixed cost of a
  // call (BM_FftBlockRatio at M = 63 and 255: fastest from L = 4096).
  static constexpr std::size_t kMinTransformLength = 4096;
  // Longest default transform: 16 MB per array. Past M = 2^18 the block
  // ratio hardly matters (BM_FftBlockRatio/262143/1 and /3: 20.6 and 21.6
  // ns per sample; /1048575/1 and /2: 40.1 and 43.2), so memory decides:
  // the longest kernels get blocks of about one sample per tap.
  static constexpr std::size_t kMaxDefaultTransformLength = std::size_t{1} << 21;
  // From this M on, blocks of about one sample per tap (L = 2·(M+1) for
  // M = 2^k - 1): each convolver holds about 4·L doubles, and a batch run
  // holds five, so memory decides here too. The price is small: at
  // M = 65535 BM_FftBlockRatio/65535/1 costs 17.3 ns per sample against
  // 12.9 for /3, and from 262143 on the ratio makes no difference.
  // With the default partition length, kernels that long are cut into
  // pieces instead; this applies to longer partition lengths only.
  static constexpr std::uint32_t kLongKernelLength = 65535;
  // Default partition length P: kernels of more than P taps are cut into
  // pieces of P (see Partitions above). Each piece costs a complex product
  // per frequency per block, so short pieces are slow on long kernels
  // (BM_FftPartition, ns per sample for P = 2^14, 2^15, 2^16: 38.6, 22.8,
  // 18.9 at M = 262143; 97.4, 59.0, 35.5 at M = 1048575), and long ones
  // hold more memory: about 9·P doubles each beside the 5·(M+1), and a batch
  // run at M = 262143 peaked at 122, 131 and 139 MB while each of its five
  // runs kept a delay line of its own. 2^15 is within a fifth
  // of the fastest at M = 262143.
  static constexpr std::size_t kPartitionLength = std::size_t{1} << 15;

  // Starts empty: Length() 0, BlockLength() 0; Process, Flush and Finish
  // return nothing until a Reset succeeds.
  FftConvolver();
  virtual ~FftConvolver();
  FftConvolver(FftConvolver&&) noexcept;
  FftConvolver& operator=(FftConvolver&&) noexcept;

  // Sets the kernel h[0..M] (length = M, 0 .. kMaxLength; kernel points to
  // M+1 coefficients, read during the call only) and starts a new wave.
  // partitionLength: P, a power of two from 1 to kMaxTransformLength / 2.
  // Up to P taps: one piece; transformLength is L, a power of two above M,
  // at most kMaxTransformLength, or 0 for the length ChooseTransformLength
  // gives; allocates about 4·L doubles (32·L bytes). More than P taps:
  // pieces of P taps, transformLength 0 or 2·P; allocates about
  // 5·(M+1) + 9·P doubles. Then makes the FFT plans. On failure returns
  // the reason and leaves the object empty (as if just constructed).
  FftStatus Reset(std::uint32_t length, const double* kernel, std::size_t transformLength = 0,
                  std::size_t partitionLength = kPartitionLength);
  // Starts a new wave with the kernel and layout of sameKernel, sharing its
  // transformed pieces (no transform, no copy: they stay while either
  // convolver holds them). Allocates the wave's own arrays, about 2·L
  // doubles, plus 2·K·(L/2+1) for the delay line when there are pieces.
  // An empty sameKernel leaves this one empty.
  FftStatus Reset(const FftConvolver& sameKernel);
  // Takes the spectra of its frames from `input`, shared with the other
  // convolvers of the same input (see Sharing above): from the first block
  // on, so only right after a Reset; every user must be given the same
  // samples in the same waves. Drops the convolver's own delay line. Returns
  // false, and changes nothing, if the convolver is empty, has taken
  // samples already, shares an input already, or its layout (L, B) or
  // kernel length differs from the input's. Flush
  // still works: the spectrum of a part-filled block stays the convolver's
  // own. With pieces, that saves each user about 2·(M+1) doubles, and the
  // users hold between them one delay line of K spectra (L+2 doubles each),
  // plus one for each block the fastest runs ahead of the slowest; with one
  // piece, the spectra of the frames between the slowest and the fastest.
  bool ShareInput(std::shared_ptr<SharedSpectra> input);

  // Takes in[0 .. count) and writes to out the outputs that became ready,
  // oldest first; returns how many, from 0 to count + BlockLength() - 1
  // (the outputs of every block completed by this call). out needs room for
  // count + BlockLength() - 1 values and must not overlap in. Never
  // allocates, except when sharing an input: the entry of a new frame, and
  // its spectrum while the users drift further apart than before (throws
  // std::bad_alloc when that memory is not there).
  std::size_t Process(const double* in, std::size_t count, double* out);
  // Writes to out the outputs of every sample passed so far that Process
  // has not returned (fewer than BlockLength()) and returns how many. Costs
  // one block transform when there are any.
  std::size_t Flush(double* out);
  // Ends the wave: returns the outputs Process and Flush have not returned,
  // followed by the M tail values y[N+1] .. y[N+M] (M zeros when no sample
  // was passed). Valid until the next call on the object. The next Process starts a new wave with
  // the same kernel.
  std::span<const double> Finish();

  // Outputs held back: samples passed minus outputs returned.
  std::size_t Pending() const;
  std::uint32_t Length() const;         // M
  std::size_t BlockLength() const;      // B = L - M
  std::size_t TransformLength() const;  // L
  std::size_t Partitions() const;       // K, 1 for a kernel in one piece

  // The L Reset uses by default for kernel length M: the smallest power of
  // two with at least kBlockPerTap·(M+1) samples of block (M+1 from
  // kLongKernelLength on) beside the M of history, within
  // kMinTransformLength .. kMaxDefaultTransformLength.
  static std::size_t ChooseTransformLength(std::uint32_t length);

  // The bound above: the largest difference between an output computed with
  // transforms of length L summed over `partitions` pieces and the exact
  // sum, for a kernel of 1-norm kernelNorm1 and a frame of 2-norm
  // frameNorm2.
  static double ErrorBound(std::size_t transformLength, double kernelNorm1, double frameNorm2,
                           std::size_t partitions = 1);
  // The same bound for output n of the wave samples (x[0 .. samples.size()),
  // outputs n up to samples.size() + M - 1, the tail included), with this
  // object's kernel and block layout. Non-finite samples count as 0.0: for
  // outputs they touch the bound says nothing.
  double OutputErrorBound(std::span<const double> samples, std::uint64_t n) const;

  // ||h||_1 of the current kernel.
  double KernelNorm1() const;

 private:
  struct Plans;
  struct PlansDeleter {
    void operator()(Plans* plans) const;
  };
  struct FreeDeleter {
    void operator()(double* p) const;
  };
  using Array = std::unique_ptr<double[], FreeDeleter>;
  struct NonFinite {
    std::uint64_t index;  // position in the wave
    double value;
  };
  struct Kernel;  // the transformed pieces of h, shared by convolvers of the same kernel
  // The exponent of a frame of zeros: its products are left out of the sum.
  static constexpr int kEmptyFrame = std::numeric_limits<int>::min();
  // One frame of the delay line: its spectrum (the convolver's own, or held
  // from the shared input) and its scaling exponent.
  struct Slot {
    const double* spectrum = nullptr;
    int exponent = kEmptyFrame;
    std::uint64_t frame = 0;  // the frame's number, for the shared input
    bool shared = false;
  };
  // The spectra of the last K frames, by slot; gives the frames it holds
  // from a shared input back when it lets go of them, or is moved over or
  // destroyed.
  struct DelayLine {
    std::vector<Slot> slots;
    std::shared_ptr<SharedSpectra> input;
    std::uint64_t nextFrame = 0;  // frames computed since Reset: the number of the next

    DelayLine() = default;
    ~DelayLine();
    DelayLine(DelayLine&& other) noexcept;
    DelayLine& operator=(DelayLine&& other) noexcept;
    void Release(Slot& slot);
    void ReleaseAll();
  };

  void Clear();
  // The arrays and plans of a wave for the layout set in length_ ..
  // partitions_; false when out of memory.
  bool AllocateWave();
  // Transforms the kernel's pieces into a new Kernel (uses work_).
  void TransformKernel(const double* kernel);
  // Transforms the frame (history and the first `filled` samples of the
  // block, zeros after them) into the delay line's newest slot, taking it
  // from the shared input when `shareable` (the frame is the one every user
  // sees), and writes block outputs [from, to) to out.
  void ComputeBlock(std::size_t filled, std::size_t from, std::size_t to, double* out,
                    bool shareable);
  // Scales the frame into work_ and transforms it there; returns its
  // exponent (kEmptyFrame for a frame of zeros, not transformed).
  int TransformFrame(std::size_t filled);
  // Into work_: the sum over pieces of their spectra times those of their
  // frames, scaled to the largest frame exponent, which it returns.
  int SumProducts();
  // Scales the inverse transform in work_ back and writes outputs [from, to).
  void WriteOutputs(int frameExponent, std::size_t from, std::size_t to, double* out) const;
  // Adds the products of the non-finite samples to block outputs [from, to).
  void AddNonFinite(std::size_t from, std::size_t to, double* out) const;
  // Starts the next block: the last M samples of the frame become history.
  void AdvanceBlock();

  std::uint32_t length_ = 0;
  std::size_t transformLength_ = 0;
  std::size_t blockLength_ = 0;
  std::size_t history_ = 0;     // L - B: M with one piece, P with several
  std::size_t partitions_ = 0;  // K
  std::unique_ptr<Plans, PlansDeleter> plans_;
  Array frame_;  // L samples: the history, then the block
  Array work_;   // L+2 doubles: the scaled frame, its spectrum, the outputs
  std::shared_ptr<const Kernel> kernel_;
  Array ownSpectra_;  // K > 1, not shared: the spectra the delay line points to
  DelayLine delayLine_;
  std::size_t newest_ = 0;            // the slot of the block being gathered
  std::vector<NonFinite> nonFinite_;  // those whose outputs are not all returned, oldest first
  std::vector<double> finish_;        // what Finish returns
  std::uint64_t blockStart_ = 0;      // wave index of the block's first sample
  std::size_t filled_ = 0;            // samples of the block passed so far
  std::size_t delivered_ = 0;         // outputs of the block returned so far (by Flush)
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_CONVOLUTION_FFT_CONVOLVER_H
