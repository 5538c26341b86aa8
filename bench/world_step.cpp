// One world step on a 256 x 256-block map, with 64 ships and 2,000 bullets
// and with 256 ships and 8,000 bullets. Each iteration steps the same start
// again; only the step is timed, by the thread's CPU time (on a shared
// machine the wall time also counts the time others held the core).

#include <benchmark/benchmark.h>

#include <ctime>

#include "blocks/blocks.hpp"
#include "world/player/collision.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;

struct Setup {
    World world;
    blocks::Blocks blocks;
    InputMap inputs;
};

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Setup make(std::uint32_t ships, std::uint32_t bullets) {
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(ships * 7919u + bullets);
    auto uniform = [&] { return static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f; };
    Setup s;
    s.blocks.grid_size = {256, 256};
    s.blocks.block_size = 1;
    s.blocks.cells.resize(256 * 256);
    for (auto& c : s.blocks.cells) c = rng.next_u32() % 100 < 10 ? 1 : 0;
    s.world.config.size = {256.0f, 256.0f};
    s.world.rng = utils::rng::Xoshiro128StarStar::seed_from_u64(1);
    s.world.teams.resize(4);
    auto free_place = [&] {
        for (;;) {
            const Vec2 p{(uniform() - 0.5f) * 250.0f, (uniform() - 0.5f) * 250.0f};
            if (!player::collision::colliding(s.blocks, p)) return p;
        }
    };
    for (std::uint32_t i = 0; i < ships; ++i) {
        Player p;
        p.pos = free_place();
        p.vel = {(uniform() - 0.5f) * 20.0f, (uniform() - 0.5f) * 20.0f};
        p.ammo = AmmoCount(1000);
        p.cooldown = uniform() * 0.1f;
        p.team = TeamId(i % 4);
        const PlayerId id(i * 3 + 1);
        s.world.players[id] = p;
        s.inputs[id] = PlayerUpdate{Direction(static_cast<std::uint16_t>(rng.next_u32() % 4096)),
                                    InputState(static_cast<std::uint8_t>(rng.next_u32() % 9 | InputState::SHOOT))};
        if (i % 8 == 0) s.world.effects.effects[id][0] = {20.0f, 1.375f};
        if (i % 32 == 0) s.world.effects.effects[id][4] = {20.0f, 250.0f};
    }
    for (std::uint32_t i = 0; i < bullets; ++i) {
        bullet::Bullet b;
        b.pos = free_place();
        const Direction d(static_cast<std::uint16_t>(rng.next_u32() % 4096));
        b.dir = d.to_vec2();
        b.vel = b.dir * 30.0f;
        b.damage = 4.0f;
        b.time = uniform() * 5.0f;
        b.player_owner = PlayerId((rng.next_u32() % ships) * 3 + 1);
        b.team_owner = TeamId(rng.next_u32() % 4);
        s.world.bullets.bullets.push_back(b);
    }
    for (int i = 0; i < 40; ++i) s.world.ammo_crates.push_back({free_place(), 1.0f, 10.0f});
    for (int i = 0; i < 20; ++i) s.world.powerups.push_back({free_place(), 1.0f, 10.0f, PowerupType::Speed});
    return s;
}

void BM_WorldStep(benchmark::State& state) {
    const Setup base = make(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    // Assigning over the same world reuses its storage, as a running game's
    // world does from step to step.
    World w = base.world.clone();
    w.bullets.bullets.reserve(w.bullets.bullets.size() + w.players.size());
    // The step's working space lives on from step to step, as a game's does.
    StepScratch scratch;
    for (auto _ : state) {
        w = base.world;
        changes::ServerChanges ch;
        const double start = thread_seconds();
        update(w, base.blocks, base.inputs, scratch, ch);
        const double end = thread_seconds();
        benchmark::DoNotOptimize(w.bullets.bullets.data());
        state.SetIterationTime(end - start);
    }
    state.counters["ships"] = static_cast<double>(state.range(0));
    state.counters["bullets"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_WorldStep)->Args({64, 2000})->Args({256, 8000})->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
