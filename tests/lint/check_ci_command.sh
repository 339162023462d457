#!/usr/bin/env bash
# CI must run the README's test command to the letter: the command is the
# one line after "<!-- test-command -->" and its ```sh fence in README.md,
# and the line after "The README's test command, exactly" in .ci/run.
#   check_ci_command.sh REPOSITORY
set -euo pipefail
cd "$1"
readme=$(awk '/^<!-- test-command -->$/ { getline; getline; print; exit }' README.md)
ci=$(awk '/^# The README.s test command, exactly/ { getline; print; exit }' .ci/run)
if [[ -z $readme || $readme != "$ci" ]]; then
  echo "README.md test command:"; echo "  $readme"
  echo ".ci/run runs:"; echo "  $ci"
  echo "they differ: .ci/run must run the README's test command as it stands"
  exit 1
fi
echo "README.md and .ci/run run the same test command"
