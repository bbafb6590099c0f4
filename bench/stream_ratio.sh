#!/bin/bash
# Prints how much longer operations::stream takes than a plain 4096-byte pipe reader for the same
# 200 MiB of output: the median of interleaved repetitions of each, the whole benchmark pinned to
# one core. Usage: bench/stream_ratio.sh [BUILD_DIR] [REPETITIONS] [CPU]
set -euo pipefail
build=${1:-build}
repetitions=${2:-15}
cpu=${3:-$(( $(nproc) - 1 ))}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
taskset -c "$cpu" "$build/bench/solvane_bench" --benchmark_filter='^stream_pipe/' \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_format=json --benchmark_out="$json" >/dev/null
python3 - "$json" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
times = {}
for run in runs:
    if run.get("run_type") == "iteration":
        times.setdefault(run["run_name"].split("/iterations")[0], []).append(run["real_time"])
plain = statistics.median(times["stream_pipe/plain_reader"])
ours = statistics.median(times["stream_pipe/operations_stream"])
print(f"plain 4096-byte reader:  {plain:8.1f} ms for 200 MiB (median of {len(times['stream_pipe/plain_reader'])})")
print(f"operations::stream:      {ours:8.1f} ms")
print(f"ratio stream/plain:      {ours / plain:8.2f} (goal <= 1.5)")
PY
