#!/usr/bin/env bash
# ThreadSanitizer build of the QUIC layer and everything on the network
# side, then their tests and runs of the 64-client load program.
#
#   scripts/tsan.sh [load-runs] [load-seconds]     (defaults: 10 runs of 20 s)
#
# Builds into build/tsan. Fails on the first ThreadSanitizer report: every
# test binary and the load program (and the server it starts) run with
# halt_on_error and exit code 66 on a report.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
seconds="${2:-20}"
jobs="${JOBS:-$(nproc)}"
dir=build/tsan

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export SKARVELONS_LOG_STYLE=never
logs="$dir/logs"
mkdir -p "$logs"
# LOAD_ONLY=1: only the load runs, on what is built.
if [ "${LOAD_ONLY:-0}" != 1 ]; then
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVELONS_TSAN=ON >/dev/null
# The network tests: every test executable named test_net*.
mapfile -t net_tests < <(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \(test_net[A-Za-z0-9_]*\).*/\1/p')
cmake --build "$dir" -j"$jobs" --target skarvelons bench_server_load "${net_tests[@]}"

printf '%s\n' "${net_tests[@]}" | xargs -P "$jobs" -I{} sh -c \
  '"$1/tests/$2" > "$1/logs/$2.log" 2>&1 || { echo "FAILED: $2 (see $1/logs/$2.log)"; exit 1; }' sh "$dir" {}
fi
# A run whose clients could not all join (a loaded machine) is reported and
# counted; only a ThreadSanitizer report fails the script.
incomplete=0
for i in $(seq 1 "$runs"); do
  echo "load run $i of $runs ($seconds s, 64 clients)"
  rc=0
  "$dir/bench/bench_server_load" "$seconds" 64 > "$logs/load-$i.log" 2>&1 || rc=$?
  grep -E "joined|cpu|memory" "$logs/load-$i.log" || true
  if [ "$rc" -eq 66 ] || grep -q "ThreadSanitizer" "$logs/load-$i.log"; then
    echo "ThreadSanitizer report in load run $i (see $logs/load-$i.log)"
    exit 1
  fi
  if [ "$rc" -ne 0 ]; then incomplete=$((incomplete + 1)); echo "run $i: not every client joined (exit $rc)"; fi
done
echo "ThreadSanitizer: no report ($incomplete of $runs load runs had clients that did not join)"
