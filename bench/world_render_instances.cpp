// Building one frame's instances of the world render pass (CPU only, no
// driver): 64 ships, 2,000 bullets, 200 crates, 64 power-ups, 8 forcefields
// and 4 flags, two of them carried; every ship with a looping-sound track. Goal: at most 0.5 ms per frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "world/render_instances.hpp"

namespace {
namespace wr = skarvelons::world::render_instances;
using skarvelons::world::Vec2;
using skarvelons::world::player::id::PlayerId;

// Every ship has a track, so the looping-sound calls are part of the figure.
class WrBenchTrack final : public skarvelons::world::smooth::ShipTrack {
public:
    // Counts calls with thrust set, over every frame built, for this ship alone.
    unsigned thrusting = 0;
    // Only counts; the positions and the last flag are ignored.
    void update_looping(Vec2, Vec2, bool thrust, bool) override { thrusting += thrust ? 1u : 0u; }
};

// Ships and bullets sit in the smoothed world; crates, power-ups and flags in the plain world;
// forcefields beside both.
struct WrBenchScene {
    skarvelons::world::World world;
    skarvelons::world::smooth::SmoothWorld smooth;
    std::vector<wr::VisibleForcefield> forcefields;
};

// A small deterministic spread of positions over a 200-unit world.
Vec2 wr_bench_pos(unsigned i) {
    // Multiplying by a large odd number and taking the rest modulo 200 scatters consecutive
    // indices over [-100, 99]; index 1 gives (19, 29).
    return {static_cast<float>((i * 7919u) % 200u) - 100.0f, static_cast<float>((i * 104729u) % 200u) - 100.0f};
}

WrBenchScene wr_bench_scene() {
    WrBenchScene s;
    // Crates use indices from 0, power-ups from 300, ships from 500 and bullets from 1000;
    // positions can still repeat, since they wrap modulo 200.
    for (unsigned i = 0; i < 200; ++i) s.world.ammo_crates.push_back({wr_bench_pos(i), 1.0f, static_cast<float>(i) * 6.0f});
    for (unsigned i = 0; i < 64; ++i)
        s.world.powerups.push_back({wr_bench_pos(i + 300), 1.0f, static_cast<float>(i) * 9.5f,
                              static_cast<skarvelons::world::powerup::PowerupType>(i % 6)});
    for (unsigned i = 0; i < 64; ++i) {
        // Ships get ids 1 to 64.
        auto& ship = s.smooth.local_players[PlayerId{i + 1}];
        ship.ship.pos = wr_bench_pos(i + 500);
        ship.ship.vel = {3, -2};
        ship.ship.dir = skarvelons::world::player::direction::Direction{static_cast<std::uint16_t>(i * 61 % 4096)};
        ship.ship.input_state = skarvelons::world::player::InputState{static_cast<std::uint8_t>(i % 9)};
        ship.dir_offset = 0.7f;
        ship.ship.style.colour = {static_cast<std::uint8_t>(i * 3), 128, 200};
        ship.ship.health = static_cast<float>(i);
        ship.health_level = 1.0f;
        ship.hit_time = static_cast<float>(i % 4) * 0.05f;
        ship.track = std::make_shared<WrBenchTrack>();
    }
    // Id 17 is one of the 64 ships made above.
    s.smooth.player_id = PlayerId{17};
    s.smooth.staging.resize(2);
    s.smooth.bullet_lead = 0.001f;
    for (unsigned i = 0; i < 8; ++i)
        s.forcefields.push_back({std::nullopt, {1, 0}, 3.0f, 5.0f, 0.1f, 0.2f, s.smooth.local_players[PlayerId{i * 8 + 1}].ship.pos, PlayerId{i * 8 + 1}});
    for (unsigned i = 0; i < 2000; ++i) {
        skarvelons::world::bullet::Bullet b{};
        b.pos = wr_bench_pos(i + 1000);
        b.vel = {40, 10};
        b.damage = i % 3 == 0 ? 5.0f : 2.0f;
        // Every 50th bullet (i = 0, 50, 100, …) gets a negative time; all the others get 0.3.
        b.time = i % 50 == 0 ? -0.01f : 0.3f;
        // Owners cycle through ship ids 1 to 64.
        b.player_owner = PlayerId{i % 64 + 1};
        s.smooth.bullets.bullets.push_back(b);
    }
    using namespace skarvelons::world::flag;
    s.world.flags.push_back({Fixed{{10, 10}}, {255, 0, 0, 255}});
    s.world.flags.push_back({Fixed{{-10, 10}}, {0, 0, 255, 255}});
    // Players 5 and 6 are among the ships, so both carried flags have a ship to follow.
    s.world.flags.push_back({Following{PlayerId{5}, {{1, 1}, 0.1f}}, {255, 0, 0, 255}});
    s.world.flags.push_back({Following{PlayerId{6}, {{1, 1}, 2.0f}}, {0, 0, 255, 255}});
    return s;
}

void BM_BuildFrameInstances(benchmark::State& state) {
    auto scene = wr_bench_scene();
    // Made once, so each frame is built into the same FrameInstances.
    wr::FrameInstances out;
    for (auto _ : state) {
        wr::build_frame(scene.world, scene.smooth, scene.forcefields, 1.0f / 60.0f, -0.002f, out);
        benchmark::DoNotOptimize(out.bullets.data());
        // Makes the build's writes count as observed, so they are not optimised away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildFrameInstances)->Unit(benchmark::kMicrosecond);

}  // namespace
