// Building one frame's instances of the world render pass (CPU only, no
// driver): 64 ships, 2,000 bullets, 200 crates, 64 power-ups, 8 forcefields
// and 4 flags, two of them carried. Goal: at most 0.5 ms per frame.

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "world/renderer/instances.hpp"

namespace {
namespace wr = skarvelons::world::renderer;
using skarvelons::world::Vec2;
using skarvelons::world::player::id::PlayerId;

struct WrBenchScene {
    std::vector<skarvelons::world::ammo_crate::AmmoCrate> crates;
    std::vector<skarvelons::world::powerup::Powerup> powerups;
    std::vector<skarvelons::world::bullet::Bullet> bullets;
    std::vector<skarvelons::world::flag::Flag> flags;
    std::vector<wr::VisibleForcefield> forcefields;
    std::map<PlayerId, wr::ShipState> ships;
};

// A small deterministic spread of positions over a 200-unit world.
Vec2 wr_bench_pos(unsigned i) {
    return {static_cast<float>((i * 7919u) % 200u) - 100.0f, static_cast<float>((i * 104729u) % 200u) - 100.0f};
}

WrBenchScene wr_bench_scene() {
    WrBenchScene s;
    for (unsigned i = 0; i < 200; ++i) s.crates.push_back({wr_bench_pos(i), 1.0f, static_cast<float>(i) * 6.0f});
    for (unsigned i = 0; i < 64; ++i)
        s.powerups.push_back({wr_bench_pos(i + 300), 1.0f, static_cast<float>(i) * 9.5f,
                              static_cast<skarvelons::world::powerup::PowerupType>(i % 6)});
    for (unsigned i = 0; i < 64; ++i) {
        auto& ship = s.ships[PlayerId{i + 1}];
        ship.pos = wr_bench_pos(i + 500);
        ship.vel = {3, -2};
        ship.dir = skarvelons::world::player::direction::Direction{static_cast<std::uint16_t>(i * 61 % 4096)};
        ship.dir_offset = 0.7f;
        ship.colour = {static_cast<std::uint8_t>(i * 3), 128, 200};
        ship.health = static_cast<float>(i);
        ship.shown_health = 1.0f;
        ship.since_hit = static_cast<float>(i % 4) * 0.05f;
    }
    for (unsigned i = 0; i < 8; ++i)
        s.forcefields.push_back({std::nullopt, {1, 0}, 3.0f, 5.0f, 0.1f, 0.2f, s.ships[PlayerId{i * 8 + 1}].pos, PlayerId{i * 8 + 1}});
    for (unsigned i = 0; i < 2000; ++i) {
        skarvelons::world::bullet::Bullet b{};
        b.pos = wr_bench_pos(i + 1000);
        b.vel = {40, 10};
        b.damage = i % 3 == 0 ? 5.0f : 2.0f;
        b.time = i % 50 == 0 ? -0.01f : 0.3f;
        b.player_owner = PlayerId{i % 64 + 1};
        s.bullets.push_back(b);
    }
    using namespace skarvelons::world::flag;
    s.flags.push_back({Fixed{{10, 10}}, {255, 0, 0, 255}});
    s.flags.push_back({Fixed{{-10, 10}}, {0, 0, 255, 255}});
    s.flags.push_back({Following{PlayerId{5}, {{1, 1}, 0.1f}}, {255, 0, 0, 255}});
    s.flags.push_back({Following{PlayerId{6}, {{1, 1}, 2.0f}}, {0, 0, 255, 255}});
    return s;
}

void BM_BuildFrameInstances(benchmark::State& state) {
    auto scene = wr_bench_scene();
    wr::FrameInput in;
    in.ammo_crates = scene.crates;
    in.powerups = scene.powerups;
    in.bullets = scene.bullets;
    in.flags = scene.flags;
    in.ships = &scene.ships;
    in.local = PlayerId{17};
    in.forcefields = scene.forcefields;
    in.staging_updates = 2;
    in.lead_correction = 0.001f;
    in.dt = 1.0f / 60.0f;
    in.offset = -0.002f;
    wr::FrameInstances out;
    for (auto _ : state) {
        wr::build_frame(in, out);
        benchmark::DoNotOptimize(out.bullets.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildFrameInstances)->Unit(benchmark::kMicrosecond);

}  // namespace
