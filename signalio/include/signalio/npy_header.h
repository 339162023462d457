// The header of a NumPy array file (.npy): what the tool reads from it and
// the exact bytes numpy.save writes for an array of the tool's.
//
// The file starts with "\x93NUMPY", a version (1.0: a 2-byte header length;
// 2.0 and 3.0: 4 bytes), then a Python dictionary literal with the keys
// 'descr', 'fortran_order' and 'shape', padded with spaces and ended by a
// line feed so that the samples start at a multiple of 64 bytes.
#ifndef BRINDLEVAR_SIGNALIO_NPY_HEADER_H
#define BRINDLEVAR_SIGNALIO_NPY_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlevar {

struct NpyHeader {
  bool doubles = true;  // '<f8'; false: '<f4'
  bool twoDimensional = false;
  std::uint64_t frames = 0;
  std::uint64_t channels = 1;    // 1 for a 1-D array
  std::uint64_t dataOffset = 0;  // where the samples start
};

// The largest header read: numpy itself refuses longer ones unless told.
inline constexpr std::size_t kMaxNpyHeaderLength = 65536;

// How many bytes of the file's start hold the header, from `prefix`, the
// file's first 12 bytes (or all of a shorter file): 0, with what is wrong in
// `error`, for a wrong magic or version or a file that ends too soon.
std::size_t NpyHeaderLength(std::string_view prefix, std::string& error);

// Reads the header from the first bytes of the file (at least
// NpyHeaderLength of them). Returns "" or what is wrong, for a message after
// the file's name ("dtype '<i2' is not read; ...").
std::string ParseNpyHeader(std::string_view bytes, NpyHeader& header);

// The header numpy.save writes for a C-order array of that shape: its room
// for the first dimension to grow to 21 digits keeps the length the same
// whatever `frames` is, so the header can be rewritten in place once the
// number of frames is known.
std::string FormatNpyHeader(bool doubles, bool twoDimensional, std::uint64_t frames,
                            std::uint64_t channels);

}  // namespace brindlevar

#endif  // BRINDLEVAR_SIGNALIO_NPY_HEADER_H
