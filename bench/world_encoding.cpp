// Encoding and decoding of what a joining client receives: the world's binary
// form (256 players, 4096 bullets, items and effects) and the run-length form
// of a 1024 x 1024 block grid. Throughput is reported per encoded byte for
// the world and per grid cell for the blocks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/compressed.hpp"
#include "utils/rng.hpp"
#include "world/binary.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;

// Keeps the low 24 bits, which a float holds exactly, and scales them by 5.9604645e-08 (2^-24), so
// the result lies in [0, 1): 0 gives 0 and 0xFFFFFF gives just under 1.
float unit(utils::rng::Xoshiro128StarStar& r) {
    return static_cast<float>(r.next_u32() & 0xFFFFFF) * 5.9604645e-08f;
}

// Seed 7 makes every run build, and so encode, the same world.
World big_world() {
    auto r = utils::rng::Xoshiro128StarStar::seed_from_u64(7);
    World w;
    w.config = {{1024.0f, 1024.0f}, false};
    for (std::uint32_t t = 0; t < 4; ++t) {
        // Four teams; the team ids given to players below (i % 4) all name one of them.
        w.teams.push_back(Team{utils::ArcStr("team " + std::to_string(t)), Colour(255, 63, 31)});
    }
    // Each player gets one map entry in players and one in effects, under the same id.
    for (std::uint32_t i = 0; i < 256; ++i) {
        Player p;
        p.pos = {unit(r) * 1000.0f - 500.0f, unit(r) * 1000.0f - 500.0f};
        p.vel = {unit(r) * 20.0f - 10.0f, unit(r) * 20.0f - 10.0f};
        p.dir = Direction(static_cast<std::uint16_t>(r.next_u32() & 4095));
        p.health = unit(r) * 50.0f;
        p.cooldown = unit(r);
        p.ammo = AmmoCount(r.next_u32() % 1000);
        p.input_state = InputState(static_cast<std::uint8_t>(r.next_u32() & 0x3F));
        p.style.name = *player::style::PlayerName::try_new("player number " + std::to_string(i));
        p.style.colour = Colour(static_cast<std::uint8_t>(i), 128, 255);
        // Players whose index is a multiple of 3 keep the default team; the rest get team i % 4,
        // so the encoding sees both kinds.
        if (i % 3 != 0) p.team = TeamId(i % 4);
        // Ids are multiples of 7919 (0, 7919, 15838, ...), so they are spread far apart rather
        // than consecutive.
        w.players.emplace(PlayerId(i * 7919u), p);
        powerup::active_effects::EffectSlots slots{};
        // Each player's slots hold one effect, in slot i % 5, cycling through the first five
        // slots.
        slots[i % 5] = {unit(r) * 10.0f, 1.5f};
        w.effects.effects.emplace(PlayerId(i * 7919u), slots);
    }
    for (std::uint32_t i = 0; i < 4096; ++i) {
        const Vec2 d = Direction(static_cast<std::uint16_t>(r.next_u32() & 4095)).to_vec2();
        // The owner id (r % 256) * 7919 always matches one of the 256 players made above.
        w.bullets.bullets.push_back(Bullet{{unit(r) * 1000.0f - 500.0f, unit(r) * 1000.0f - 500.0f},
                                           d * 30.0f, d, 10.0f, unit(r),
                                           PlayerId((r.next_u32() % 256) * 7919u), TeamId(i % 4)});
    }
    for (int i = 0; i < 64; ++i) {
        w.ammo_crates.push_back(AmmoCrate{{unit(r) * 100.0f, unit(r) * 100.0f}, 1.0f, unit(r) * 30.0f});
        w.powerups.push_back(Powerup{{unit(r) * 100.0f, unit(r) * 100.0f}, 1.0f, unit(r) * 30.0f,
                                     static_cast<PowerupType>(i % 6)});
    }
    // The world's generator takes the state r has reached after every draw above.
    w.rng = r;
    for (int i = 0; i < 16; ++i) {
        w.special_areas.push_back(SpecialArea{{float(i), float(i)}, {10.0f, 10.0f}, ColourAlpha(1, 2, 3, 128)});
    }
    w.flags.push_back(Flag{flag::Fixed{{0.0f, 0.0f}}, ColourAlpha(255, 0, 0, 255)});
    // Player 7919 is the one made with index 1, so this flag follows a player that exists.
    w.flags.push_back(Flag{flag::Following{PlayerId(7919u), {{0.5f, 0.5f}, 0.1f}}, ColourAlpha(0, 0, 255, 255)});
    return w;
}

// A cave-like map: solid blobs of varying run lengths.
blocks::Blocks big_grid() {
    // Seed 11 gives the same grid on every run.
    auto r = utils::rng::Xoshiro128StarStar::seed_from_u64(11);
    blocks::Blocks b;
    b.grid_size = {1024, 1024};
    b.block_size = 1;
    b.cells.resize(1024 * 1024);
    std::uint8_t v = 0;
    std::size_t k = 0;
    while (k < b.cells.size()) {
        // Runs alternate starting with empty cells: an empty run is 1 to 120 cells long and a
        // solid run 1 to 40, so the grid is mostly empty with short solid stretches.
        std::size_t run = 1 + r.next_u32() % (v ? 40 : 120);
        // The k bound cuts the last run off at the grid's end, 1024 x 1024 = 1,048,576 cells.
        for (; run > 0 && k < b.cells.size(); --run) b.cells[k++] = v;
        v ^= 1;
    }
    return b;
}

void BM_EncodeWorld(benchmark::State& state) {
    const World w = big_world();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so after the first iteration the timed encode
        // writes into storage it already has.
        out.clear();
        encode_world_into(out, w);
        benchmark::DoNotOptimize(out.data());
    }
    // Every iteration encodes the same world, so the last size stands for each of them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_EncodeWorld);

void BM_DecodeWorld(benchmark::State& state) {
    // Encoded once, outside the loop, so only decoding is timed.
    const auto bytes = encode_world(big_world());
    for (auto _ : state) {
        auto w = decode_world(bytes);
        if (!w) state.SkipWithError(w.error().message.c_str());
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeWorld);

void BM_EncodeBlocks(benchmark::State& state) {
    const blocks::Blocks b = big_grid();
    std::size_t runs = 0;
    for (auto _ : state) {
        auto out = blocks::compressed::encode(b);
        runs = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted per grid cell, not per run byte, so encode and decode figures compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.cells.size()));
    // Size of the run-length form, from the last iteration.
    state.counters["run_bytes"] = static_cast<double>(runs);
}
BENCHMARK(BM_EncodeBlocks);

void BM_DecodeBlocks(benchmark::State& state) {
    const blocks::Blocks b = big_grid();
    const auto runs = blocks::compressed::encode(b);
    for (auto _ : state) {
        // The runs carry no dimensions: width, height and block size must be passed and match
        // big_grid's 1024, 1024 and 1.
        auto back = blocks::compressed::decode(runs, 1024, 1024, 1);
        if (!back) state.SkipWithError(back.error().c_str());
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.cells.size()));
}
BENCHMARK(BM_DecodeBlocks);

// The whole opening of a game: the world beside the grid's runs.
void BM_EncodeDecodeOpening(benchmark::State& state) {
    const World w = big_world();
    const blocks::Blocks b = big_grid();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto wb = encode_world(w);
        auto rb = blocks::compressed::encode(b);
        auto w2 = decode_world(wb);
        auto b2 = blocks::compressed::decode(rb, 1024, 1024, 1);
        benchmark::DoNotOptimize(w2);
        benchmark::DoNotOptimize(b2);
        // Both encoded forms together, the same in every iteration.
        bytes = wb.size() + rb.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeDecodeOpening);

}  // namespace
