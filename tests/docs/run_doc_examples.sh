#!/usr/bin/env bash
# Runs every example of README.md and of the manual page against the built
# tool, each in a fresh copy of examples/data, and checks that it succeeds and
# writes the files it says it writes. Documentation whose examples do not work
# is worse than none: this keeps them honest.
#
# Usage: run_doc_examples.sh BRINDLEVAR SOURCE_DIR
#
# What counts as an example:
#   README.md         a ```sh block on the line right after a marker line
#                       <!-- example -->
#                       <!-- example writes="FILE..." needs="PROGRAM..." -->
#   doc/brindlevar.1  every .EX/.EE block under .SH EXAMPLES; a comment line
#                       .\" example writes="FILE..." needs="PROGRAM..."
#                     right before .EX gives the same attributes.
# writes= lists files the block writes without naming them after an output
# option (the batch run's kernels and outputs). The files a block names after
# -o, --output, --plot= or a > redirection are checked as well. Every one of
# them must be absent from the fresh copy before the block runs and a
# non-empty file after it. needs= names programs the block runs besides
# brindlevar and the shell's usual tools; when one is not installed the block
# is skipped (GNU parallel in the README's many-waves recipe). The word
# numpy asks for a python3 with numpy: the block runs with one first on its
# PATH (Debian's /usr/bin/python3 when the python3 found first lacks it).
#
# Each block runs under bash -e -o pipefail with brindlevar first on PATH,
# standard input from /dev/null and TMPDIR pointing to a folder of its own,
# which must be empty again afterwards, as must be the copy of any hidden
# temporaries of the tool.
set -u -o pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BRINDLEVAR SOURCE_DIR" >&2
  exit 2
fi
binary=$1
source_dir=$2
readme=$source_dir/README.md
manual=$source_dir/doc/brindlevar.1
data=$source_dir/examples/data

for f in "$binary" "$readme" "$manual"; do
  [[ -f $f ]] || { echo "missing: $f" >&2; exit 1; }
done
[[ -d $data ]] || { echo "missing: $data" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brindlevar-docs.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/blocks"
ln -s "$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")" "$work/bin/brindlevar"
export PATH="$work/bin:$PATH"
# GNU parallel keeps state under its home folder; keep it out of the user's.
export PARALLEL_HOME="$work/parallel-home"
mkdir "$PARALLEL_HOME"

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# --- Extraction -----------------------------------------------------------
# Each block becomes blocks/NNN.sh (the commands) and blocks/NNN.where (file
# and line of the block, then the marker line, possibly empty).

extract_readme() {
  awk -v out="$work/blocks" -v src="README.md" '
    function open_block() {
      n++
      file = sprintf("%s/r%03d.sh", out, n)
      printf "" > file
      printf "%s:%d\n%s\n", src, NR, marker > sprintf("%s/r%03d.where", out, n)
    }
    state == 0 && /^<!--[[:space:]]*example([[:space:]].*)?-->[[:space:]]*$/ {
      marker = $0; markerLine = NR; state = 1; next
    }
    state == 1 {
      if ($0 ~ /^```(sh|bash)[[:space:]]*$/) { open_block(); state = 2; next }
      printf "%s:%d: example marker not followed by a ```sh block\n", src, markerLine > "/dev/stderr"
      bad = 1; state = 0; next
    }
    state == 2 && /^```[[:space:]]*$/ { close(file); state = 0; next }
    state == 2 { print > file; next }
    END {
      if (state == 2) { printf "%s: example block not closed\n", src > "/dev/stderr"; bad = 1 }
      exit bad
    }' "$readme"
}

# Roff text inside .EX/.EE: the escapes an example may use are turned into
# the characters they stand for; any other escape is an error rather than a
# command that silently differs from what the page shows.
unescape_roff() {
  local raw=$1 where=$2 stage
  stage=$(sed -e 's/\\(aq/'"'"'/g' -e 's/\\(dq/"/g' -e 's/\\(ti/~/g' -e 's/\\(ha/^/g' \
              -e 's/\\-/-/g' -e 's/\\&//g' "$raw")
  if grep -q '\\\([^e]\|$\)' <<<"$stage"; then
    echo "$where: roff escape the example extraction does not know:" >&2
    grep -n '\\\([^e]\|$\)' <<<"$stage" >&2
    return 1
  fi
  local backslash=\\
  printf '%s\n' "${stage//"${backslash}e"/$backslash}" > "$raw"
}

extract_manual() {
  awk -v out="$work/blocks" -v src="doc/brindlevar.1" '
    /^\.SH[[:space:]]/ {
      inExamples = ($0 ~ /^\.SH[[:space:]]+"?EXAMPLES"?[[:space:]]*$/)
      if (inExamples) found = 1
      next
    }
    !inExamples { next }
    inBlock && /^\.EE/ { close(file); inBlock = 0; next }
    inBlock && /^\.\\"/ { next }
    inBlock && /^[.\047]/ {
      printf "%s:%d: request inside an example: %s\n", src, NR, $0 > "/dev/stderr"
      bad = 1; next
    }
    inBlock { print > file; next }
    /^\.EX/ {
      n++
      file = sprintf("%s/m%03d.sh", out, n)
      printf "" > file
      printf "%s:%d\n%s\n", src, NR, pending > sprintf("%s/m%03d.where", out, n)
      inBlock = 1; pending = ""; next
    }
    /^\.\\"[[:space:]]*example([[:space:]]|$)/ { pending = $0; next }
    { pending = "" }
    END {
      if (!found) { printf "%s: no EXAMPLES section\n", src > "/dev/stderr"; bad = 1 }
      if (inBlock) { printf "%s: .EX without .EE\n", src > "/dev/stderr"; bad = 1 }
      exit bad
    }' "$manual"
}

extract_readme || fail "README.md: example extraction"
extract_manual || fail "doc/brindlevar.1: example extraction"
for block in "$work"/blocks/m*.sh; do
  [[ -e $block ]] || continue
  if ! unescape_roff "$block" "$(head -n 1 "${block%.sh}.where")"; then
    fail "doc/brindlevar.1: escapes"
    rm "$block"
  fi
done

readme_blocks=("$work"/blocks/r*.sh)
manual_blocks=("$work"/blocks/m*.sh)
[[ -e ${readme_blocks[0]} ]] || { fail "README.md: no examples found"; readme_blocks=(); }
[[ -e ${manual_blocks[0]} ]] || { fail "doc/brindlevar.1: no examples found"; manual_blocks=(); }

# Every command has at least one example in the README.
for command in run design filter plot; do
  if ((${#readme_blocks[@]})) && ! grep -q "brindlevar $command\\b" "${readme_blocks[@]}"; then
    fail "README.md: no example runs 'brindlevar $command'"
  fi
done

# --- Running --------------------------------------------------------------

attribute() {  # attribute NAME MARKER: the value of NAME="..." in the marker
  local pattern="$1=\"([^\"]*)\""
  [[ $2 =~ $pattern ]] && printf '%s\n' "${BASH_REMATCH[1]}"
}

# The files a block names after an output option or a redirection; names
# that a program fills in (parallel's {}, shell variables, globs) and
# standard streams are left to writes=.
named_outputs() {
  grep -oE -- '(^|[[:space:]])(-o|--output)([[:space:]]+|=)[^[:space:];|&<>()]+|--plot=[^[:space:];|&<>()]+|>[[:space:]]*[^[:space:];|&<>()]+' "$1" |
    sed -E -e 's/^[[:space:]]*//' -e 's/^(-o|--output|--plot)([[:space:]]+|=)//' -e 's/^>[[:space:]]*//' \
           -e "s/^[\"']//" -e "s/[\"']\$//" |
    grep -vE '^-$|^/dev/|[{}$*?]' || true
}

run_block() {
  local block=$1 where marker needs writes dir tmp log program file status
  where=$(sed -n 1p "${block%.sh}.where")
  marker=$(sed -n 2p "${block%.sh}.where")
  needs=$(attribute needs "$marker")
  local shims=""
  for program in $needs; do
    if [[ $program == numpy ]]; then
      # A python3 with numpy, first on the PATH of the block: the one on
      # the PATH, else Debian's own.
      local python
      for python in python3 /usr/bin/python3; do
        if command -v "$python" >/dev/null && "$python" -c 'import numpy' 2>/dev/null; then
          shims="$work/numpy-python"
          mkdir -p "$shims"
          ln -sf "$(command -v "$python")" "$shims/python3"
          break
        fi
      done
      [[ -n $shims ]] || { echo "skip $where: needs numpy for python3, which is not installed"; return; }
    elif ! command -v "$program" >/dev/null; then
      echo "skip $where: needs $program, which is not installed"
      return
    fi
  done
  writes=$( (attribute writes "$marker" | tr ' ' '\n'; named_outputs "$block") | grep -v '^$' | sort -u)

  dir="$work/run/${block##*/}"
  dir=${dir%.sh}
  tmp="$dir.tmp"
  log="$dir.log"
  mkdir -p "$work/run" "$tmp"
  cp -R "$data" "$dir"
  for file in $writes; do
    if [[ -e $dir/$file ]]; then
      fail "$where: $file exists before the example runs, so its check would prove nothing"
      return
    fi
  done

  (cd "$dir" && PATH="${shims:+$shims:}$PATH" TMPDIR="$tmp" bash -e -o pipefail "$block") \
    </dev/null >"$log" 2>&1
  status=$?
  local ok=1
  if ((status != 0)); then
    fail "$where: exit status $status"
    ok=0
  fi
  for file in $writes; do
    if [[ ! -f $dir/$file ]]; then
      fail "$where: $file was not written"
      ok=0
    elif [[ ! -s $dir/$file ]]; then
      fail "$where: $file is empty"
      ok=0
    fi
  done
  local leftovers
  leftovers=$(cd "$dir" && find . -name '.*.tmp-*')
  if [[ -n $leftovers ]]; then
    fail "$where: temporaries left behind: $leftovers"
    ok=0
  fi
  if [[ -n $(ls -A "$tmp") ]]; then
    fail "$where: left in TMPDIR: $(ls -A "$tmp")"
    ok=0
  fi
  if ((ok)); then
    echo "ok   $where ($(wc -w <<<"$writes") files checked)"
  else
    echo "---- $where:"
    cat "$block"
    echo "---- output:"
    cat "$log"
    echo "----"
  fi
}

for block in "${readme_blocks[@]}" "${manual_blocks[@]}"; do
  run_block "$block"
done

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all examples passed"
