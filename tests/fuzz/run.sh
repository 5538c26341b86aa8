#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET_NAME...]
# Environment: FUZZ_CXX (clang++ to use), FUZZ_BUILD_DIR (build tree,
# default build/fuzz). Crashing inputs are kept in $FUZZ_BUILD_DIR/artifacts.
set -euo pipefail

seconds="${1:-60}"
shift || true
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
"$root/scripts/deps.sh" fuzz

cxx="${FUZZ_CXX:-}"
if [ -z "$cxx" ]; then
  for c in clang++-19 clang++-20 clang++; do
    if command -v "$c" >/dev/null 2>&1; then cxx="$(command -v "$c")"; break; fi
  done
fi
if [ -z "$cxx" ]; then
  echo "run.sh: no clang++ found" >&2
  exit 1
fi
cc="${cxx/clang++/clang}"
[ -x "$cc" ] || cc="$(command -v clang)"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DSKARVELONS_FUZZ=ON -DSKARVELONS_TESTS=ON -DSKARVELONS_BENCH=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do
    targets+=("fuzz_$(basename "$f" .cpp)")
  done
fi
cmake --build "$build" --target "${targets[@]}" -j4

mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  stem="${t#fuzz_}"
  stem="${stem%_fuzz}"
  seeds="$root/tests/fuzz/corpus/$stem"
  corpus="$build/corpus/$stem"
  if [ ! -d "$seeds" ]; then
    echo "run.sh: no seeds for $t in $seeds" >&2
    status=1
    continue
  fi
  mkdir -p "$corpus"
  dirs=("$corpus" "$seeds")
  echo "== $t for ${seconds}s"
  # The sanitizers' options are compiled in (cmake/sanitizer_options.cpp).
  if ! "$build/tests/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 "${dirs[@]}" 2>"$build/$t.log"; then
    echo "$t: failure, see $build/$t.log and $build/artifacts" >&2
    tail -40 "$build/$t.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$build/$t.log" || true
  fi
done
exit $status
