#!/usr/bin/python3
"""The brindlevar job written the way a numpy/scipy user would write it.

This is the comparison the benchmark times the tool against, not a reference
for its bytes: scipy's firwin centres its kernel on M/2 while the tool puts
the sinc peak at floor(M/2), and np.savetxt writes LF line ends and two-digit
exponents. The amount of work is the same: one parse of the wave, five full
convolutions with M+1 taps, five output files of N+M+2 lines.

Needs numpy and scipy: run it with /usr/bin/python3 (Debian's python3-numpy
and python3-scipy); a pyenv python3 earlier on PATH may have neither.

    pipeline.py --data-dir DIR [--out-dir OUT] [--convolve direct|oa]

--convolve oa convolves with scipy.signal.oaconvolve (overlap-add FFTs), the
fair opponent for long kernels, where a direct sum costs M+1 products per
sample; the default is np.convolve's direct sum.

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
    parser.add_argument("--convolve", choices=("direct", "oa"), default="direct")
    args = parser.parse_args()
    convolve = np.convolve if args.convolve == "direct" else signal.oaconvolve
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
        y = convolve(x, kernel)  # full: N+M+1 values
        np.savetxt(os.path.join(out_dir, "outputs", name + "Out.txt"), y, fmt="%.6g",
                   header=str(count), comments="")


if __name__ == "__main__":
    main()
