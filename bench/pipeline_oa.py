#!/usr/bin/python3
"""The brindlevar job in numpy/scipy, convolving with scipy.signal.oaconvolve.

The same job as bench/pipeline.py (same inputs, same output files, same
caveats about its bytes), but each full convolution is scipy's overlap-add
FFT convolution instead of np.convolve's direct sum: the fair opponent for
long kernels, where a direct sum costs M+1 products per sample.

Needs numpy and scipy (1.4 or later, for oaconvolve): run it with
/usr/bin/python3 (Debian's python3-numpy and python3-scipy).

    pipeline_oa.py --data-dir DIR [--out-dir OUT]

Reads DIR/inputs/Kernel.ker and DIR/inputs/inputwave.txt; writes OUT/kernels/
and OUT/outputs/ (OUT defaults to DIR).
"""

import argparse
import os

import numpy as np
from scipy import signal

NAMES = ("LowPass", "LowPass2", "HighPass", "Notch", "BandPass")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--out-dir")
    args = parser.parse_args()
    out_dir = args.out_dir or args.data_dir

    with open(os.path.join(args.data_dir, "inputs", "Kernel.ker")) as f:
        fields = f.read().split()
    m, center, half_width = int(fields[0]), float(fields[1]), float(fields[2])

    wave_path = os.path.join(args.data_dir, "inputs", "inputwave.txt")
    with open(wave_path) as f:
        count = int(f.readline().split()[0])
    x = np.loadtxt(wave_path, skiprows=1, max_rows=count + 1, ndmin=1)

    # firwin takes the cutoff relative to Nyquist; the parameter file gives it
    # in cycles per sample.
    low = signal.firwin(m + 1, 2 * (center - half_width), window="blackman")
    low2 = signal.firwin(m + 1, 2 * (center + half_width), window="blackman")
    h = m // 2
    high = -low2
    high[h] += 1.0
    notch = low + high
    band = -notch
    band[h] += 1.0
    kernels = (low, low2, high, notch, band)

    os.makedirs(os.path.join(out_dir, "kernels"), exist_ok=True)
    os.makedirs(os.path.join(out_dir, "outputs"), exist_ok=True)
    for name, kernel in zip(NAMES, kernels):
        np.savetxt(os.path.join(out_dir, "kernels", name + ".txt"), kernel, fmt="%.6g")
    for name, kernel in zip(NAMES, kernels):
        y = signal.oaconvolve(x, kernel)  # mode "full": N+M+1 values
        np.savetxt(os.path.join(out_dir, "outputs", name + "Out.txt"), y, fmt="%.6g",
                   header=str(count), comments="")


if __name__ == "__main__":
    main()
