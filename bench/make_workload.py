#!/usr/bin/python3
"""Writes a data folder for timing brindlevar: inputs/, kernels/, outputs/.

inputs/inputwave.txt holds the count N on its first line, then the N+1 samples
x[0] .. x[N] one per line (%.6g): a few tones plus white noise, from a fixed
seed, so every run of the benchmark filters the same text.
inputs/Kernel.ker asks for M = 299 (300 taps) and the band 0.2 +/- 0.05.

Run it with the system interpreter (/usr/bin/python3), which has numpy.

    make_workload.py DIR                 # N = 999999: 1,000,000 samples
    make_workload.py DIR --count 99999   # 100,000 samples
    make_workload.py DIR --count 9999999 # 10,000,000 samples (about 95 MB)
"""

import argparse
import os
import sys

import numpy as np

# Tones as (cycles per sample, amplitude): one under the band, one inside it,
# one above it, plus a slow drift, so every one of the five kernels passes
# something and its output is not mostly zeros.
TONES = ((0.013, 0.8), (0.19, 0.5), (0.21, 0.3), (0.37, 0.4), (0.0007, 0.2))
NOISE_RMS = 0.1
SEED = 20240611

# Samples formatted per write: bounds the memory of the 10-million-sample
# workload to a few tens of megabytes.
CHUNK = 1 << 18


def make_signal(first, count, rng):
    n = np.arange(first, first + count, dtype=np.float64)
    x = rng.normal(0.0, NOISE_RMS, count)
    for frequency, amplitude in TONES:
        x += amplitude * np.sin(2.0 * np.pi * frequency * n + frequency * 17.0)
    return x


def write_wave(path, count_field):
    rng = np.random.default_rng(SEED)
    samples = count_field + 1
    with open(path, "w", newline="\n") as out:
        out.write("%d\n" % count_field)
        for first in range(0, samples, CHUNK):
            block = make_signal(first, min(CHUNK, samples - first), rng)
            out.write("\n".join(["%.6g" % v for v in block.tolist()]))
            out.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", help="data folder to create or refresh")
    parser.add_argument("--count", type=int, default=999999,
                        help="count field N; the wave holds N+1 samples (default 999999)")
    parser.add_argument("--length", type=int, default=299, help="kernel length M (default 299)")
    parser.add_argument("--center", default="0.2", help="band centre, cycles per sample")
    parser.add_argument("--half-width", default="0.05", help="band half width")
    args = parser.parse_args()
    if not 0 <= args.count <= 0xFFFFFFFF:
        sys.exit("make_workload.py: --count must fit 32 bits")

    for sub in ("inputs", "kernels", "outputs"):
        os.makedirs(os.path.join(args.folder, sub), exist_ok=True)
    with open(os.path.join(args.folder, "inputs", "Kernel.ker"), "w", newline="\n") as out:
        out.write("%d\n%s\n%s\n0\n0\n" % (args.length, args.center, args.half_width))
    # Written under a temporary name so that an interrupted run never leaves a
    # short wave that a later run would take as complete.
    wave = os.path.join(args.folder, "inputs", "inputwave.txt")
    write_wave(wave + ".part", args.count)
    os.replace(wave + ".part", wave)


if __name__ == "__main__":
    main()
