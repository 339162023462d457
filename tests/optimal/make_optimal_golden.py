#!/usr/bin/python3
# Writes optimal_golden.h: minimax designs from scipy.signal.remez and
# weighted least-squares designs from scipy.signal.firls, implementations
# independent of ours, for the optimal-design tests.
#
#   /usr/bin/python3 tests/optimal/make_optimal_golden.py > tests/optimal/optimal_golden.h
#
# Needs numpy and scipy (Debian's python3-scipy). The generated header is
# committed, so the tests need neither Python nor scipy.
#
# A minimax design is not unique to the last digit (it depends on the
# grid), so for remez the table keeps the largest weighted error of scipy's
# taps, measured on a fine grid whose size per band is kept beside it; the
# tests measure ours on the same grid. Least-squares taps are unique and are
# kept whole. scipy 1.10's firls takes only odd tap counts; for even counts
# the reference is the same integral minimised another way: Gauss-Legendre
# quadrature, exact for these trigonometric polynomials, turns it into a
# discrete weighted least-squares problem that numpy solves by SVD. The script
# first checks that route against firls on every odd case.
#
# Long designs with a narrow gap fit the bands to near rounding, where no two
# solvers agree on the taps; for them the table keeps what firls's taps
# achieve instead: the largest passband deviation and the largest stopband
# amplitude on a grid of 64 points per 1 / taps.

import math
import sys

import numpy as np
import scipy
import scipy.signal

# The pass band's largest deviation for a ripple of 0.5 dB peak to peak, and
# the stop band's for 60 dB.
RIPPLE = (10 ** (0.5 / 20) - 1) / (10 ** (0.5 / 20) + 1)
STOP = 1e-3

# (name, taps, [(lower, upper, gain, weight), ...]); frequencies in cycles per sample.
EQUIRIPPLE = [
    ("low-pass", 31, [(0, 0.1, 1, 1), (0.15, 0.5, 0, 1)]),
    ("high-pass, odd taps", 51, [(0, 0.2, 0, 10), (0.25, 0.5, 1, 1)]),
    ("band-pass 60 dB 0.5 dB", 65,
     [(0, 0.18, 0, 1 / STOP), (0.22, 0.28, 1, 1 / RIPPLE), (0.32, 0.5, 0, 1 / STOP)]),
    ("band-stop", 61, [(0, 0.15, 1, 1), (0.2, 0.3, 0, 5), (0.35, 0.5, 1, 1)]),
    ("low-pass, even taps", 64, [(0, 0.2, 1, 1), (0.25, 0.5, 0, 1)]),
    ("band-pass, even taps", 48, [(0, 0.1, 0, 1), (0.15, 0.3, 1, 1), (0.35, 0.5, 0, 1)]),
    ("long low-pass", 301, [(0, 0.1, 1, 1), (0.11, 0.5, 0, 100)]),
    # Lengths and bands an older exchange refused or got wrong: a kernel of
    # zeros reported as 400 dB (209 taps), a refusal where remez converges
    # (band-pass, 287 taps), 1.0014 times remez's error (high-pass, 239 taps).
    ("low-pass, cutoff 0.115563, transition 0.060534", 209,
     [(0, 0.115563 - 0.030267, 1, 1), (0.115563 + 0.030267, 0.5, 0, 1)]),
    ("band-pass 0.118474:0.261706, transition 0.04458", 287,
     [(0, 0.118474 - 0.04458, 0, 1), (0.118474, 0.261706, 1, 1), (0.261706 + 0.04458, 0.5, 0, 1)]),
    ("high-pass, cutoff 0.256144, transition 0.032246", 239,
     [(0, 0.256144 - 0.016123, 0, 1), (0.256144 + 0.016123, 0.5, 1, 1)]),
    # Six bands whose exchange must carry a misplaced extremum along a band.
    ("six bands, transitions 0.005", 1001,
     [(0, 1 / 12 - 0.0025, 1, 1), (1 / 12 + 0.0025, 2 / 12 - 0.0025, 0, 2),
      (2 / 12 + 0.0025, 3 / 12 - 0.0025, 1, 1), (3 / 12 + 0.0025, 4 / 12 - 0.0025, 0, 2),
      (4 / 12 + 0.0025, 5 / 12 - 0.0025, 1, 1), (5 / 12 + 0.0025, 0.5, 0, 2)]),
]

LEAST_SQUARES = [
    ("low-pass", 31, [(0, 0.1, 1, 1), (0.15, 0.5, 0, 1)]),
    ("high-pass", 51, [(0, 0.2, 0, 10), (0.25, 0.5, 1, 1)]),
    ("band-pass", 65, [(0, 0.16, 0, 1), (0.2, 0.3, 1, 0.06), (0.34, 0.5, 0, 1)]),
    ("touching bands, three gains", 201, [(0, 0.1, 1, 1), (0.1, 0.3, 0.5, 2), (0.3, 0.5, 0, 1)]),
    ("long, narrow gap", 301, [(0, 0.1, 1, 1), (0.11, 0.5, 0, 100)]),
    ("even, low-pass", 64, [(0, 0.2, 1, 1), (0.25, 0.5, 0, 1)]),
    ("even, band-pass", 40, [(0, 0.1, 0, 2), (0.15, 0.3, 1, 1), (0.35, 0.5, 0, 2)]),
    ("even, touching bands", 200, [(0, 0.1, 1, 1), (0.1, 0.3, 0.5, 2), (0.3, 0.5, 0, 1)]),
    ("even, long", 256, [(0, 0.2, 1, 1), (0.21, 0.5, 0, 10)]),
]

LONG_LEAST_SQUARES = [
    ("low-pass, gap 0.02", 701, [(0, 0.19, 1, 1), (0.21, 0.5, 0, 1)]),
    ("low-pass, gap 0.02, longer", 1001, [(0, 0.19, 1, 1), (0.21, 0.5, 0, 1)]),
    ("band-pass, gaps 0.01", 1501, [(0, 0.1, 0, 1), (0.11, 0.3, 1, 1), (0.31, 0.5, 0, 1)]),
]


def edges(bands):
    return [f for band in bands for f in band[:2]]


def grid_points(taps, band):
    """Points of the fine grid over one band: about 128 per tap per unit width."""
    return max(2001, math.ceil((band[1] - band[0]) * taps * 128) + 1)


def largest_weighted_error(h, bands):
    k = np.arange(len(h)) - (len(h) - 1) / 2
    largest = 0.0
    for band in bands:
        f = np.linspace(band[0], band[1], grid_points(len(h), band))
        amplitude = np.cos(2 * np.pi * np.outer(f, k)) @ h
        largest = max(largest, float(np.max(band[3] * np.abs(amplitude - band[2]))))
    return largest


def quadrature_least_squares(taps, bands):
    t = np.arange((taps + 1) // 2) + (0.5 if taps % 2 == 0 else 0.0)
    rows, values = [], []
    for lower, upper, gain, weight in bands:
        x, w = np.polynomial.legendre.leggauss(2 * taps + 64)
        f = (lower + upper) / 2 + (upper - lower) / 2 * x
        root = np.sqrt(weight * w * (upper - lower) / 2)
        rows.append(root[:, None] * np.cos(2 * np.pi * np.outer(f, t)))
        values.append(root * gain)
    a = np.linalg.lstsq(np.vstack(rows), np.concatenate(values), rcond=None)[0]
    half = taps // 2
    h = np.zeros(taps)
    if taps % 2:
        h[half], h[half + 1:], h[:half] = a[0], a[1:] / 2, a[1:][::-1] / 2
    else:
        h[half:], h[:half] = a / 2, a[::-1] / 2
    return h


def least_squares(taps, bands):
    quadrature = quadrature_least_squares(taps, bands)
    if taps % 2 == 0:
        return quadrature, "quadrature"
    h = scipy.signal.firls(taps, edges(bands), [b[2] for b in bands for _ in (0, 1)],
                           weight=[b[3] for b in bands], fs=1.0)
    assert np.max(np.abs(h - quadrature)) < 1e-9, "the quadrature route disagrees with firls"
    return h, "firls"


def write_bands(out, bands):
    out.write("{" + ", ".join("{%r, %r, %r, %r}" % tuple(float(v) for v in b) for b in bands) + "}")


def write_equiripple(out):
    out.write("inline const std::vector<EquirippleGolden>& EquirippleGoldens() {\n")
    out.write("  static const std::vector<EquirippleGolden> goldens = {\n")
    for name, taps, bands in EQUIRIPPLE:
        h = scipy.signal.remez(taps, edges(bands), [b[2] for b in bands],
                               weight=[b[3] for b in bands], fs=1.0)
        out.write("      {\"%s\", %d, " % (name, taps))
        write_bands(out, bands)
        out.write(",\n       {%s}, %r},\n" % (", ".join(str(grid_points(taps, b)) for b in bands),
                                            largest_weighted_error(h, bands)))
    out.write("  };\n  return goldens;\n}\n\n")


def write_least_squares(out):
    out.write("inline const std::vector<LeastSquaresGolden>& LeastSquaresGoldens() {\n")
    out.write("  static const std::vector<LeastSquaresGolden> goldens = {\n")
    for name, taps, bands in LEAST_SQUARES:
        h, source = least_squares(taps, bands)
        out.write("      {\"%s (%s)\", %d, " % (name, source, taps))
        write_bands(out, bands)
        out.write(", {\n")
        for i in range(0, taps, 3):
            out.write("          " + " ".join("%r," % float(v) for v in h[i:i + 3]) + "\n")
        out.write("      }},\n")
    out.write("  };\n  return goldens;\n}\n\n")


def firls_achieves(taps, bands):
    h = scipy.signal.firls(taps, edges(bands), [b[2] for b in bands for _ in (0, 1)],
                           weight=[b[3] for b in bands], fs=1.0)
    size = 1 << math.ceil(math.log2(64 * taps))
    f = np.arange(size // 2 + 1) / size
    magnitude = np.abs(np.fft.rfft(h, size))
    deviation, peak = 0.0, 0.0
    for lower, upper, gain, _ in bands:
        inside = magnitude[(f >= lower) & (f <= upper)]
        if gain:
            deviation = max(deviation, float(np.max(np.abs(inside - gain))))
        else:
            peak = max(peak, float(np.max(inside)))
    return deviation, peak


def write_long_least_squares(out):
    out.write("inline const std::vector<LongLeastSquaresGolden>& LongLeastSquaresGoldens() {\n")
    out.write("  static const std::vector<LongLeastSquaresGolden> goldens = {\n")
    for name, taps, bands in LONG_LEAST_SQUARES:
        deviation, peak = firls_achieves(taps, bands)
        out.write("      {\"%s\", %d, " % (name, taps))
        write_bands(out, bands)
        out.write(", %r, %r},\n" % (deviation, peak))
    out.write("  };\n  return goldens;\n}\n\n")


def main():
    out = sys.stdout
    out.write("// Generated by make_optimal_golden.py with scipy %s; do not edit.\n"
              % scipy.__version__)
    out.write("#ifndef BRINDLEVAR_TESTS_OPTIMAL_OPTIMAL_GOLDEN_H\n")
    out.write("#define BRINDLEVAR_TESTS_OPTIMAL_OPTIMAL_GOLDEN_H\n\n")
    out.write("#include <cstddef>\n#include <vector>\n\n#include \"optimal/optimal_design.h\"\n\n")
    out.write("namespace brindlevar::testing {\n\n// clang-format off\n")
    out.write("struct EquirippleGolden {\n  const char* name;\n  std::size_t taps;\n")
    out.write("  std::vector<DesignBand> bands;\n")
    out.write("  std::vector<std::size_t> gridPoints;  // per band, edges included, evenly spaced\n")
    out.write("  double scipyError;  // largest weighted error of scipy.signal.remez's taps there\n};\n\n")
    out.write("struct LeastSquaresGolden {\n  const char* name;\n  std::size_t taps;\n")
    out.write("  std::vector<DesignBand> bands;\n")
    out.write("  std::vector<double> expected;  // scipy.signal.firls, or the quadrature route\n};\n\n")
    out.write("struct LongLeastSquaresGolden {\n  const char* name;\n  std::size_t taps;\n")
    out.write("  std::vector<DesignBand> bands;\n")
    out.write("  double firlsDeviation;  // largest |A - gain| of scipy.signal.firls's taps, pass bands\n")
    out.write("  double firlsStopPeak;   // largest |A| of scipy.signal.firls's taps, stop bands\n};\n\n")
    write_equiripple(out)
    write_least_squares(out)
    write_long_least_squares(out)
    out.write("// clang-format on\n\n}  // namespace brindlevar::testing\n\n")
    out.write("#endif  // BRINDLEVAR_TESTS_OPTIMAL_OPTIMAL_GOLDEN_H\n")


if __name__ == "__main__":
    main()
