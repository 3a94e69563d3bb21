#!/usr/bin/env bash
# A short run of every micro-benchmark, as CI makes it: fails when one of
# them reports an error (a benchmark that skipped with an error measured
# nothing), and when the binary itself fails.
#
#   bench/smoke.sh BUILD_DIR/quilta_bench [more benchmark flags]
set -euo pipefail
bench=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$bench" --benchmark_min_time=0.01 "$@" >"$log" 2>&1 || status=$?
cat "$log"
if [ "$status" != 0 ]; then
  echo "benchmark smoke run: $bench exited with status $status" >&2
  exit 1
fi
if grep -q 'ERROR OCCURRED' "$log"; then
  echo "benchmark smoke run: these benchmarks reported an error:" >&2
  grep 'ERROR OCCURRED' "$log" >&2
  exit 1
fi
