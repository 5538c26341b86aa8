/*
 * Times an empty loop, so only the harness's own cost shows.
 */
#include <benchmark/benchmark.h>

#include "utils/fields.hpp"

static void BM_Nothing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Nothing);
