# Shared by the benchmark scripts: sourced, not run. The caller sets REPO,
# PY and BENCH_DATA and names itself in SCRIPT (for messages).

fail() {
  echo "$SCRIPT: $*" >&2
  exit 1
}

# The programs every benchmark needs.
require_tools() {
  command -v cmake >/dev/null || fail "cmake not found"
  command -v hyperfine >/dev/null || fail "hyperfine not found (apt-get install hyperfine)"
  [[ -x /usr/bin/time ]] || fail "/usr/bin/time not found (apt-get install time)"
}

# build_tool DIR LOGNAME [CMAKE_OPTION...] -- TARGET...: a Release build of
# the given targets (tests are not built), its logs shown on failure.
build_tool() {
  local dir=$1 log=$2
  shift 2
  local options=()
  while [[ $# -gt 0 && $1 != -- ]]; do options+=("$1"); shift; done
  shift
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  echo "== building the tool (Release) in $dir"
  mkdir -p "$dir"
  cmake -S "$REPO" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${options[@]}" \
    >"$dir/$log-configure.log" 2>&1 ||
    { cat "$dir/$log-configure.log" >&2; fail "configure failed"; }
  cmake --build "$dir" -j2 "${targets[@]}" >"$dir/$log-build.log" 2>&1 ||
    { tail -40 "$dir/$log-build.log" >&2; fail "build failed"; }
}

# make_workload DIR GENERATOR_ARGS...: writes the data folder DIR with
# bench/make_workload.py unless it is there already, made by this version
# of the generator (its checksum is kept beside the data).
make_workload() {
  local dir=$1
  shift
  local generator=$REPO/bench/make_workload.py
  local sum
  sum=$(md5sum <"$generator" | cut -d' ' -f1)
  if [[ ! -s $dir/inputs/inputwave.txt || "$(cat "$dir/.generator" 2>/dev/null)" != "$sum" ]]; then
    echo "== writing the workload in $dir ($*)" >&2
    "$PY" "$generator" "$dir" "$@" >&2
    echo "$sum" >"$dir/.generator"
  fi
}
