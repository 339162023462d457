#!/usr/bin/env python3
"""The formats benchmark's job written with soundfile and scipy: read a WAV,
band-pass every channel with the tool's own kernel (a kernel file) by
scipy.signal.oaconvolve, write a float WAV.

    soundfile_job.py KERNEL IN.wav OUT.wav
"""
import sys

import numpy as np
import scipy.signal
import soundfile


def main():
    kernel_path, input_path, output_path = sys.argv[1:4]
    h = np.loadtxt(kernel_path)
    x, rate = soundfile.read(input_path, dtype="float64", always_2d=True)
    y = scipy.signal.oaconvolve(x, h[:, None], axes=0)
    soundfile.write(output_path, y, rate, subtype="FLOAT")


main()
