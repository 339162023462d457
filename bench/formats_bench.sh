#!/usr/bin/env bash
# Times `filter` on binary signal files against sox and against the same job
# in soundfile + scipy, and f64 against text, with peak memory.
#
#   bench/formats_bench.sh             # 10,000,000 frames
#   QUICK=1 bench/formats_bench.sh     # 100,000 frames, one run each
#   RUNS=5 bench/formats_bench.sh      # timed runs per command (default 3)
#
# BENCH_DATA (default bench-data/formats in the repository), BUILD_DIR
# (default build-bench/), PY (default /usr/bin/python3), TOOL (an executable
# to time instead of building one).
#
# 1. A stereo float WAV of FRAMES frames at 44.1 kHz (two tones and noise),
#    band-passed 300 to 600 Hz with M = 322: the tool (kernel designed on
#    the spot from the file's rate), `sox in.wav out.wav sinc 300-600` (sox
#    designs its own 323 taps) and bench/soundfile_job.py (the tool's
#    kernel, scipy.signal.oaconvolve), each writing a float WAV.
# 2. FRAMES samples as f64 in and out against the same samples as text in
#    and out, M = 299.
# Peak resident memory: /usr/bin/time -f %M of one more run of each.
#
# Needs: cmake and g++, hyperfine, GNU time, sox, and numpy, scipy and
# soundfile for PY (python3-numpy, python3-scipy, python3-soundfile).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PY=${PY:-/usr/bin/python3}
BUILD_DIR=${BUILD_DIR:-$REPO/build-bench}
BENCH_DATA=${BENCH_DATA:-$REPO/bench-data/formats}
QUICK=${QUICK:-0}
SCRIPT=formats_bench.sh
# shellcheck source=bench/bench_common.sh
source "$REPO/bench/bench_common.sh"

if [[ $QUICK == 1 ]]; then FRAMES=100000 RUNS=1; else FRAMES=${FRAMES:-10000000}; fi
RUNS=${RUNS:-3}
require_tools
command -v sox >/dev/null || fail "sox not found (apt-get install sox)"
"$PY" -c 'import numpy, scipy, soundfile' 2>/dev/null ||
  fail "$PY lacks numpy, scipy or soundfile (python3-numpy python3-scipy python3-soundfile)"

if [[ -z ${TOOL:-} ]]; then
  build_tool "$BUILD_DIR" formats -- brindlevar
  TOOL=$BUILD_DIR/brindlevar
fi
mkdir -p "$BENCH_DATA/results"
cd "$BENCH_DATA"

if [[ ! -s in-$FRAMES.wav ]]; then
  echo "== writing $FRAMES frames of stereo float WAV and f64, and the text of the f64"
  "$PY" - "$FRAMES" <<'PYTHON'
import sys
import numpy as np
import soundfile
n = int(sys.argv[1])
t = np.arange(n) / 44100.0
rng = np.random.default_rng(7)
x = np.stack([0.3 * np.sin(2 * np.pi * 440 * t), 0.3 * np.sin(2 * np.pi * 2500 * t)], axis=1)
x += 0.05 * rng.standard_normal(x.shape)
soundfile.write("in-%d.wav" % n, x, 44100, subtype="FLOAT")
x[:, 0].astype("<f8").tofile("in-%d.f64" % n)
with open("in-%d.txt" % n, "w") as f:
    f.write("%d\n" % (n - 1))
    np.savetxt(f, x[:, 0], fmt="%.6g")
PYTHON
fi
"$TOOL" design bandpass --length 322 --band 300:600 --rate 44100 -o bp322.txt
"$TOOL" design bandpass --length 299 --band 0.15:0.25 -o bp299.txt

echo "== stereo WAV, $FRAMES frames, band-pass 300-600 Hz"
hyperfine --warmup 1 --runs "$RUNS" --export-json results/wav-$FRAMES.json \
  -n tool "$TOOL filter bandpass --length 322 --band 300Hz:600Hz -i in-$FRAMES.wav -o out-tool.wav" \
  -n sox "sox in-$FRAMES.wav -e floating-point out-sox.wav sinc 300-600" \
  -n soundfile+scipy "$PY $REPO/bench/soundfile_job.py bp322.txt in-$FRAMES.wav out-py.wav"
echo "== f64 against text, $FRAMES samples, M = 299"
hyperfine --warmup 1 --runs "$RUNS" --export-json results/f64-$FRAMES.json \
  -n f64 "$TOOL filter --kernel bp299.txt -i in-$FRAMES.f64 -o out.f64" \
  -n text "$TOOL filter --kernel bp299.txt -i in-$FRAMES.txt -o out.txt"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "== peak resident memory, KB"
echo "tool            $(peak "$TOOL" filter bandpass --length 322 --band 300Hz:600Hz -i in-$FRAMES.wav -o out-tool.wav)"
echo "sox             $(peak sox in-$FRAMES.wav -e floating-point out-sox.wav sinc 300-600)"
echo "soundfile+scipy $(peak "$PY" "$REPO/bench/soundfile_job.py" bp322.txt in-$FRAMES.wav out-py.wav)"
echo "tool f64        $(peak "$TOOL" filter --kernel bp299.txt -i in-$FRAMES.f64 -o out.f64)"
echo "tool text       $(peak "$TOOL" filter --kernel bp299.txt -i in-$FRAMES.txt -o out.txt)"
"$PY" - <<'PYTHON'
import soundfile, numpy as np
a, _ = soundfile.read("out-tool.wav")
b, _ = soundfile.read("out-py.wav")
print("== tool against soundfile+scipy: largest difference %.3g" % np.abs(a - b).max())
PYTHON
rm -f out-tool.wav out-sox.wav out-py.wav out.f64 out.txt
