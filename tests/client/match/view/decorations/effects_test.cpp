// Particles and break-ups without a window: the emission clocks, where the
// continuous emitters put their particles, the hit sparks, the per-kind
// lifetimes and colours, and the pieces of a broken ship.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "client/match/view/decorations/death_effect.hpp"
#include "client/match/view/decorations/emission.hpp"
#include "client/match/view/decorations/particle.hpp"
#include "world/smooth/smooth.hpp"

namespace skarvelons {
namespace {

namespace deco = client::match::view::decorations;
namespace emission = deco::emission;
namespace particle = deco::particle;
namespace death = deco::death_effect;
using world::Vec2;

// A fixed seed of 30, so every call returns the same sequence.
deco::Rng fx_rng() { return deco::Rng::seed_from_u64(30); }

float angle_between(Vec2 a, Vec2 b) {
    // The clamp keeps acos inside its domain when rounding pushes the cosine just past ±1.
    return std::acos(std::clamp(a.dot(b) / (a.length() * b.length()), -1.0f, 1.0f));
}

// The emitted count over a run of frames does not depend on how the time
// is cut into frames: floor(T / period) + 1 from a fresh clock.
TEST(DecorationEmission, TimersCountEmissionsIndependentlyOfTheFrameRate) {
    struct Case {
        float period;
        float dt;
        int frames;
    };
    // For example, 61 frames of 1/60 s give T = 1.0167, and 1.0167 / 0.005 gives 203, so 204
    // emissions are expected. Likewise, 9 × 0.25 = 2.25 s at 2/15 s gives 16.875, so 17 are
    // expected.
    const std::vector<Case> cases{
        {0.005f, 1.0f / 60.0f, 61},  // T = 1.0167
        {0.005f, 0.0123f, 100},      // several per frame
        {0.005f, 0.0011f, 1000},     // most frames none
        {1.0f / 15.0f, 1.0f / 144.0f, 300},
        {0.125f, 0.033f, 77},
        {2.0f / 15.0f, 0.25f, 9},
    };
    for (const auto& c : cases) {
        emission::Timer t{c.period};
        std::uint64_t total = 0;
        // T is summed in double from the same float dt values, so the expected count follows the
        // time actually fed to the clock.
        double T = 0;
        for (int i = 0; i < c.frames; ++i) {
            total += t.advance(c.dt);
            T += c.dt;
        }
        EXPECT_EQ(total, static_cast<std::uint64_t>(std::floor(T / c.period)) + 1)
            << "period " << c.period << " dt " << c.dt;
    }
}

TEST(DecorationEmission, AStalledFrameEmitsAtMostASecondsWorthAndCarriesNoDebt) {
    emission::Timer t{0.005f};
    // A 3600 s frame gives only one second's worth, 1 / 0.005 = 200, and leaves the next emission
    // between 0 and one period away.
    EXPECT_EQ(t.advance(3600.0f), 200u);
    EXPECT_GT(t.time_left, 0.0f);
    EXPECT_LE(t.time_left, 0.005f);
    // Afterwards the clock runs at its normal rate.
    std::uint64_t total = 0;
    for (int i = 0; i < 100; ++i) total += t.advance(0.01f);
    // A further second in steps of 0.01 s again gives about 200.
    EXPECT_NEAR(static_cast<double>(total), 200.0, 1.0);
}

// Builds a ship with the given place, speed, heading and raw input bits.
world::smooth::LocalPlayer fx_ship(Vec2 pos, Vec2 vel, std::uint16_t dir, std::uint8_t movement) {
    world::smooth::LocalPlayer p;
    p.ship.pos = pos;
    p.ship.vel = vel;
    p.ship.dir = world::player::Direction(dir);
    p.ship.input_state = world::player::InputState(movement);
    return p;
}

TEST(DecorationEmission, ExhaustLeavesOnlyThrustingShipsBackwardsFromTheirShownPlace) {
    world::smooth::SmoothWorld smooth;
    smooth.local_players.emplace(world::PlayerId(1), fx_ship({0, 0}, {0, 0}, 0, 4));       // idle
    // Direction 1024 heads +y, and the bit value 1 thrusts.
    auto thrusting = fx_ship({10, 5}, {2, 0}, 1024, 1);                                     // heading +y
    thrusting.pos_offset = {0.5f, 0};
    smooth.local_players.emplace(world::PlayerId(2), thrusting);
    particle::Particles out;
    auto rng = fx_rng();
    const float until_next_tick = 0.25f;
    emission::thrust(out, 3, smooth, until_next_tick, rng);
    ASSERT_EQ(out.list.size(), 3u);
    // The place shown is position plus offset, moved back by velocity times the time until the
    // next tick: (10.5, 5) + (2, 0) × (-0.25) = (10, 5).
    const Vec2 shown = Vec2{10.5f, 5} + Vec2{2, 0} * (-until_next_tick);
    for (const auto& p : out.list) {
        const auto& k = std::get<particle::kind::Thrust>(p.kind);
        EXPECT_EQ(p.pos, shown);
        // Speed is measured relative to the ship: between 8 and 14 units per second.
        const Vec2 rel = k.vel - Vec2{2, 0};
        EXPECT_GE(rel.length(), 8.0f - 1e-4f);
        EXPECT_LT(rel.length(), 14.0f + 1e-4f);
        // Backwards from the heading, within a quarter radian.
        EXPECT_LE(angle_between(rel, {0, -1}), 0.25f + 1e-4f);
        EXPECT_GE(k.size, 0.125f);
        EXPECT_LT(k.size, 0.5f);
    }
    particle::Particles none;
    // A count of 0 must add nothing, even for a thrusting ship.
    emission::thrust(none, 0, smooth, until_next_tick, rng);
    EXPECT_TRUE(none.list.empty());
}

// Owner and team are set only when given. Otherwise the bullet keeps its defaults.
world::bullet::Bullet fx_bullet(Vec2 pos, Vec2 vel, std::optional<std::uint32_t> owner, std::optional<std::uint8_t> team) {
    world::bullet::Bullet b;
    b.pos = pos;
    b.vel = vel;
    if (owner) b.player_owner = world::PlayerId(*owner);
    if (team) b.team_owner = world::TeamId(*team);
    return b;
}

TEST(DecorationEmission, DeflectionSparksNeedAnEnemyForcefieldWithinFourUnits) {
    const emission::Forcefield field{world::TeamId(1), {0, 0}, world::PlayerId(7)};
    struct Case {
        const char* name;
        world::bullet::Bullet bullet;
        bool sparks;
        float max_speed;  // 16 x the speed factor at that distance
    };
    // 16 × ((256 / 27) × (1 / 64) × 0.75 + 0.5) = 16 × (1 / 9 + 1 / 2) = 88 / 9 ≈ 9.78. The 3-away
    // case gives 16 × 1.5 = 24.
    const float at_one = 16 * ((256.0f / 27.0f) * 0.015625f * 0.75f + 0.5f);
    // A distance of exactly 4 gives no sparks. A bullet owned by the field's owner (7), or one on
    // the field's team (1), is left alone. A bullet with no team gets sparks.
    const std::vector<Case> cases{
        {"exactly 4 away", fx_bullet({4, 0}, {0, 0.0001f}, 1, 2), false, 0},
        {"3 away (largest factor 1.5)", fx_bullet({3, 0}, {0, 1}, 1, 2), true, 24},
        {"1 away", fx_bullet({1, 0}, {0, 1}, 1, 2), true, at_one},
        {"own ship's bullet", fx_bullet({1, 0}, {0, 1}, 7, std::nullopt), false, 0},
        {"same team", fx_bullet({1, 0}, {0, 1}, 1, 1), false, 0},
        {"no team on the bullet", fx_bullet({1, 0}, {0, 1}, 1, std::nullopt), true, at_one},
    };
    for (const auto& c : cases) {
        particle::Particles out;
        auto rng = fx_rng();
        // 400 sparks, so the fastest one comes within 5% of the top speed.
        emission::deflection(out, 400, std::span(&c.bullet, 1), std::span(&field, 1), 0.0f, rng);
        EXPECT_EQ(!out.list.empty(), c.sparks) << c.name;
        if (out.list.empty()) continue;
        EXPECT_EQ(out.list.size(), 400u) << c.name;
        float fastest = 0;
        for (const auto& p : out.list) fastest = std::max(fastest, std::get<particle::kind::DeflectionSpark>(p.kind).vel.length());
        EXPECT_LE(fastest, c.max_speed + 1e-3f) << c.name;
        EXPECT_GT(fastest, 0.95f * c.max_speed) << c.name;
    }
    // A field without a team stops every other ship's bullets.
    const emission::Forcefield loner{std::nullopt, {0, 0}, world::PlayerId(7)};
    const auto bullet = fx_bullet({1, 0}, {0, 1}, 1, 1);
    particle::Particles out;
    auto rng = fx_rng();
    emission::deflection(out, 1, std::span(&bullet, 1), std::span(&loner, 1), 0.0f, rng);
    EXPECT_EQ(out.list.size(), 1u);
}

TEST(DecorationEmission, HitSparksLeaveTheContactPointAlongTheReflection) {
    auto rng = fx_rng();
    const world::colour::Colour red{255, 0, 0};
    {
        // Coinciding positions: back along the bullet's relative motion.
        particle::Particles out;
        // The relative motion is (9, 0), so each spark's speed relative to the ship lies within 1
        // radian of -x.
        emission::hit_sparks(out, {3, 3}, {10, 1}, {3, 3}, {1, 1}, red, rng);
        ASSERT_EQ(out.list.size(), 8u);
        for (const auto& p : out.list) {
            EXPECT_EQ(p.pos, (Vec2{3, 3}));
            const auto& k = std::get<particle::kind::HitSpark>(p.kind);
            EXPECT_LE(angle_between(k.vel - Vec2{1, 1}, {-1, 0}), 1.0f + 1e-4f);
            EXPECT_EQ(k.time_left, 0.375f);
            // Between the ship colour and its grey.
            EXPECT_GE(k.colour[0], k.colour[1]);
            // A red channel of at least 0.5 and no less than green places the spark between pure
            // red and its grey.
            EXPECT_GE(k.colour[0], 0.5f + 1e-6f);
        }
    }
    {
        // A bullet coming down onto the top of a resting ship bounces up.
        particle::Particles out;
        emission::hit_sparks(out, {0, 0.4f}, {0, -20}, {0, 0}, {0, 0}, red, rng);
        for (const auto& p : out.list) {
            EXPECT_NEAR(p.pos.x, 0.0f, 1e-6f);
            // The sparks start at (0, 0.25), on the ship's side facing the bullet, not at the
            // bullet's place.
            EXPECT_NEAR(p.pos.y, 0.25f, 1e-6f);
            EXPECT_LE(angle_between(std::get<particle::kind::HitSpark>(p.kind).vel, {0, 1}), 1.0f + 1e-4f);
        }
    }
    {
        // No relative motion: no direction, the sparks keep the ship's speed.
        particle::Particles out;
        // Equal places and equal speeds give no direction, so each spark keeps exactly the ship's
        // velocity (2, 2).
        emission::hit_sparks(out, {1, 1}, {2, 2}, {1, 1}, {2, 2}, red, rng);
        for (const auto& p : out.list) EXPECT_EQ(std::get<particle::kind::HitSpark>(p.kind).vel, (Vec2{2, 2}));
    }
}

TEST(DecorationEmission, EveryPowerupKindGetsItsTimersCount) {
    std::vector<world::Powerup> list;
    // Power-up type k sits at x = 10k.
    for (std::uint8_t k = 0; k < 6; ++k) list.push_back({{static_cast<float>(10 * k), 0}, 1, 0, world::PowerupType(k)});
    particle::Particles out;
    auto rng = fx_rng();
    emission::powerups(out, {1, 0, 2, 0, 3, 1}, list, rng);
    std::array<int, 10> kinds{};
    for (const auto& p : out.list) ++kinds[p.kind.index()];
    // Each type maps to particle kind index 4 + type. The counts given per type come back at
    // indices 4 to 9.
    EXPECT_EQ(kinds, (std::array<int, 10>{0, 0, 0, 0, 1, 0, 2, 0, 3, 1}));
    for (const auto& p : out.list) {
        // Every pattern starts near its power-up.
        const float x = 10.0f * static_cast<float>(p.kind.index() - 4);
        EXPECT_LE((p.pos - Vec2{x, 0}).length(), 0.75f) << p.kind.index();
    }
}

TEST(DecorationParticles, TemperatureColourBands) {
    struct Case {
        float t;
        glm::vec4 c;
    };
    // At a temperature of 1 or below the colour is fully transparent. Alpha then rises from 0.25
    // at 1.5 to 1 at 3.5, and everything from 4 up, and NaN, is opaque white.
    for (const auto& c : std::vector<Case>{{0.5f, {0, 0, 0, 0}},
                                           {1.0f, {0, 0, 0, 0}},
                                           {1.5f, {0.5f, 0, 0, 0.25f}},
                                           {2.0f, {1, 0, 0, 0.5f}},
                                           {2.5f, {1, 0.5f, 0, 0.6875f}},
                                           {3.5f, {1, 1, 0.5f, 1}},
                                           {4.0f, {1, 1, 1, 1}},
                                           {9.0f, {1, 1, 1, 1}},
                                           {std::nanf(""), {1, 1, 1, 1}}}) {
        const auto got = particle::temperature_colour(c.t);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.c[i]) << "T = " << c.t << " channel " << i;
    }
}

// How long each kind lives when left alone, in frames of 1/100 s.
TEST(DecorationParticles, EachKindFinishesByItsOwnRule) {
    using namespace particle::kind;
    struct Case {
        const char* name;
        particle::Particle p;
        int frames;  // the frame in which it finishes
    };
    // Frames are 0.01 s long. A hit spark living 0.375 s is still running after 37 frames and
    // finishes in frame 38. An explosion at temperature 2 drops below 1 after 0.1848 s, in frame
    // 19.
    const std::vector<Case> cases{
        {"hit spark", {{0, 0}, HitSpark{{1, 0}, 0.375f, 0.1f, {1, 1, 1}}}, 38},
        {"deflection spark", {{0, 0}, DeflectionSpark{{0, 0}, {0, 0}, 0.125f, 0, 0, 1, 0.1f}}, 13},
        {"explosion: temp 2 falls below 1 after ln 2 / 3.75 s", {{0, 0}, Explosion{{0, 0}, 0.2f, 2.0f, {}}}, 19},
        {"speed loop: t over 1", {{0, 0}, Speed{{1, 0}, {1, 1}, 0.1f, 2.3f, 0.2f, 0}}, 44},
        {"reload", {{0, 0}, Reload{0.1f, 0.4f, 0, 1, 0, 1, 0.505f, 0.505f}}, 51},
        {"forcefield: life 1 over 0.205 s", {{0, 0}, Forcefield{0.1f, 0.4f, 0, 0, 1, 1, 1, 1, 0.205f}}, 21},
        {"damage: age over lifetime", {{0, 0}, Damage{{1, 0}, 0.1f, 0.1f, 0.1f, 0, 0, 5, 0, 0.305f}}, 31},
        {"health: dist 1 decays to 0.5", {{0, 0}, Health{{1, 0}, 0.1f, 0.4f, 1.0f, 0.5f, 1.0f, 0}}, 70},
        {"thrust: size runs out", {{0, 0}, Thrust{{0, 0}, 0.0105f, 1e30f, 1e6f}}, 9},
        {"teleportation", {{0, 0}, Teleportation{{0, 0}, {1, 0}, 0.1f, 0.4f, 0, 3.0f, 0.405f, 0.405f}}, 41},
    };
    auto rng = fx_rng();
    for (const auto& c : cases) {
        particle::Particle p = c.p;
        int frame = 0;
        while (frame < 1000 && particle::advance(p, 0.01f, rng)) ++frame;
        EXPECT_EQ(frame + 1, c.frames) << c.name;
    }
}

TEST(DecorationParticles, FinishedParticlesMakeRoomWithoutLosingTheOthers) {
    using particle::kind::HitSpark;
    particle::Particles ps;
    // Lives of 0.5, 0.05, 0.5, 0.05, 0.05 s: the short ones go in one update.
    for (float life : {0.5f, 0.05f, 0.5f, 0.05f, 0.05f})
        ps.list.push_back({{life, 0}, HitSpark{{0, 0}, life, 0.1f, {1, 1, 1}}});
    auto rng = fx_rng();
    ps.update(0.1f, rng);
    ASSERT_EQ(ps.list.size(), 2u);
    // Only the two particles with 0.5 s to live survive an update of 0.1 s.
    for (const auto& p : ps.list) EXPECT_EQ(p.pos.x, 0.5f);
}

TEST(DecorationParticles, InstanceColoursFollowTheirKinds) {
    using namespace particle::kind;
    const auto spark = particle::instance({{1, 2}, HitSpark{{0, 0}, 0.375f, 0.2f, {0.1f, 0.2f, 0.3f}}});
    EXPECT_EQ(spark.i_pos, (Vec2{1, 2}));
    EXPECT_FLOAT_EQ(spark.i_colour.a, 0.5f);
    // An ember glows over its ship's colour.
    const auto ember = particle::instance({{0, 0}, Explosion{{0, 0}, 0.3f, 2.5f, {255, 0, 0}}});
    EXPECT_FLOAT_EQ(ember.i_colour.r, 1.0f * 0.6875f + 1.0f);
    EXPECT_FLOAT_EQ(ember.i_colour.g, 0.5f * 0.6875f);
    EXPECT_FLOAT_EQ(ember.i_colour.a, 0.6875f);
    // The speed loop starts and ends at its origin.
    Speed loop{{1, 0}, {1, 1}, 0.1f, 1, 0.2f, 0};
    EXPECT_EQ(particle::instance({{3, 3}, loop}).i_pos, (Vec2{3, 3}));
    loop.t = 1;
    EXPECT_EQ(particle::instance({{3, 3}, loop}).i_pos, (Vec2{3, 3}));
    loop.t = 0.5f;
    EXPECT_NE(particle::instance({{3, 3}, loop}).i_pos, (Vec2{3, 3}));
}

deco::assets::Pattern fx_pattern() {
    // Two pieces: a triangle centred at (0.25, 0) cooling at 0.5, and a four-point piece centred
    // at (-0.25, 0.25) cooling at 0.1.
    return {
        {{0.25f, 0.0f}, 0.5f, {{0.0f, -0.25f}, {0.5f, 0.0f}, {0.0f, 0.25f}}},
        {{-0.25f, 0.25f}, 0.1f, {{-0.5f, 0.5f}, {-0.5f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.5f}}},
    };
}

TEST(DecorationDeathEffect, PiecesAreTurnedWithTheShipAndFlyOutwards) {
    std::vector<death::Fragment> out;
    auto rng = fx_rng();
    // Heading +y: ship-local +x becomes world +y.
    death::break_up(fx_pattern(), {10, 20}, {1, 0}, {0, 1}, {255, 128, 0}, rng, out);
    ASSERT_EQ(out.size(), 2u);
    const auto& nose = out[0];
    EXPECT_NEAR(nose.pos.x, 10.0f, 1e-6f);
    EXPECT_NEAR(nose.pos.y, 20.25f, 1e-6f);
    // Outward with 4..6 times its distance from the ship's centre.
    const Vec2 rel = nose.vel - Vec2{1, 0};
    EXPECT_NEAR(rel.x, 0.0f, 1e-6f);
    // 4 to 6 times 0.25 gives an outward speed of 1 to 1.5 along +y.
    EXPECT_GE(rel.y, 1.0f - 1e-6f);
    EXPECT_LT(rel.y, 1.5f);
    // Point (0.5, 0) is 0.25 ahead of the centre: turned, (0, 0.25).
    EXPECT_NEAR(nose.outline[1].local.x, 0.0f, 1e-6f);
    EXPECT_NEAR(nose.outline[1].local.y, 0.25f, 1e-6f);
    EXPECT_EQ(nose.outline[1].tex_coords, (Vec2{1.0f, 1.0f}));
    EXPECT_EQ(nose.outline[0].tex_coords, (Vec2{0.5f, 0.5f}));
    EXPECT_EQ(out[1].cooling, 0.1f);
    EXPECT_EQ(out[1].outline.size(), 4u);
    for (const auto& f : out) {
        EXPECT_GE(f.lifetime, 0.25f);
        // The pieces live between 0.25 and 0.5 s.
        EXPECT_LT(f.lifetime, 0.5f);
        // At most 1.25 turns over its life.
        EXPECT_LE(std::abs(f.spin) * f.lifetime, 1.25f * 2.0f * std::numbers::pi_v<float> + 1e-4f);
    }
}

TEST(DecorationDeathEffect, PiecesFadeAsRhoTimesTwoMinusRhoAndStopGlowingWhenCold) {
    death::Fragment f;
    // Four points: a mesh with four vertices that forms two fan triangles.
    f.outline = {{{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{0, 1}, {0, 1}}, {{-1, 0}, {0, 0}}};
    f.lifetime = f.time_left = 0.4f;
    f.temp = 3.5f;
    f.cooling = 0.25f;
    f.colour = {255, 0, 0};
    std::vector<death::Fragment> list{f};
    std::vector<death::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    death::build_mesh(list, vertices, indices);
    ASSERT_EQ(vertices.size(), 4u);
    // A fresh piece is fully opaque.
    EXPECT_FLOAT_EQ(vertices[0].v_alpha, 1.0f);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // At temperature 3.5 the blue part of the glow is 0.5, as in the temperature bands.
    EXPECT_FLOAT_EQ(vertices[0].v_temp[2], 0.5f);

    death::advance(list, 0.2f);
    ASSERT_EQ(list.size(), 1u);
    death::build_mesh(list, vertices, indices);
    // After 0.2 s of 0.4 s, rho = 0.5 and rho × (2 - rho) = 0.75.
    EXPECT_NEAR(vertices[0].v_alpha, 0.75f, 1e-5f);  // rho = 1/2
    // 3.5 x e^(-0.5 x 0.2 / 0.25) = 2.35
    EXPECT_NEAR(list[0].temp, 3.5f * std::exp(-0.4f), 1e-5f);

    // At temperature 1 the glow is zero on every vertex.
    list[0].temp = 1.0f;
    death::build_mesh(list, vertices, indices);
    for (const auto& v : vertices) EXPECT_EQ(v.v_temp, (std::array<float, 3>{0, 0, 0}));

    // 0.25 s is more than the remaining 0.2 s, so the piece is removed.
    death::advance(list, 0.25f);
    EXPECT_TRUE(list.empty());
}

TEST(DecorationDeathEffect, FinishedPiecesGoAndTheOthersKeepTheirOrder) {
    std::vector<death::Fragment> list(4);
    // Each piece's x records its starting index, so order can be checked after removal.
    const float lives[] = {0.5f, 0.1f, 0.6f, 0.7f};
    for (std::size_t i = 0; i < 4; ++i) {
        list[i].lifetime = list[i].time_left = lives[i];
        list[i].pos = {static_cast<float>(i), 0};
    }
    // After 0.2 s only the piece with 0.1 s to live has finished.
    death::advance(list, 0.2f);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].pos.x, 0.0f);
    EXPECT_EQ(list[1].pos.x, 2.0f);
    EXPECT_EQ(list[2].pos.x, 3.0f);
    // Fewer than three points: no triangles.
    list.resize(1);
    list[0].outline = {{{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}};
    std::vector<death::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    // Two points still give vertices but no indices.
    death::build_mesh(list, vertices, indices);
    EXPECT_EQ(vertices.size(), 2u);
    EXPECT_TRUE(indices.empty());
}

}  // namespace
}  // namespace skarvelons
