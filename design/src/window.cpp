#include "design/window.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>

#include "textio/number_format.h"

namespace brindlevar {

namespace {

// 2π and 4π as these exact decimals, not to full double precision: Blackman
// kernel files are compared byte for byte with earlier runs, so the window
// and the sinc have to be evaluated with the same arguments every time.
constexpr double kBlackmanTwoPi = 6.2831853;
constexpr double kBlackmanFourPi = 12.5663706;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct WindowEntry {
  std::string_view name;
  WindowKind kind;
};

// The one table of window names: the parser, the name list and WindowName
// all read it. Kaiser is the only window that takes a parameter.
constexpr WindowEntry kWindows[] = {
    {"blackman", WindowKind::kBlackman}, {"hamming", WindowKind::kHamming},
    {"hann", WindowKind::kHann},         {"rectangular", WindowKind::kRectangular},
    {"kaiser", WindowKind::kKaiser},
};
constexpr std::string_view kParameterMark = ":";
constexpr std::string_view kKaiserPlaceholder = "BETA";

WindowParseResult ParseFailure(std::string error) {
  WindowParseResult result;
  result.error = std::move(error);
  return result;
}

std::string FormatBeta(double beta) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, beta);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

WindowParseResult ParseKaiserBeta(std::string_view text) {
  double beta = 0.0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no '+', no white space and, in general format, no
  // hexadecimal; that leaves "inf" and "nan" to turn away by hand.
  const auto [end, ec] = std::from_chars(first, last, beta, std::chars_format::general);
  if (text.empty() || ec == std::errc::invalid_argument || end != last ||
      (ec == std::errc() && !std::isfinite(beta))) {
    return ParseFailure("Kaiser beta '" + std::string(text) + "' is not a number");
  }
  if (ec == std::errc::result_out_of_range || beta < 0.0 || beta > kMaxKaiserBeta) {
    return ParseFailure("Kaiser beta " + std::string(text) + " out of range 0.." +
                        FormatBeta(kMaxKaiserBeta));
  }
  WindowParseResult result;
  result.window = {WindowKind::kKaiser, beta + 0.0};  // -0 becomes 0
  return result;
}

}  // namespace

bool operator==(const Window& a, const Window& b) {
  if (a.kind != b.kind) return false;
  return a.kind != WindowKind::kKaiser || a.kaiserBeta == b.kaiserBeta;
}

WindowParseResult ParseWindow(std::string_view text) {
  const std::size_t mark = text.find(kParameterMark);
  const std::string_view name = text.substr(0, mark);
  for (const WindowEntry& entry : kWindows) {
    if (entry.name != name) continue;
    if (entry.kind == WindowKind::kKaiser) {
      if (mark == std::string_view::npos) {
        return ParseFailure("window kaiser needs a beta: kaiser:BETA, for instance kaiser:8.6");
      }
      return ParseKaiserBeta(text.substr(mark + kParameterMark.size()));
    }
    if (mark != std::string_view::npos) {
      return ParseFailure("window " + std::string(name) + " takes no parameter");
    }
    WindowParseResult result;
    result.window.kind = entry.kind;
    return result;
  }
  return ParseFailure("unknown window '" + std::string(text) + "' (known: " + WindowNameList() +
                      ")");
}

std::string WindowNameList() {
  std::string list;
  for (const WindowEntry& entry : kWindows) {
    if (!list.empty()) list += ", ";
    list += entry.name;
    if (entry.kind == WindowKind::kKaiser) {
      list += kParameterMark;
      list += kKaiserPlaceholder;
    }
  }
  return list;
}

namespace {

std::string NameWithBeta(const Window& window, std::string (*formatBeta)(double)) {
  for (const WindowEntry& entry : kWindows) {
    if (entry.kind != window.kind) continue;
    std::string name(entry.name);
    if (entry.kind == WindowKind::kKaiser) {
      name += kParameterMark;
      name += formatBeta(window.kaiserBeta);
    }
    return name;
  }
  return "?";
}

std::string ReportedBeta(double beta) {
  char text[kMaxDoubleTextLength];
  return std::string(text, FormatDouble(beta, text));
}

}  // namespace

std::string WindowName(const Window& window) { return NameWithBeta(window, FormatBeta); }

std::string WindowNameForReport(const Window& window) { return NameWithBeta(window, ReportedBeta); }

bool IsValidWindow(const Window& window) {
  switch (window.kind) {
    case WindowKind::kBlackman:
    case WindowKind::kHamming:
    case WindowKind::kHann:
    case WindowKind::kRectangular:
      return true;
    case WindowKind::kKaiser:
      // Written so that a nan beta fails too.
      return window.kaiserBeta >= 0.0 && window.kaiserBeta <= kMaxKaiserBeta;
  }
  return false;
}

double DesignTwoPi(const Window& window) {
  return window.kind == WindowKind::kBlackman ? kBlackmanTwoPi : kTwoPi;
}

WindowFunction::WindowFunction(const Window& window, std::uint32_t m, WindowPi pi)
    : window_(window),
      length_(static_cast<double>(m)),
      kaiserI0Beta_(1.0),
      blackmanTwoPi_(pi == WindowPi::kClassic ? kBlackmanTwoPi : kTwoPi),
      blackmanFourPi_(pi == WindowPi::kClassic ? kBlackmanFourPi : 2.0 * kTwoPi) {
  if (window_.kind == WindowKind::kKaiser) {
    kaiserI0Beta_ = std::cyl_bessel_i(0.0, window_.kaiserBeta);
  }
}

double WindowFunction::operator()(std::uint64_t i) const {
  const double x = static_cast<double>(i);
  switch (window_.kind) {
    case WindowKind::kBlackman: {
      // Each argument in this order, multiply by i then divide by M, as the
      // kernel files were always made.
      const double c1 = (blackmanTwoPi_ * x) / length_;
      const double c2 = (blackmanFourPi_ * x) / length_;
      return (0.42 - 0.5 * std::cos(c1)) + 0.08 * std::cos(c2);
    }
    case WindowKind::kHamming:
      return 0.54 - 0.46 * std::cos((kTwoPi * x) / length_);
    case WindowKind::kHann:
      return 0.5 - 0.5 * std::cos((kTwoPi * x) / length_);
    case WindowKind::kRectangular:
      return 1.0;
    case WindowKind::kKaiser: {
      // Distance from the centre in half-lengths: exactly -1 and 1 at the
      // ends, so the square root never sees a negative number.
      const double half = length_ / 2.0;
      const double r = (x - half) / half;
      return std::cyl_bessel_i(0.0, window_.kaiserBeta * std::sqrt(1.0 - r * r)) / kaiserI0Beta_;
    }
  }
  return 0.0;
}

}  // namespace brindlevar
