#!/bin/bash
# Runs every fuzz target built in BUILD_DIR for SECONDS each: first over its committed seeds and
# what earlier runs found, then fuzzing. New inputs go to BUILD_DIR/fuzz/corpus/<target>, findings
# to BUILD_DIR/fuzz/findings/. Exits non-zero when any target crashed or broke a property.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
source_dir="$(cd "$(dirname "$0")" && pwd)"
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for seeds in "$source_dir"/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

# Readable stack traces in the reports; the symbolizer must match the compiler's version.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
mkdir -p "$build/fuzz/findings"
failed=()
for target in "${targets[@]}"; do
    corpus="$build/fuzz/corpus/$target"
    mkdir -p "$corpus"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1
             -artifact_prefix="$build/fuzz/findings/$target-")
    [[ -f "$source_dir/$target.dict" ]] && options+=(-dict="$source_dir/$target.dict")
    echo "== $target: ${seconds}s"
    if ! "$build/fuzz/$target" "${options[@]}" "$corpus" "$source_dir/corpus/$target" \
            </dev/null 2>"$build/fuzz/$target.log"; then
        tail -n 40 "$build/fuzz/$target.log"
        failed+=("$target")
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
        "$build/fuzz/$target.log" || true
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "Fuzzing found problems in: ${failed[*]} (inputs in $build/fuzz/findings)"
    exit 1
fi
echo "All ${#targets[@]} fuzz targets ran ${seconds}s each without a finding"
