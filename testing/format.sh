#!/bin/sh
# usage: format.sh srcdir
# Fails, naming every C++ file (outside build trees) that clang-format,
# with the .clang-format at the top, would write differently.
set -u
cd "${1:?usage: format.sh srcdir}" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
files=$(find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
[ -n "$files" ] || { echo "no C++ files under $PWD"; exit 1; }
# One run for them all; it names each file it would change in its warnings.
# shellcheck disable=SC2086
out=$(clang-format --dry-run $files 2>&1)
bad=$(printf '%s\n' "$out" | sed -n 's/^\(\.\/[^:]*\):[0-9]*:[0-9]*: .*-Wclang-format-violations.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    echo "not as clang-format writes them (run clang-format -i on each):"
    echo "$bad"
    exit 1
fi
if [ -n "$out" ]; then
    echo "clang-format said:"
    echo "$out"
    exit 1
fi
