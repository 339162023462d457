#!/usr/bin/env bash
# Times brindlevar against the numpy/scipy job with FFT convolution
# (bench/pipeline.py --convolve oa, scipy.signal.oaconvolve) as the kernel grows, and
# measures the peak memory of both.
#
#   bench/method_sweep.sh            # full: 1,000,000 samples, M = 299 .. 262143
#   QUICK=1 bench/method_sweep.sh    # smoke: 10,000 samples, M = 299 and 4095, one run
#   TOOL_ARGS="--jobs 1" bench/method_sweep.sh     # options for every tool run
#   RUNS=5 bench/method_sweep.sh     # timed runs per command (default 3)
#
# Other knobs as in run_benchmarks.sh: BENCH_DATA (default bench-data/ in
# the repository, which git ignores), BUILD_DIR (default build-bench/), PY
# (default /usr/bin/python3); and TOOL, an executable to time instead of
# building one.
#
# What it does, in one invocation:
#  1. builds the tool, Release, in BUILD_DIR (unless TOOL is given);
#  2. writes the workloads that are missing (bench/make_workload.py), one
#     data folder per kernel length M, all with the same wave;
#  3. runs one hyperfine (--warmup 1, RUNS runs, JSON in BENCH_DATA/results/)
#     over the tool with its default options (plus TOOL_ARGS) and
#     bench/pipeline.py --convolve oa for every M, each in its data folder;
#  4. checks that every output of both has N+M+2 lines, then prints median
#     times, pipeline/tool ratios and peak resident memory (/usr/bin/time
#     -f %M) of one more run of each.
#
# Output files (half a gigabyte per length on the full run) are removed once
# they are checked; the inputs stay for the next run.
#
# Needs: cmake and g++, hyperfine, GNU time as /usr/bin/time (Debian package
# "time"), and numpy and scipy for /usr/bin/python3 (python3-numpy,
# python3-scipy).
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PY=${PY:-/usr/bin/python3}
BUILD_DIR=${BUILD_DIR:-$REPO/build-bench}
BENCH_DATA=${BENCH_DATA:-$REPO/bench-data}
QUICK=${QUICK:-0}
TOOL_ARGS=${TOOL_ARGS:-}

if [[ $QUICK == 1 ]]; then
  RUNS=${RUNS:-1}
  WARMUP=0
  COUNT=9999
  LENGTHS=(299 4095)
else
  RUNS=${RUNS:-3}
  WARMUP=1
  COUNT=999999
  LENGTHS=(299 1023 4095 16383 65535 262143)
fi

SCRIPT=method_sweep.sh
# shellcheck source=bench/bench_common.sh
source "$REPO/bench/bench_common.sh"
require_tools
"$PY" -c 'from scipy.signal import oaconvolve' 2>/dev/null ||
  fail "$PY cannot import scipy.signal.oaconvolve (apt-get install python3-scipy, or set PY)"

start_seconds=$SECONDS

# ---- 1. build ----
if [[ -z ${TOOL:-} ]]; then
  build_tool "$BUILD_DIR" sweep -- brindlevar
  TOOL=$BUILD_DIR/brindlevar
fi
TOOL=$(realpath -m "$TOOL")
[[ -x $TOOL ]] || fail "$TOOL is not an executable"

# ---- 2. workloads ----
workload() {  # length: prints the data folder
  local dir=$BENCH_DATA/sweep-n$COUNT-m$1
  make_workload "$dir" --count "$COUNT" --length "$1"
  echo "$dir"
}
DIRS=()
for length in "${LENGTHS[@]}"; do DIRS+=("$(workload "$length")"); done
RESULTS=$BENCH_DATA/results
mkdir -p "$RESULTS"

remove_outputs() {
  local dir
  for dir in "${DIRS[@]}"; do rm -f "$dir"/outputs/*Out.txt "$dir"/pipeline/outputs/*Out.txt; done
}
check_outputs() {  # dir length: both sides wrote N+M+2 lines in every output
  local dir=$1 length=$2 file lines
  for file in "$dir"/outputs/*Out.txt "$dir"/pipeline/outputs/*Out.txt; do
    [[ -e $file ]] || fail "$file is missing"
    lines=$(wc -l <"$file")
    [[ $lines == "$((COUNT + length + 2))" ]] ||
      fail "$file has $lines lines, expected $((COUNT + length + 2))"
  done
}

# ---- 3. timings ----
tool="$(printf %q "$TOOL") --data-dir . --no-progress $TOOL_ARGS"
pipeline="$(printf %q "$PY") $(printf %q "$REPO/bench/pipeline.py") --data-dir . --out-dir pipeline --convolve oa"
commands=()
for i in "${!LENGTHS[@]}"; do
  dir=$(printf %q "${DIRS[$i]}")
  commands+=(-n "tool M=${LENGTHS[$i]}" "cd $dir && $tool")
  commands+=(-n "oaconvolve M=${LENGTHS[$i]}" "cd $dir && $pipeline")
done
echo "== timing on $((COUNT + 1)) samples, M = ${LENGTHS[*]}: $RUNS run(s) each after $WARMUP warm-up"
echo "   tool options: --data-dir . --no-progress $TOOL_ARGS"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
hyperfine --warmup "$WARMUP" --runs "$RUNS" --export-json "$RESULTS/sweep.json" "${commands[@]}"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
for i in "${!LENGTHS[@]}"; do check_outputs "${DIRS[$i]}" "${LENGTHS[$i]}"; done
remove_outputs

# ---- 4. peak memory ----
peak_kb() {  # folder, command...: peak resident set of the command, in KB
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f %M -o "$RESULTS/peak.txt" "$@" >/dev/null)
  tail -1 "$RESULTS/peak.txt"
}
echo "== peak memory"
memory_rows=()
for i in "${!LENGTHS[@]}"; do
  # TOOL_ARGS is split into words on purpose: it holds options.
  # shellcheck disable=SC2086
  tool_kb=$(peak_kb "${DIRS[$i]}" "$TOOL" --data-dir . --no-progress $TOOL_ARGS)
  pipeline_kb=$(peak_kb "${DIRS[$i]}" "$PY" "$REPO/bench/pipeline.py" --data-dir . --out-dir pipeline --convolve oa)
  memory_rows+=("${LENGTHS[$i]} $tool_kb $pipeline_kb")
  remove_outputs
done

# ---- report ----
"$PY" - "$RESULTS/sweep.json" "$load_after" "${memory_rows[@]}" <<'EOF' | tee "$RESULTS/sweep-summary.txt"
import json
import sys

results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
load_after = sys.argv[2]
memory = {row.split()[0]: row.split()[1:] for row in sys.argv[3:]}

runs = len(next(iter(results.values()))["times"])
print()
print("median wall time over %d run(s); pipeline/tool > 1: the tool is faster" % runs)
print("%8s %12s %16s %15s %12s %16s" % ("M", "tool s", "oaconvolve s", "pipeline/tool",
                                       "tool KB", "oaconvolve KB"))
for m, (tool_kb, pipeline_kb) in memory.items():
    tool = results["tool M=" + m]["median"]
    pipeline = results["oaconvolve M=" + m]["median"]
    print("%8s %12.3f %16.3f %15.2f %12s %16s" % (m, tool, pipeline, pipeline / tool, tool_kb,
                                                pipeline_kb))
print("load average after: %s" % load_after)
EOF

echo "== done in $((SECONDS - start_seconds)) s; JSON and summary in $RESULTS"
