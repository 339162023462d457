#!/usr/bin/env python3
"""Writes the seed inputs of npy_fuzz and csv_fuzz.

Run with a python3 that has numpy: /usr/bin/python3 fuzz/make_signal_corpus.py.
Seeds are named by what they hold.
"""
import io
import os

import numpy as np
from numpy.lib import format as npformat

HERE = os.path.dirname(os.path.abspath(__file__))


def npy(array, version=None):
    out = io.BytesIO()
    if version is None:
        np.save(out, array)
    else:
        npformat.write_array(out, array, version=version)
    return out.getvalue()


NPY = {
    "mono_f8": npy(np.array([0.5, -1.0, 2.0])),
    "stereo_f4": npy(np.array([[1, 2], [3, 4]], dtype="<f4")),
    "empty": npy(np.zeros(0)),
    "version_2": npy(np.array([1.0]), (2, 0)),
    "int16": npy(np.array([1, 2], dtype="<i2")),
    "fortran": npy(np.asfortranarray(np.zeros((2, 3)))),
    "three_dimensions": npy(np.zeros((1, 2, 2))),
    "nan": npy(np.array([np.nan, 1.0])),
    "short_data": npy(np.array([1.0, 2.0]))[:-3],
}

# Byte 0: the column that must hold numbers (0xff: all).
CSV = {
    "time_value": b"\x01time,value\r\n0,1.5\r\n0.1,-2\r\n",
    "all_numbers": b"\xff1 2 3\n4 5 6\n",
    "quoted_header": b'\x00"a, b","c""d"\n1,2\n',
    "dates": b"\x012024-01-01,1\n2024-01-02,2e-3\n",
    "missing_field": b"\xfft,v\n1\n",
    "blank_lines": b"\xff\n\nx\n1\n\n2\n",
    "decimal_comma": b'\xff"1,5",2\n',
}


def write(folder, seeds):
    os.makedirs(os.path.join(HERE, "corpus", folder), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
            f.write(data)


write("npy_fuzz", NPY)
write("csv_fuzz", CSV)
