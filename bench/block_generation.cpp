// A 1024 x 1024 block map from value noise (fractal, 6 octaves), a maze and
// hole filling, as a world configuration would generate it.

#include <benchmark/benchmark.h>

#include "rules/config/blocks/block_config.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using skarvelons::utils::NonZeroU32;

const skarvelons::utils::UVec2 grid{1024, 1024};

op::ValueNoise noise() { return {1, levels::Fractal{NonZeroU32::must(4), NonZeroU32::must(2), 6}}; }
op::Maze maze() { return {3, NonZeroU32::must(2), NonZeroU32::must(6), 0.1f, 0.05f}; }

void run(benchmark::State& state, const std::vector<Op>& ops) {
    BlockConfig config{NonZeroU32::must(1), grid, ops};
    for (auto _ : state) {
        auto map = config.generate_map("bench.ron");
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{grid.x} * grid.y);
}

// Noise cut at one half, walls of the maze added, pockets filled.
void BM_NoiseMazeFillHoles(benchmark::State& state) {
    run(state, {noise(), op::Constant{0.5f}, op::Sub{}, maze(), op::Max{}, op::FillHoles{}});
}
BENCHMARK(BM_NoiseMazeFillHoles)->Unit(benchmark::kMillisecond);

void BM_ValueNoise(benchmark::State& state) { run(state, {noise()}); }
BENCHMARK(BM_ValueNoise)->Unit(benchmark::kMillisecond);

void BM_Maze(benchmark::State& state) { run(state, {maze()}); }
BENCHMARK(BM_Maze)->Unit(benchmark::kMillisecond);

void BM_FillHoles(benchmark::State& state) {
    run(state, {op::WhiteNoise{5}, op::Constant{0.4f}, op::Sub{}, op::FillHoles{}});
}
BENCHMARK(BM_FillHoles)->Unit(benchmark::kMillisecond);

}  // namespace
