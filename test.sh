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
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTestsFailed.log ]; then
    # Each failed test's output once more at the very end, where a log cut
    # to its tail still shows it: the start (the failed check) and the end.
    while IFS=: read -r _ name; do
        out="$(awk -v name="$name" '!on && /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, "Test: ") + 6) == name { on = 1; next }
                                    on && /^<end of output>/ { exit } on' Testing/Temporary/LastTest.log)"
        echo "== failed: $name" >&2
        if [ "$(wc -l <<<"$out")" -le 60 ]; then echo "$out" >&2
        else head -n 40 <<<"$out" >&2; echo "[...]" >&2; tail -n 20 <<<"$out" >&2; fi
    done < Testing/Temporary/LastTestsFailed.log
fi
exit $status
