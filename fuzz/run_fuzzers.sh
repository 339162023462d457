#!/bin/sh
# Runs each fuzz target in turn, one process at a time.
#   fuzz/run_fuzzers.sh <build dir> [seconds per target] [work dir]
# FUZZ_TARGETS="npy_fuzz csv_fuzz" runs only those.
# The corpus grows in the work dir (seeded from fuzz/corpus); crashes land in
# <work dir>/artifacts-<target>/. Minimize a find with
#   <build dir>/fuzz/<target> -minimize_crash=1 -runs=10000 <crash file>
# and add it under fuzz/corpus/<target>/ with a name that says what it is.
set -eu
build=${1:?build dir}
seconds=${2:-600}
work=${3:-/tmp/brindlevar-fuzz}
source_dir=$(cd "$(dirname "$0")" && pwd)
# Temporary files on tmpfs when there is one: the targets write a file per input.
if [ -d /dev/shm ]; then export TMPDIR=/dev/shm; fi
# A small quarantine: the default 256 MB, refilled on every input, costs
# more time in page faults than the targets themselves.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8}
for target in ${FUZZ_TARGETS:-reader_fuzz parse_fuzz run_fuzz npy_fuzz csv_fuzz}; do
  mkdir -p "$work/$target" "$work/artifacts-$target"
  cp -n "$source_dir/corpus/$target/"* "$work/$target/" 2>/dev/null || true
  "$build/fuzz/$target" "$work/$target" -max_len=4096 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts-$target/" 2>&1 | tee "$work/$target.log" | tail -n 15
done
