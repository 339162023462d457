#!/usr/bin/env bash
# Formats the manual page as man(1) would, and with every groff warning on,
# and fails on any warning (an unknown macro, a bad escape, a line that cannot
# be set). Skipped (status 77) on a machine with neither man nor groff.
#
# Usage: check_manual_page.sh PAGE
set -u -o pipefail
page=$1
[[ -f $page ]] || { echo "missing: $page" >&2; exit 1; }

checked=0
failed=0
check() {  # check NAME COMMAND...: the command's stderr must be empty
  local warnings status
  warnings=$("${@:2}" 2>&1 >/dev/null)
  status=$?
  checked=1
  if ((status != 0)) || [[ -n $warnings ]]; then
    echo "$page: $1 reports (status $status):"
    printf '%s\n' "$warnings"
    failed=1
  fi
}

if command -v man >/dev/null; then
  # The sandbox man-db puts around groff fails in some containers.
  check "man --warnings" env MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l "$page"
fi
if command -v groff >/dev/null; then
  check "groff -ww" groff -man -ww -z "$page"
fi
if ((!checked)); then
  echo "neither man nor groff is installed: skipped"
  exit 77
fi
((failed)) && exit 1
echo "$page formats without warnings"
