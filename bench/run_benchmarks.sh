#!/usr/bin/env bash
# Times brindlevar against the same job written with numpy/scipy, and checks
# that its peak memory does not grow with the length of the wave.
#
#   bench/run_benchmarks.sh            # full run: about 4-8 minutes on 2 cores
#   QUICK=1 bench/run_benchmarks.sh    # smoke: 10,000 samples, one run each
#   RUNS=10 bench/run_benchmarks.sh    # more timed runs per command (default 5)
#
# Other knobs: BENCH_DATA (workload folders and results; default bench-data/
# in the repository, which git ignores), BUILD_DIR (default build-bench/),
# PY (default /usr/bin/python3), FLOOR=1 (also build and run floor_bench),
# TOOL (an executable to time instead of building one; FLOOR still builds).
#
# What it does, in one invocation:
#  1. builds the tool, Release, in BUILD_DIR;
#  2. writes the workloads that are missing (bench/make_workload.py): the
#     main one with N = 999999 (1,000,000 samples), M = 299, band 0.2 +/- 0.05,
#     and those with 100,000 and 10,000,000 samples for the memory check;
#  3. runs hyperfine (--warmup 1, RUNS runs, JSON in BENCH_DATA/results/) on
#     the tool in each output mode and on bench/pipeline.py, each with the
#     data folder as working directory, so TempFile.txt lands there;
#  4. prints median times and pipeline/tool ratios, then peak resident memory
#     (/usr/bin/time -f %M) of default runs over 100,000 and 10,000,000
#     samples.
#
# Needs: cmake and g++, hyperfine, GNU time as /usr/bin/time (Debian package
# "time": apt-get install time; this script installs nothing), and numpy and
# scipy for /usr/bin/python3 (Debian python3-numpy and python3-scipy). The
# pipeline is run with /usr/bin/python3 on purpose: a pyenv or venv python3
# earlier on PATH usually has neither numpy nor scipy.
#
# Timings on a shared machine move with its load; the load average is printed
# with the results. The tool writes in large blocks by default; --line-flush
# hands every line to the system as it is written (one write per value),
# which is what makes that mode slow.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PY=${PY:-/usr/bin/python3}
BUILD_DIR=${BUILD_DIR:-$REPO/build-bench}
BENCH_DATA=${BENCH_DATA:-$REPO/bench-data}
QUICK=${QUICK:-0}
FLOOR=${FLOOR:-0}

if [[ $QUICK == 1 ]]; then
  RUNS=${RUNS:-1}
  WARMUP=0
  MAIN_COUNT=9999
  MEMORY_COUNTS=(999 99999)
else
  RUNS=${RUNS:-5}
  WARMUP=1
  MAIN_COUNT=999999
  MEMORY_COUNTS=(99999 9999999)
fi

SCRIPT=run_benchmarks.sh
# shellcheck source=bench/bench_common.sh
source "$REPO/bench/bench_common.sh"
require_tools
"$PY" -c 'import numpy, scipy' 2>/dev/null ||
  fail "$PY cannot import numpy and scipy (apt-get install python3-numpy python3-scipy, or set PY)"

start_seconds=$SECONDS

# ---- 1. build ----
targets=(brindlevar)
[[ $FLOOR == 1 ]] && targets+=(floor_bench)
if [[ -z ${TOOL:-} || $FLOOR == 1 ]]; then
  build_tool "$BUILD_DIR" bench -DBRINDLEVAR_BUILD_BENCH=ON -- "${targets[@]}"
fi
TOOL=$(realpath -m "${TOOL:-$BUILD_DIR/brindlevar}")
[[ -x $TOOL ]] || fail "$TOOL is not an executable"

# ---- 2. workloads ----
workload() {  # count: prints the data folder
  local dir=$BENCH_DATA/n$1
  make_workload "$dir" --count "$1"
  echo "$dir"
}
MAIN_DIR=$(workload "$MAIN_COUNT")
MEMORY_DIRS=()
for count in "${MEMORY_COUNTS[@]}"; do MEMORY_DIRS+=("$(workload "$count")"); done
RESULTS=$BENCH_DATA/results
mkdir -p "$RESULTS"

# ---- 3. timings ----
tool=$(printf %q "$TOOL")
py=$(printf %q "$PY")
pipeline=$(printf %q "$REPO/bench/pipeline.py")
echo "== timing on $((MAIN_COUNT + 1)) samples, M = 299: $RUNS run(s) each after $WARMUP warm-up"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
(
  cd "$MAIN_DIR"
  hyperfine --warmup "$WARMUP" --runs "$RUNS" --export-json "$RESULTS/times.json" \
    -n "tool (default)" "$tool --data-dir . --no-progress" \
    -n "tool --jobs 1" "$tool --data-dir . --no-progress --jobs 1" \
    -n "tool --jobs 2" "$tool --data-dir . --no-progress --jobs 2" \
    -n "tool --line-flush" "$tool --data-dir . --no-progress --line-flush" \
    -n "numpy/scipy pipeline" "$py $pipeline --data-dir . --out-dir pipeline"
)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Both sides must have done the whole job: N+M+2 lines in every output.
expected_lines=$((MAIN_COUNT + 299 + 2))
for file in "$MAIN_DIR"/outputs/*Out.txt "$MAIN_DIR"/pipeline/outputs/*Out.txt; do
  lines=$(wc -l <"$file")
  [[ $lines == "$expected_lines" ]] || fail "$file has $lines lines, expected $expected_lines"
done

# ---- 4. peak memory ----
peak_kb() {  # folder, command...: peak resident set of the command, in KB
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f %M -o "$RESULTS/peak.txt" "$@" >/dev/null)
  tail -1 "$RESULTS/peak.txt"
}
echo "== peak memory"
memory_rows=()
for dir in "${MEMORY_DIRS[@]:0:1}" "$MAIN_DIR" "${MEMORY_DIRS[@]:1}"; do
  count=$(head -1 "$dir/inputs/inputwave.txt")
  tool_kb=$(peak_kb "$dir" "$TOOL" --data-dir . --no-progress)
  # The pipeline holds the whole wave and each full convolution in memory;
  # over 10,000,000 samples it would take minutes, so it is measured only on
  # the smaller workloads, for scale.
  if ((count <= MAIN_COUNT)); then
    pipeline_kb=$(peak_kb "$dir" "$PY" "$REPO/bench/pipeline.py" --data-dir . --out-dir pipeline)
  else
    pipeline_kb=-
    # Half a gigabyte of output that nothing reads; the input is kept so
    # that the next run need not write it again.
    rm -f "$dir"/outputs/*Out.txt
  fi
  memory_rows+=("$((count + 1)) $tool_kb $pipeline_kb")
done

# ---- report ----
"$PY" - "$RESULTS/times.json" "$load_after" "${memory_rows[@]}" <<'EOF' | tee "$RESULTS/summary.txt"
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
load_after = sys.argv[2]
memory = [row.split() for row in sys.argv[3:]]

by_name = {r["command"]: r for r in results}
pipeline = by_name["numpy/scipy pipeline"]["median"]
print()
print("median wall time over %d run(s); pipeline/tool > 1: the tool is faster"
      % len(results[0]["times"]))
print("%-26s %10s %10s %9s %9s %15s" % ("command", "median s", "min s", "user s", "sys s",
                                       "pipeline/tool"))
for r in results:
    print("%-26s %10.3f %10.3f %9.3f %9.3f %15.2f" % (r["command"], r["median"], r["min"],
                                                      r["user"], r["system"],
                                                      pipeline / r["median"]))
print("load average after: %s" % load_after)
print()
print("peak resident memory (/usr/bin/time -f %M); tool with its default options")
print("%12s %12s %16s" % ("samples", "tool KB", "pipeline KB"))
for samples, tool_kb, pipeline_kb in memory:
    print("%12s %12s %16s" % ("{:,}".format(int(samples)), tool_kb, pipeline_kb))
EOF

if [[ $FLOOR == 1 ]]; then
  echo "== floor benchmark"
  "$BUILD_DIR/bench/floor_bench" | tee "$RESULTS/floor.txt"
fi

echo "== done in $((SECONDS - start_seconds)) s; JSON and summary in $RESULTS"
