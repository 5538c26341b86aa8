#!/usr/bin/env bash
# What one CI run costs: ./test.sh on a fresh clone of a commit, with no
# compiler cache, on two cores, as CI runs it. Prints the time of each phase,
# the sum of all test times and the slowest tests.
#   scripts/ci-cost.sh [COMMIT]     default HEAD of this repository
# Environment: CORES (default 0,1: the cores the run is pinned to), KEEP=1
# keeps the clone (its path is printed), TOP (default 25) slowest tests shown.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")"
cores="${CORES:-0,1}"
top="${TOP:-25}"

dir="$(mktemp -d "${TMPDIR:-/tmp}/ci-cost.XXXXXX")"
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$dir"' EXIT; fi
log="$dir/test.log"

git clone -q --no-checkout "$repo" "$dir/src"
if ! git -C "$dir/src" cat-file -e "$commit^{commit}" 2>/dev/null; then
  git -C "$dir/src" fetch -q origin "$commit"
fi
git -C "$dir/src" checkout -q --detach "$commit"
echo "ci-cost: $(git -C "$dir/src" log --oneline -1) in $dir/src, cores $cores" >&2

start=$SECONDS
status=0
(cd "$dir/src" && CI=true CCACHE_DISABLE=1 taskset -c "$cores" ./test.sh) >"$log" 2>&1 || status=$?
total=$((SECONDS - start))

echo "== phases (test.sh status $status)"
grep -E '^== [a-z]+: [0-9]+ s$' "$log" | sed 's/^== /  /'
echo "  total: $total s"

# ctest's lines: "  12/1081 Test  #345: Suite.Name ....   Passed   12.34 sec"
tests="$dir/tests.txt"
sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: +([^ ]+) +\.*[^0-9]*([0-9]+\.[0-9]+) sec.*$/\2 \1/p' "$log" \
  | sort -rn >"$tests"
awk '{s += $1; n++} END {printf "== tests: %d, sum of test times %.0f s\n", n, s}' "$tests"
echo "== slowest $top"
head -n "$top" "$tests" | awk '{printf "  %8.1f s  %s\n", $1, $2}'
failed='^ *[0-9]+/[0-9]+ +Test +#.*\*\*\*(Failed|Timeout|Not Run|Exception)'
if grep -qE "$failed" "$log"; then
  echo "== not passed"
  grep -E "$failed" "$log" | sed 's/^ */  /'
fi
[ "${KEEP:-0}" = 1 ] && echo "== log: $log"
exit $status
