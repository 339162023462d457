#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of the repository is not formatted
# as the repository's .clang-format says.
#   check_format.sh CLANG_FORMAT REPOSITORY
set -euo pipefail
clang_format=$1
cd "$2"
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null ||
                     find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
"$clang_format" --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format says"
