#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the three fuzz targets.

Run from anywhere: python3 fuzz/make_corpus.py. Seeds are named by what
they hold; minimized finds are added beside them under their own names.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# reader_fuzz operations
D, B, LU, LI, L, REW, REOPEN, CLOSE, OPEN, MISSING = range(10)


def reader(ops, content, boundary=False):
    """boundary: the file starts 1 to 10 bytes before the reader's block end."""
    head = len(ops) | (0xE0 if boundary else 0)
    return bytes([head] + list(ops)) + content


READER = {
    "two_lines": reader([D, D, D], b"1.5\n2.5\n"),
    "two_lines_no_feed": reader([D, D, D], b"1.5\n2.5"),
    "grammar": reader([D] * 8, b"  -.5e+1 1. .5 007 . - 2e 2e+"),
    "twelve_abc": reader([D, D, D], b"12abc"),
    "comma": reader([D, D], b"1,5"),
    "exponent_fraction": reader([D, D], b"1e5.5"),
    "overflow": reader([D, REOPEN, D, D], b"1e400 -1e400 1e-400"),
    "inf_nan_hex": reader([D, D, REOPEN, D, REOPEN, D, D], b"inf nan\n0x10"),
    "byte_order_mark": reader([D], b"\xef\xbb\xbf1.0\n"),
    "subnormal": reader([D, D, D], b"4.9406564584124654e-324 2.2250738585072011e-308 -0"),
    "halfway": reader([D, D], b"1.00000000000000011102230246251565404236316680908203125\n"
                               b"9007199254740993\n"),
    "long_mantissa": reader([D], b"0." + b"3" * 900 + b"e1"),
    "line_unsigned": reader([LU] * 9, b"42\n  42 samples\n+7\n3.9\n-1\n4294967296\nabc\n\n   \n"),
    "line_int": reader([LI] * 4, b"-5\n2147483648\n-2147483649\n-0\n"),
    "bool": reader([B] * 7, b"1 0 01 2 -1 true 1.5"),
    "bool_fraction": reader([B, D], b"1.5"),
    "line_after_double": reader([D, LU, D], b"3 trailing\n4\n"),
    "lone_cr": reader([LU, D], b"5\r6\r7\r"),
    "crlf": reader([L, L, L, LU], b"abc\r\nde\r\r\n\r\n17\r\n"),
    "rewind_after_last": reader([D, D, REW, D], b"1 2"),
    "rewind_after_fail": reader([D, D, D, REW, D, REOPEN, D], b"1 2\n"),
    "open_missing_then_file": reader([CLOSE, MISSING, D, OPEN, D], b"8.5\n"),
    "open_on_open": reader([OPEN, D, CLOSE, OPEN, D], b"3 4"),
    "closed_reads": reader([CLOSE, D, CLOSE, L, REW, LU], b"1\n"),
    "empty": reader([D, L, LU, B], b""),
    "blank": reader([D, REOPEN, LU, LU], b" \t\n\v\f\r\n"),
    "nul_and_high_bytes": reader([D, REOPEN, L, LU], b"\x00\x80\xff1\n\xc3\xa92\n"),
    "count_line_then_samples": reader([LU, D, D, D, D], b"2\n1\n-2\n3.5\n"),
    "parameter_file": reader([LU, D, D, D, B], b"4\n0.2\n0.1\n0\n1\n"),
    "boundary_number": reader([D, D, D], b"-1.2345e-12 6.5", boundary=True),
    "boundary_crlf": reader([L, LU, L], b"a\r\n17\r\nlast", boundary=True),
    "boundary_line_number": reader([LU, LI, D], b"4294967295\n-2147483648\n1e5", boundary=True),
    "trailing_text": reader([D, REOPEN, LU, D, D], b"1.2.3\n1-0.5-1 1e5inf"),
    "decimal_comma": reader([D, REOPEN, B], b"3,75\n"),
    "boundary_decimal_comma": reader([D], b"-0,055", boundary=True),
    "line_not_integer": reader([LU, LU, LI, LU], b"4.5\n1e3 taps\n-0.5\n300 taps\n"),
    "bool_not_integer": reader([B, REOPEN, B], b"1.5 1x"),
    "nul_in_line": reader([LU, LU, LU], b"42\n7\x00\n8\n"),
    "nul_after_value": reader([D, D, L], b"1.5 2\x00\n"),
    "boundary_zeros": reader([L, D], b"\x00" * 64, boundary=True),
}

# parse_fuzz: 8 bytes of a double to format, then text to parse
def parse(value, text):
    return struct.pack("<d", value) + text


PARSE = {
    "zero": parse(0.0, b"0"),
    "negative_zero": parse(-0.0, b"-0"),
    "one_million_edge": parse(999999.5, b"999999.5"),
    "tie_even": parse(123456.5, b"123456.5"),
    "tie_even_up": parse(123457.5, b"123457.5"),
    "fixed_edge": parse(9.999996e-5, b"9.999996e-5"),
    "subnormal": parse(5e-324, b"4.94066e-324"),
    "largest": parse(1.7976931348623157e308, b"1.79769e+308"),
    "infinity": parse(float("inf"), b"inf"),
    "nan": parse(float("nan"), b"nan"),
    "overflow_text": parse(1.0, b"-1e400"),
    "underflow_text": parse(1.0, b"1e-400"),
    "unsigned_limits": parse(4294967295.0, b"4294967295"),
    "unsigned_over": parse(4294967296.0, b"4294967296"),
    "int_min": parse(-2147483648.0, b"-2147483648"),
    "blank": parse(1.0, b" \t\r\n"),
    "leading_zeros": parse(7.0, b"0000000000000000000000000007"),
    "hex_text": parse(16.0, b"0x10"),
    "sign_only": parse(2.0, b"+"),
    "exponent_mark_only": parse(2.0, b"2e+"),
    "long_exponent": parse(5000.0, b"5e" + b"0" * 40 + b"3"),
    "trailing_text": parse(1.0, b"1.2.3"),
    "decimal_comma": parse(1.0, b"0,055"),
    "not_integer": parse(4.5, b" 4.5e0 x"),
    "nul_text": parse(1.0, b"17 \x00"),
    "halfway_long": parse(1.0, b"1.00000000000000011102230246251565404236316680908203125" + b"0" * 50 + b"1"),
}

# run_fuzz: option bits, parameter file length, parameter file, input wave
LINE_FLUSH, TWO_JOBS, OLD_FILES, PLOT, NO_WAVE, NO_PARAMETERS = 1, 2, 4, 8, 16, 32
FFT, DIRECT = 64, 128  # the convolution method; neither: auto


def run(options, parameters, wave):
    return bytes([options, len(parameters)]) + parameters + wave


GOOD_PARAMETERS = b"4\n0.2\n0.1\n0\n1\n"
GOOD_WAVE = b"5\n1\n-2\n3.5\n0\n0.25\n1e-3\n"
RUN = {
    "valid": run(0, GOOD_PARAMETERS, GOOD_WAVE),
    "valid_old_files": run(OLD_FILES, GOOD_PARAMETERS, GOOD_WAVE),
    "valid_line_flush_two_jobs_plot": run(LINE_FLUSH | TWO_JOBS | PLOT, GOOD_PARAMETERS, GOOD_WAVE),
    "crlf_one_line_values": run(OLD_FILES, b"7 and text\r\n0.3 0.08\t0 1\r\n", b"3 words\r\n1 2\t3\r\n4\r\n"),
    "odd_length": run(0, b"5\n0.1\n0.05\n", b"0\n7\n"),
    "no_parameters": run(OLD_FILES | NO_PARAMETERS, b"", GOOD_WAVE),
    "no_wave": run(OLD_FILES | NO_WAVE, GOOD_PARAMETERS, b""),
    "length_zero": run(OLD_FILES, b"0\n0.2\n0.1\n", GOOD_WAVE),
    "length_negative": run(OLD_FILES, b"-4\n0.2\n0.1\n", GOOD_WAVE),
    "length_too_large": run(OLD_FILES, b"65536\n0.2\n0.1\n", GOOD_WAVE),
    "cutoff_zero": run(OLD_FILES, b"4\n0.1\n0.1\n", GOOD_WAVE),
    "centre_overflow": run(OLD_FILES, b"4\n1e999\n0.1\n", GOOD_WAVE),
    "flag_two": run(OLD_FILES, b"4\n0.2\n0.1\n0\n2\n", GOOD_WAVE),
    "huge_count_short_file": run(OLD_FILES, GOOD_PARAMETERS, b"4294967295\n1\n2\n3\n"),
    "too_few_samples": run(OLD_FILES, GOOD_PARAMETERS, b"5\n1\n2\n"),
    "sample_not_a_number": run(OLD_FILES, GOOD_PARAMETERS, b"3\n1\n2\nabc\n4\n"),
    "sample_overflow": run(OLD_FILES, GOOD_PARAMETERS, b"1\n1\n-1e400\n"),
    "blank_count_line": run(OLD_FILES, GOOD_PARAMETERS, b"  \n1\n"),
    "binary_wave": run(OLD_FILES, GOOD_PARAMETERS, b"\x00\xff\x80\x01\n\x7f\xfe"),
    "binary_parameters": run(OLD_FILES, b"\x00\x01\xff\x80\x0a\x0d", GOOD_WAVE),
    "wide_band": run(0, b"8\n0.3\n0.4\n", b"2\n1e300\n-1e300\n5e-324\n"),
    "count_zero": run(0, b"1\n0.25\n0.05\n", b"0\n-0\n"),
    "fft": run(FFT | OLD_FILES, GOOD_PARAMETERS, GOOD_WAVE),
    "direct_two_jobs": run(DIRECT | TWO_JOBS, GOOD_PARAMETERS, GOOD_WAVE),
    "fft_long_kernel": run(FFT | TWO_JOBS, b"1500\n0.2\n0.05\n", GOOD_WAVE),
    "auto_long_kernel": run(OLD_FILES, b"1100\n0.1\n0.02\n", b"3\n1\n-1\n2\n0.5\n"),
    "fft_sample_overflow": run(FFT | OLD_FILES, GOOD_PARAMETERS, b"2\n1e308\n1e308\n1e308\n"),
}


def write(folder, seeds):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


write("reader_fuzz", READER)
write("parse_fuzz", PARSE)
write("run_fuzz", RUN)
