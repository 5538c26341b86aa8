#!/usr/bin/env bash
# Installs dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Prints the time of each
# phase (CI runs this on small machines with a cold compiler cache).
set -euo pipefail
cd "$(dirname "$0")"
start=$SECONDS
phase() { echo "== $1: $((SECONDS - start)) s" >&2; start=$SECONDS; }
./scripts/deps.sh
phase deps
jobs="$(nproc)"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DSKARVELONS_SANITIZE=ON >/dev/null
phase configure
cmake --build build/test -j"$jobs"
phase build
cd build/test
status=0
ctest --output-on-failure -j"$jobs" --timeout 300 || status=$?
phase tests
exit $status
