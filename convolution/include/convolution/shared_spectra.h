// The spectra of one input's frames, shared by the FFT convolvers that
// filter that input with different kernels.
//
// Convolvers with kernels of the same length cut the same input into the
// same frames, and each would transform every frame and keep the last K
// spectra (its delay line). Sharing them, the first convolver to reach a
// frame transforms it and the others take its spectrum: one forward
// transform per frame instead of one per kernel, and one delay line for all
// of them. The bits stay those of each convolver on its own: a frame's
// spectrum depends on the frame alone (its scaling too), and every
// convolver makes the same plan for it.
//
// Frames are numbered from the users' Reset on. Each user asks for each
// frame once (Acquire) and gives it back once when its delay line lets go
// of it (Release); a spectrum is kept until every user has given it back,
// and its memory then serves a later frame. So what is held is the frames
// between the slowest user's oldest and the fastest user's newest: a bound
// the caller sets by how far apart it lets its users run. A user that stops
// early says so (Leave), and the frames it will not ask for stop waiting
// for it.
//
// Thread-safe: users may run on different threads. A user that asks for a
// frame another user is transforming waits for it.
#ifndef BRINDLEVAR_CONVOLUTION_SHARED_SPECTRA_H
#define BRINDLEVAR_CONVOLUTION_SHARED_SPECTRA_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace brindlevar {

class SharedSpectra {
 public:
  SharedSpectra();
  ~SharedSpectra();
  SharedSpectra(const SharedSpectra&) = delete;
  SharedSpectra& operator=(const SharedSpectra&) = delete;

  // A convolver becomes a user. The frames' layout (transform and block
  // length) and the kernel length, which sets how many frames a wave's tail
  // takes and so the numbers of the next wave's frames, are fixed by the
  // first; one that differs cannot join, nor can any once a frame has been
  // asked for (Join returns false).
  bool Join(std::size_t transformLength, std::size_t blockLength, std::uint32_t kernelLength);
  // A user stops: it will not ask for frame `next` nor any after it.
  void Leave(std::uint64_t next);

  struct Frame {
    const double* spectrum;  // transformLength + 2 doubles
    int exponent;            // the frame's scaling exponent, as `transform` returned it
  };
  // The spectrum of frame `index`. The first user to ask runs
  // transform(into), which writes the spectrum into `into` and returns the
  // exponent; the others get what it wrote. Throws std::bad_alloc when no
  // memory is left for a new spectrum.
  Frame Acquire(std::uint64_t index, const std::function<int(double* into)>& transform);
  // One user is done with frame `index`.
  void Release(std::uint64_t index);

  // Spectra held now and at most so far (for tests and benchmarks).
  std::size_t Held() const;
  std::size_t MostHeld() const;

 private:
  struct Entry;
  struct FreeSpectrum {
    void operator()(double* p) const;
  };
  using Spectrum = std::unique_ptr<double[], FreeSpectrum>;

  Spectrum TakeSpectrum();

  std::size_t users_ = 0;
  bool started_ = false;  // a frame has been asked for
  std::size_t transformLength_ = 0;
  std::size_t blockLength_ = 0;
  std::uint32_t kernelLength_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::map<std::uint64_t, Entry> entries_;
  std::vector<Spectrum> spare_;  // given back by every user, for the next frames
  std::size_t mostHeld_ = 0;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_CONVOLUTION_SHARED_SPECTRA_H
