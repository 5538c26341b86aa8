#!/usr/bin/env bash
# Installs dependencies, builds a Release binary and runs it.
#   ./run.sh                   the game
#   ./run.sh server            a dedicated server on the bundled default world
#   ./run.sh bench [NAME [ARGS...]]
#                              builds every benchmark and runs them all, or
#                              only bench_NAME with Google Benchmark's ARGS
#   ./run.sh ARGS...           any other command line
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
jobs="$(nproc)"
# The tests are configured (not built) because the server load benchmark
# uses their helpers.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSKARVELONS_TESTS=ON -DSKARVELONS_BENCH=ON >/dev/null
if [ "${1:-}" = "bench" ]; then
  shift
  cmake --build build/release --target benchmarks -j"$jobs"
  if [ $# -gt 0 ]; then
    name="$1"
    shift
    exec "build/release/bench/bench_$name" "$@"
  fi
  for b in build/release/bench/bench_*; do
    echo "== $(basename "$b")"
    "$b"
  done
  exit 0
fi
cmake --build build/release --target skarvelons -j"$jobs"
exe=build/release/skarvelons
if [ "${1:-}" = "server" ] && [ $# -eq 1 ]; then
  exec "$exe" server build/release/configs/default.ron
fi
exec "$exe" "$@"
