#!/usr/bin/env python3
"""Writes the bundled example data folder: a parameter file and an input wave.

The wave is three tones plus a little noise, chosen so that each of the five
filters shows its effect with the band 0.2 +/- 0.05 cycles/sample:
  0.02 cycles/sample  passes LowPass, LowPass2 and Notch
  0.20 cycles/sample  inside the band: passes LowPass2 and BandPass only
  0.40 cycles/sample  passes HighPass and Notch

Usage: python3 examples/make_example.py [DATA_DIR]   (default examples/data)
"""
import math
import os
import random
import sys

KERNEL_LENGTH = 200          # M: kernels of 201 coefficients
CENTER, HALF_WIDTH = 0.2, 0.05
LAST_INDEX = 39999           # N: the wave holds N+1 = 40000 samples
TONES = [(0.02, 1.0), (0.20, 0.7), (0.40, 0.5)]  # (cycles/sample, amplitude)
NOISE = 0.05
SEED = 20261215


def main():
    data_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data")
    inputs = os.path.join(data_dir, "inputs")
    for sub in ("inputs", "kernels", "outputs"):
        os.makedirs(os.path.join(data_dir, sub), exist_ok=True)
    with open(os.path.join(inputs, "Kernel.ker"), "w", newline="\n") as f:
        f.write(f"{KERNEL_LENGTH}\n{CENTER}\n{HALF_WIDTH}\n0\n0\n")
    rng = random.Random(SEED)
    with open(os.path.join(inputs, "inputwave.txt"), "w", newline="\n") as f:
        f.write(f"{LAST_INDEX}\n")
        for n in range(LAST_INDEX + 1):
            x = sum(a * math.sin(2 * math.pi * freq * n) for freq, a in TONES)
            x += rng.gauss(0.0, NOISE)
            f.write(f"{x:.6g}\n")


if __name__ == "__main__":
    main()
