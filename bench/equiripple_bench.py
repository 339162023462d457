#!/usr/bin/python3
# The equiripple design beside scipy.signal.remez on the same bands, gains
# and weights: whether each converged, how long it took, our peak memory,
# and the worst weighted error of each kernel on a grid of 2^22 points.
#
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRINDLEVAR_BUILD_BENCH=ON
#   cmake --build build --target equiripple_design
#   /usr/bin/python3 bench/equiripple_bench.py [build/bench/equiripple_design] [--quick]
#
# Needs numpy and scipy (Debian's python3-scipy) and GNU time (/usr/bin/time).
# Each remez (scipy's default of 25 iterations) runs in its own process with
# a time limit, so that one that hangs or dies costs one row. Times are wall
# clock; ours also as processor time, which a busy machine does not inflate.
# --quick skips the cases of 4000 taps and more.

import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

GRID = 1 << 22
REMEZ_LIMIT = 300.0  # seconds
RIPPLE = (10 ** (0.5 / 20) - 1) / (10 ** (0.5 / 20) + 1)


def lowpass(edge, transition, weights=(1, 1)):
    return [(0, edge, 1, weights[0]), (edge + transition, 0.5, 0, weights[1])]


def highpass(edge, transition, weights=(1, 1)):
    return [(0, edge, 0, weights[0]), (edge + transition, 0.5, 1, weights[1])]


def bandpass(low, high, transition, weights=(1, 1, 1)):
    return [(0, low - transition, 0, weights[0]), (low, high, 1, weights[1]),
            (high + transition, 0.5, 0, weights[2])]


def bandstop(low, high, transition, weights=(1, 1, 1)):
    return [(0, low - transition, 1, weights[0]), (low, high, 0, weights[1]),
            (high + transition, 0.5, 1, weights[2])]


def centred(cutoff, transition):
    return cutoff - transition / 2, transition


def speech_band():
    # 300 Hz to 3.4 kHz at 48 kHz, transitions of 200 Hz, 60 dB and 0.5 dB.
    return [(0, 200 / 48000, 0, 1000), (400 / 48000, 3300 / 48000, 1, 1 / (1 - 10 ** (-0.5 / 20))),
            (3500 / 48000, 0.5, 0, 1000)]


def multiband(taps_transition, gains, weights):
    edges = np.linspace(0, 0.5, len(gains) + 1)
    bands = []
    for i, (g, w) in enumerate(zip(gains, weights)):
        lo = edges[i] + (taps_transition / 2 if i > 0 else 0)
        hi = edges[i + 1] - (taps_transition / 2 if i + 1 < len(gains) else 0)
        bands.append((float(lo), float(hi), g, w))
    return bands


# (name, taps, bands)
CASES = [
    ("low-pass 0.1/0.11", 1101, lowpass(0.1, 0.01)),
    ("low-pass 0.1/0.11", 1151, lowpass(0.1, 0.01)),
    ("low-pass 0.1/0.11", 1535, lowpass(0.1, 0.01)),
    ("low-pass 0.1/0.11 (beyond double)", 2049, lowpass(0.1, 0.01)),
    ("low-pass 0.1/0.11 (beyond double)", 8191, lowpass(0.1, 0.01)),
    ("low-pass 0.1/0.104", 2049, lowpass(0.1, 0.004)),
    ("low-pass 0.1/0.102", 4097, lowpass(0.1, 0.002)),
    ("low-pass 0.1/0.101", 8191, lowpass(0.1, 0.001)),
    ("low-pass 0.1/0.104, even", 2048, lowpass(0.1, 0.004)),
    ("low-pass, cutoff 0.115563 tr 0.060534", 209, lowpass(*centred(0.115563, 0.060534))),
    ("low-pass 0.2/0.25", 193, lowpass(0.2, 0.05)),
    ("low-pass 0.1/0.105, narrow", 193, lowpass(0.1, 0.005)),
    ("low-pass 0.25/0.27, weights 1:10", 501, lowpass(0.25, 0.02, (1, 10))),
    ("low-pass 0.05/0.06, weights 1:100", 999, lowpass(0.05, 0.01, (1, 100))),
    ("low-pass 0.1/0.1015", 6001, lowpass(0.1, 0.0015)),
    ("high-pass 0.256144 tr 0.032246", 239, highpass(*centred(0.256144, 0.032246))),
    ("high-pass 0.3/0.32", 513, highpass(0.3, 0.02)),
    ("high-pass 0.2/0.25, weights 10:1", 201, highpass(0.2, 0.05, (10, 1))),
    ("high-pass 0.1/0.101", 8191, highpass(0.1, 0.001)),
    ("band-pass 0.118474:0.261706 tr 0.04458", 287, bandpass(0.118474, 0.261706, 0.04458)),
    ("band-pass 300-3400 Hz, 60 dB 0.5 dB", 488, speech_band()),
    ("band-pass 300-3400 Hz, 60 dB 0.5 dB", 489, speech_band()),
    ("band-pass 0.2:0.3 tr 0.05", 193, bandpass(0.2, 0.3, 0.05)),
    ("band-pass 0.2:0.3 tr 0.0025, weights 1:0.1:1", 2001, bandpass(0.2, 0.3, 0.0025, (1, 0.1, 1))),
    ("band-pass 0.1:0.2 tr 0.002", 4001, bandpass(0.1, 0.2, 0.002)),
    ("band-pass 0.2:0.3 tr 0.0015", 6001, bandpass(0.2, 0.3, 0.0015)),
    ("band-stop 0.2:0.3 tr 0.02, weights 1:5:1", 301, bandstop(0.2, 0.3, 0.02, (1, 5, 1))),
    ("band-stop 0.1:0.4 tr 0.005", 1501, bandstop(0.1, 0.4, 0.005)),
    ("band-stop 0.24:0.26 tr 0.004", 2049, bandstop(0.24, 0.26, 0.004)),
    ("4 bands, gains 1 0 0.5 0, weights 1 10 1 10", 401,
     multiband(0.02, [1, 0, 0.5, 0], [1, 10, 1, 10])),
    ("5 bands, staircase 1 0.75 0.5 0.25 0", 255,
     multiband(0.03, [1, 0.75, 0.5, 0.25, 0], [1, 1, 1, 1, 1])),
    ("6 bands, alternating, tr 0.005", 1001, multiband(0.005, [1, 0, 1, 0, 1, 0], [1, 2, 1, 2, 1, 2])),
    ("5 bands, alternating, tr 0.001", 8191, multiband(0.001, [0, 1, 0, 1, 0], [1, 1, 1, 1, 1])),
]


def worst_weighted_error(h, bands):
    h = np.asarray(h, dtype=float)
    n = len(h)
    spectrum = np.fft.rfft(h, GRID)
    f = np.arange(GRID // 2 + 1) / GRID
    amplitude = np.real(spectrum * np.exp(2j * np.pi * f * (n - 1) / 2))
    worst = 0.0
    for lo, hi, gain, weight in bands:
        inside = (f >= lo) & (f <= hi)
        worst = max(worst, float(np.max(weight * np.abs(amplitude[inside] - gain))))
    return worst


REMEZ_CHILD = r"""
import sys, time, warnings, json
import numpy as np, scipy.signal
taps = int(sys.argv[1]); bands = json.loads(sys.argv[2]); out = sys.argv[3]
edges = [f for b in bands for f in b[:2]]
converged = True
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    start = time.perf_counter()
    h = scipy.signal.remez(taps, edges, [b[2] for b in bands], weight=[b[3] for b in bands],
                           fs=1.0)
    seconds = time.perf_counter() - start
    converged = not any("iteration" in str(w.message).lower() or "fail" in str(w.message).lower()
                        for w in caught)
converged = converged and bool(np.all(np.isfinite(h)))
np.savetxt(out, h, fmt="%.17g")
print(json.dumps({"converged": converged, "seconds": seconds}))
"""


def run_remez(taps, bands, folder):
    import json
    out = os.path.join(folder, "remez.txt")
    try:
        done = subprocess.run([sys.executable, "-c", REMEZ_CHILD, str(taps), json.dumps(bands), out],
                              capture_output=True, text=True, timeout=REMEZ_LIMIT)
    except subprocess.TimeoutExpired:
        return {"converged": False, "seconds": REMEZ_LIMIT, "error": math.nan, "note": "timeout"}
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["?"])[-1]
        return {"converged": False, "seconds": math.nan, "error": math.nan, "note": last[:40]}
    result = json.loads(done.stdout.strip().splitlines()[-1])
    result["error"] = worst_weighted_error(np.loadtxt(out), bands)
    result["note"] = ""
    return result


def run_ours(driver, taps, bands, folder):
    out = os.path.join(folder, "ours.txt")
    memory = os.path.join(folder, "memory.txt")
    args = ["/usr/bin/time", "-f", "%M", "-o", memory, driver, str(taps)]
    args += ["%r:%r:%r:%r" % tuple(float(v) for v in b) for b in bands]
    with open(out, "w") as taps_file:
        done = subprocess.run(args, stdout=taps_file, stderr=subprocess.PIPE, text=True)
    state, iterations, _, seconds, cpu = done.stderr.split()[:5]
    with open(memory) as m:
        peak = int(m.read().split()[-1]) / 1024.0
    error = worst_weighted_error(np.loadtxt(out), bands) if state != "failed" else math.nan
    return {"state": state, "seconds": float(seconds), "cpu": float(cpu), "memory": peak, "error": error,
            "iterations": int(iterations)}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    quick = "--quick" in sys.argv
    driver = args[0] if args else "build/bench/equiripple_design"
    print("| case | taps | ours | s | cpu s | MB | worst error | remez | s | worst error | ours/remez |")
    print("|---|---:|---|---:|---:|---:|---:|---|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as folder:
        for name, taps, bands in CASES:
            if quick and taps >= 4000:
                continue
            ours = run_ours(driver, taps, bands, folder)
            remez = run_remez(taps, bands, folder)
            ratio = ours["error"] / remez["error"] if remez["converged"] else math.nan
            print("| %s | %d | %s | %.2f | %.2f | %.1f | %.3e | %s | %.2f | %.3e | %s |" % (
                name, taps, ours["state"], ours["seconds"], ours["cpu"], ours["memory"], ours["error"],
                ("yes" if remez["converged"] else "no") + (" " + remez["note"] if remez["note"] else ""),
                remez["seconds"], remez["error"],
                "%.4f" % ratio if not math.isnan(ratio) else "-"), flush=True)


if __name__ == "__main__":
    main()
