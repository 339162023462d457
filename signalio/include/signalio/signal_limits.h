// The bounds every signal reader holds a file to, whatever its format, and
// the words that refuse a file beyond them.
#ifndef BRINDLEVAR_SIGNALIO_SIGNAL_LIMITS_H
#define BRINDLEVAR_SIGNALIO_SIGNAL_LIMITS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace brindlevar {

// The most channels (CSV columns) a signal may have. libsndfile writes no
// more than this into any audio file, and each channel has its own filter
// engine and buffers: a header that names millions of channels must be
// refused before anything is sized by it.
inline constexpr std::size_t kMaxChannels = 1024;

// "N channels: the tool reads at most 1024" for a count beyond kMaxChannels;
// `counted` is how the file counts them ("20000 columns").
std::string TooManyChannels(const std::string& counted);

// The sampling rates a signal may have, in Hz: whole numbers, so that every
// audio format stores them as they are, up to the largest libsndfile takes
// (its rate is an int). FLAC stores less (kMaxFlacRate: libFLAC before 1.4
// writes no higher rate), checked where a FLAC file is written.
inline constexpr double kMinRate = 1.0;
inline constexpr double kMaxRate = 2147483647.0;
inline constexpr double kMaxFlacRate = 655350.0;

// "" for a rate in the range above, else what is wrong with it ("sampling
// rate 0 Hz is outside 1 to 2147483647 Hz", "sampling rate 8000.5 Hz is not
// a whole number of Hz").
std::string RateProblem(double rate);

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_SIGNAL_LIMITS_H
