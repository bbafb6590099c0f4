#!/bin/bash
# Fails, naming the files, when a C++ file that git tracks is not formatted as .clang-format says.
# Uses Debian 12's clang-format (14): another version may format some constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    echo "Not formatted (run clang-format -i on them):" >&2
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u >&2
    exit 1
fi
echo "All ${#files[@]} C++ files are formatted."
