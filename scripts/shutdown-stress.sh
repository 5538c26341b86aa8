#!/usr/bin/env bash
# Runs the console shut-down tests of the dedicated server many times, several
# copies at once on few cores, and fails on any failed run or sanitizer
# report. A fault in the shut-down order shows only under such load.
#
#   scripts/shutdown-stress.sh [runs=500] [parallel=4] [cores=0,1]
#
# BUILD (default build/test) names the build directory; each run repeats each
# console way SKARVELONS_SHUTDOWN_ROUNDS times (default 1). Logs of failed
# runs are kept and named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-500}"
parallel="${2:-4}"
cores="${3:-0,1}"
build="${BUILD:-build/test}"
exe="$build/tests/test_net"
[ -x "$exe" ] || { echo "no test executable at $exe (build it first)" >&2; exit 2; }
filter='DedicatedServer.ExitCommandShutsDown:DedicatedServer.EndOfConsoleInput*:DedicatedServer.ThreeCtrlC*:Ways/ConsoleShutdown.*'

logs="$(mktemp -d "${TMPDIR:-/tmp}/shutdown-stress.XXXXXX")"
export SKARVELONS_SHUTDOWN_ROUNDS="${SKARVELONS_SHUTDOWN_ROUNDS:-1}"
export SKARVELONS_LOG_STYLE=never
# The sanitizers' options are compiled in (cmake/sanitizer_options.cpp).

one() {
    local n="$1" log="$logs/run-$1.log"
    if "$exe" --gtest_filter="$filter" >"$log" 2>&1 \
        && ! grep -qE 'runtime error:|AddressSanitizer|LeakSanitizer|ThreadSanitizer' "$log"; then
        rm -f "$log"
    else
        echo "run $n failed: $log"
    fi
}
export -f one
export exe filter logs

start=$(date +%s)
seq "$runs" | taskset -c "$cores" xargs -P "$parallel" -I{} bash -c 'one {}'
took=$(( $(date +%s) - start ))
failed=$(find "$logs" -name 'run-*.log' | wc -l)
echo "$runs runs, $parallel at a time on cores $cores: $failed failed, ${took}s"
[ "$failed" -eq 0 ] && rmdir "$logs"
[ "$failed" -eq 0 ]
