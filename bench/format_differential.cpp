// FormatDouble against the C library's %.6g (exponent widened to three
// digits) on as many doubles as asked: far more than a unit test can take.
//
//   format_differential random COUNT [SEED]   COUNT random 64-bit patterns
//   format_differential ties                  every double halfway between
//                                             two six-digit results
//
// Random bit patterns give every exponent, subnormals, infinities and NaNs
// equally often, and as many values near a rounding boundary as chance
// brings; the ties are the values whose rounding is decided by the even
// digit alone. Prints the first mismatches and a count; exits 1 on any.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/reference_text.h"
#include "support/six_digit_ties.h"
#include "textio/number_format.h"

namespace {

struct Tally {
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
};

void Check(double value, Tally& tally) {
  ++tally.checked;
  char text[brindlevar::kMaxDoubleTextLength];
  const std::size_t length = brindlevar::FormatDouble(value, text);
  const std::string expected = brindlevar::testing::WidenedPrintfG6(value);
  if (expected.size() == length && std::memcmp(expected.data(), text, length) == 0) return;
  if (++tally.mismatches <= 20) {
    std::printf("mismatch: %a gives %.*s, the C library %s\n", value, static_cast<int>(length),
                text, expected.c_str());
  }
}

// A 64-bit generator with every pattern reachable (xoshiro256**).
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& word : state_) {
      seed += 0x9e3779b97f4a7c15;  // splitmix64 to spread the seed
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
      z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t Next() {
    const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }

 private:
  std::uint64_t state_[4];
};

void CheckRandom(std::uint64_t count, std::uint64_t seed, Tally& tally) {
  Random random(seed);
  for (std::uint64_t i = 0; i < count; ++i) {
    Check(std::bit_cast<double>(random.Next()), tally);
    if ((i + 1) % 100'000'000 == 0) {
      std::printf("%llu checked, %llu mismatches\n", static_cast<unsigned long long>(i + 1),
                  static_cast<unsigned long long>(tally.mismatches));
      std::fflush(stdout);
    }
  }
}

// Every exact tie, both signs.
void CheckTies(Tally& tally) {
  brindlevar::testing::ForEachSixDigitTie(1, [&tally](double value) {
    Check(value, tally);
    Check(-value, tally);
  });
}

}  // namespace

int main(int argc, char** argv) {
  Tally tally;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "random" && argc > 2) {
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    CheckRandom(count, seed, tally);
  } else if (mode == "ties") {
    CheckTies(tally);
  } else {
    std::fprintf(stderr, "usage: format_differential random COUNT [SEED] | ties\n");
    return 2;
  }
  std::printf("%llu checked, %llu mismatches\n", static_cast<unsigned long long>(tally.checked),
              static_cast<unsigned long long>(tally.mismatches));
  return tally.mismatches == 0 ? 0 : 1;
}
