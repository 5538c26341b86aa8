#!/usr/bin/env bash
# Installs dependencies, builds a Release binary and runs it.
#   ./run.sh            the game
#   ./run.sh server     a dedicated server on the bundled default world
#   ./run.sh ARGS...    any other command line
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSKARVELONS_TESTS=OFF -DSKARVELONS_BENCH=OFF >/dev/null
cmake --build build/release --target skarvelons -j"$(nproc)"
exe=build/release/skarvelons
if [ "${1:-}" = "server" ] && [ $# -eq 1 ]; then
  exec "$exe" server build/release/configs/default.ron
fi
exec "$exe" "$@"
