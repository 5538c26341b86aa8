// Meshing every section of a 1024 x 1024 block map (32 x 32 sections of 32 x
// 32 blocks) as the block renderer does when sections come into view: fill
// rectangles and border pieces. Reported per section.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "blocks/blocks.hpp"
#include "blocks/mesh.hpp"
#include "rules/config/blocks/block_config.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using skarvelons::utils::NonZeroU32;
namespace mesh = skarvelons::blocks::mesh;

const skarvelons::utils::UVec2 grid{1024, 1024};

// The cave map of the generation benchmark: noise cut at one half, a maze's
// walls, pockets filled.
const skarvelons::blocks::Blocks& cave_map() {
    static const skarvelons::blocks::Blocks blocks = [] {
        const Op noise = op::ValueNoise{1, levels::Fractal{NonZeroU32::must(4), NonZeroU32::must(2), 6}};
        const Op maze = op::Maze{3, NonZeroU32::must(2), NonZeroU32::must(6), 0.1f, 0.05f};
        BlockConfig config{NonZeroU32::must(2), grid, {noise, op::Constant{0.5f}, op::Sub{}, maze, op::Max{}, op::FillHoles{}}};
        auto map = config.generate_map("bench.ron");
        if (!map) {
            std::fprintf(stderr, "%s\n", map.error().c_str());
            std::abort();
        }
        return skarvelons::blocks::Blocks::from_map(*map, {grid.x, grid.y}, 2);
    }();
    return blocks;
}

// Alternating solid and open blocks: every block its own rectangle with four
// outer corners, the worst case of border pieces.
const skarvelons::blocks::Blocks& checkerboard() {
    static const skarvelons::blocks::Blocks blocks = [] {
        skarvelons::blocks::Blocks b;
        b.grid_size = {grid.x, grid.y};
        b.block_size = 2;
        b.cells.resize(std::size_t{grid.x} * grid.y);
        for (std::uint32_t y = 0; y < grid.y; ++y)
            for (std::uint32_t x = 0; x < grid.x; ++x) b.cells[x + grid.x * y] = (x + y) % 2 == 0;
        return b;
    }();
    return blocks;
}

void mesh_all(benchmark::State& state, const skarvelons::blocks::Blocks& blocks) {
    const auto counts = mesh::section_counts(blocks.grid_size);
    std::size_t quads = 0;
    for (auto _ : state) {
        quads = 0;
        for (std::uint32_t r = 0; r < counts.y; ++r)
            for (std::uint32_t c = 0; c < counts.x; ++c) {
                auto m = mesh::mesh_section(blocks, c, r);
                quads += (m->fill.size() + m->border.size()) / 4;
                benchmark::DoNotOptimize(m);
            }
    }
    const auto sections = std::int64_t{counts.x} * counts.y;
    state.counters["per_section"] =
        benchmark::Counter(static_cast<double>(state.iterations() * sections),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["quads"] = static_cast<double>(quads);
}

void BM_MeshAllSectionsCave(benchmark::State& state) { mesh_all(state, cave_map()); }
BENCHMARK(BM_MeshAllSectionsCave)->Unit(benchmark::kMillisecond);

void BM_MeshAllSectionsCheckerboard(benchmark::State& state) { mesh_all(state, checkerboard()); }
BENCHMARK(BM_MeshAllSectionsCheckerboard)->Unit(benchmark::kMillisecond);

}  // namespace
