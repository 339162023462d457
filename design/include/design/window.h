// The tapering windows a low-pass design can use, their names as the user
// types them, and their values.
//
// Blackman is the default and is evaluated exactly as the kernel files have
// always been made (2π and 4π as the decimals 6.2831853 and 12.5663706), so
// its files stay byte for byte what they were. The other windows are newer
// and use π to full double precision. Every window is symmetric over its M+1
// points i = 0..M, with M in the denominator, as filter-design packages
// define them for FIR design.
#ifndef BRINDLEVAR_DESIGN_WINDOW_H
#define BRINDLEVAR_DESIGN_WINDOW_H

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlevar {

enum class WindowKind {
  kBlackman,     // 0.42 - 0.5 cos(2πi/M) + 0.08 cos(4πi/M): about -74 dB stopband
  kHamming,      // 0.54 - 0.46 cos(2πi/M): about -53 dB
  kHann,         // 0.5 - 0.5 cos(2πi/M): about -44 dB
  kRectangular,  // 1 everywhere: the bare truncated sinc, about -21 dB
  kKaiser,       // I0(beta sqrt(1 - (2i/M - 1)^2)) / I0(beta): beta trades width for depth
};

// Largest Kaiser beta: I0(beta) stays finite in double up to about 713.
inline constexpr double kMaxKaiserBeta = 700.0;

struct Window {
  WindowKind kind = WindowKind::kBlackman;
  double kaiserBeta = 0.0;  // kKaiser only: 0..kMaxKaiserBeta (0 is the rectangular window)
};

bool operator==(const Window& a, const Window& b);

struct WindowParseResult {
  Window window;      // the window named; Blackman when parsing failed
  std::string error;  // empty on success, else one line saying what is wrong with the text
  bool ok() const { return error.empty(); }
};

// Parses "blackman", "hamming", "hann", "rectangular" or "kaiser:BETA" (BETA a
// decimal number, 0 to kMaxKaiserBeta, for instance "kaiser:8.6"). Names are
// lower case and must match whole.
WindowParseResult ParseWindow(std::string_view text);

// The accepted names for help text, in one line: "blackman, hamming, hann,
// rectangular, kaiser:BETA".
std::string WindowNameList();

// The text ParseWindow reads back as `window` ("kaiser:8.6").
std::string WindowName(const Window& window);
// The name as a report gives it, its beta in the six digits of every other
// number there ("kaiser:21.0813", not the round trip's 21.081260000000004).
std::string WindowNameForReport(const Window& window);

// Whether a window value can be designed with: a Kaiser beta in
// 0..kMaxKaiserBeta. Values from ParseWindow always are.
bool IsValidWindow(const Window& window);

// 2π as a design with this window uses it, in the sinc as in the window:
// 6.2831853 for Blackman, full precision for every other window.
double DesignTwoPi(const Window& window);

// The window's M+1 values for one M, evaluated point by point so that no
// table grows with M. M must be at least 1.
// The π of the Blackman window: the decimal 2π and 4π the kernel files were
// always made with (kClassic), or π to full precision (kFull), as a design
// kept in double precision takes it. The other windows always use the full π.
enum class WindowPi { kClassic, kFull };

class WindowFunction {
 public:
  WindowFunction(const Window& window, std::uint32_t m, WindowPi pi = WindowPi::kClassic);
  // w(i) for i = 0..M.
  double operator()(std::uint64_t i) const;

 private:
  Window window_;
  double length_;        // M as a double
  double kaiserI0Beta_;  // I0(beta), Kaiser only
  double blackmanTwoPi_;
  double blackmanFourPi_;
};

}  // namespace brindlevar

#endif  // BRINDLEVAR_DESIGN_WINDOW_H
