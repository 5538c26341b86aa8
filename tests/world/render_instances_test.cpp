/*
 * Tests the functions that turn world state into per-frame draw instances. They cover fading and
 * scaling of crates and power-ups by age, bullet tint from damage and nearby forcefields, flag
 * placement, health smoothing, ship order, brightness and heading, looping ship sounds, forcefield
 * entries and fades, and label colours read from pixel bands. Many take a lead, the time the drawn
 * frame runs ahead of stored ages. time_lead builds it from a count of staged steps of 0.004166667
 * plus two offsets. build_frame fills a FrameInstances from a World and a SmoothWorld and also
 * advances per-ship clocks inside the SmoothWorld, which later frames read. NaN and infinity
 * appear as inputs throughout, each with a defined expected result.
 */
#include "world/render_instances.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace wr = skarvelons::world::render_instances;
namespace wr_smooth = skarvelons::world::smooth;
using skarvelons::world::Vec2;
using skarvelons::world::ammo_crate::AmmoCrate;
using skarvelons::world::bullet::Bullet;
using skarvelons::world::colour::Colour;
using skarvelons::world::colour::ColourAlpha;
using skarvelons::world::flag::CaptureAnimation;
using skarvelons::world::flag::Fixed;
using skarvelons::world::flag::Flag;
using skarvelons::world::flag::Following;
using skarvelons::world::player::direction::Direction;
using skarvelons::world::player::id::PlayerId;
using skarvelons::world::powerup::Powerup;
using skarvelons::world::powerup::PowerupType;
using skarvelons::world::team::TeamId;

constexpr float kWrNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kWrInf = std::numeric_limits<float>::infinity();

TEST(WorldRenderInstances, AmmoCrateFadesInAndOut) {
    struct Case { float age, lead, alpha, scale; };
    // The age used is the crate's time plus the lead: 0.25 plus 0.25 looks like 0.5. Alpha is 0.5
    // at ages 0.5 and 1170, 1 in between, and 0 from 1200 on. Scale is (2 - a) * a early, 0.75 at
    // 0.5, and stays 1 to the end. Negative ages and NaN give 0 for both.
    const Case cases[] = {
        {0.5f, 0.0f, 0.5f, 0.75f},
        {0.25f, 0.25f, 0.5f, 0.75f},   // the lead counts as age
        {-3.0f, 0.0f, 0.0f, 0.0f},     // not yet shown: lower clamp
        {500.0f, 0.0f, 1.0f, 1.0f},
        {1170.0f, 0.0f, 0.5f, 1.0f},
        {1200.0f, 0.0f, 0.0f, 1.0f},
        {1500.0f, 0.0f, 0.0f, 1.0f},   // upper clamp: never negative
        {kWrNan, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const auto i = wr::ammo_crate_instance(AmmoCrate{{3, 4}, 0.2f, c.age}, c.lead);
        EXPECT_FLOAT_EQ(i.i_alpha, c.alpha) << c.age;
        EXPECT_FLOAT_EQ(i.i_scale, c.scale) << c.age;
        EXPECT_EQ(i.i_pos, (Vec2{3, 4}));
    }
}

TEST(WorldRenderInstances, PowerupScaleKeepsAgeWithinLifetime) {
    struct Case { float age, scale; };
    // The power-up scale has the same shape at both ends of its 600-second life, 0.75 both 0.5
    // after the start and 15 before the end. Ages outside [0, 600] and NaN give 0, and a
    // teleportation power-up is drawn on layer 5.
    const Case cases[] = {
        {0.5f, 0.75f}, {300.0f, 1.0f}, {585.0f, 0.75f}, {600.0f, 0.0f},
        {700.0f, 0.0f},   // past its lifetime: not a negative (mirrored) scale
        {-1.0f, 0.0f},    // before it appears: not negative either
        {kWrNan, 0.0f},
    };
    for (const auto& c : cases) {
        const auto i = wr::powerup_instance(Powerup{{1, 2}, 1.0f, c.age, PowerupType::Teleportation}, 0.0f);
        EXPECT_FLOAT_EQ(i.i_scale, c.scale) << c.age;
        EXPECT_EQ(i.i_layer, 5u);
    }
}

TEST(WorldRenderInstances, BulletTintByDamageAndForcefields) {
    const PlayerId enemy{7}, shooter{1};
    // Both fields belong to team 2, sit at the origin and are fully faded in, since 10 elapsed and
    // 10 remaining give fade 1. One is owned by another player, the other by the shooter.
    const wr::VisibleForcefield full{TeamId{2}, {1, 0}, 10.0f, 10.0f, 0, 0, {0, 0}, enemy};
    const wr::VisibleForcefield own{TeamId{2}, {1, 0}, 10.0f, 10.0f, 0, 0, {0, 0}, shooter};
    struct Case {
        const char* what;
        float damage;
        std::optional<PlayerId> owner;
        std::optional<TeamId> team;
        Vec2 pos;
        std::vector<wr::VisibleForcefield> ffs;
        std::array<float, 3> tint;
    };
    // Damages of 4.5 and 5 both give the heavy tint (1.5, 0.75, 0.75), which multiplies with a
    // field's tint. A bullet 3 from a field it may be tinted by gets (0.75, 1.21484375, 1.625),
    // while at 4 it is outside. Fields of the bullet's own ship or team add nothing, an ownerless
    // bullet is tinted by any field, and two overlapping fields give no more than one.
    const std::vector<Case> cases = {
        {"plain", 4.0f, shooter, std::nullopt, {0, 0}, {}, {1, 1, 1}},
        {"heavy", 4.5f, shooter, std::nullopt, {0, 0}, {}, {1.5f, 0.75f, 0.75f}},
        {"3 units from an enemy field", 4.0f, shooter, TeamId{9}, {3, 0}, {full}, {0.75f, 1.21484375f, 1.625f}},
        {"heavy near an enemy", 5.0f, shooter, std::nullopt, {0, 3}, {full}, {1.125f, 0.75f * 1.21484375f, 0.75f * 1.625f}},
        {"own ship's field", 4.0f, shooter, std::nullopt, {3, 0}, {own}, {1, 1, 1}},
        {"own team's field", 4.0f, PlayerId{3}, TeamId{2}, {3, 0}, {full}, {1, 1, 1}},
        {"no owner: every field tints", 4.0f, std::nullopt, std::nullopt, {3, 0}, {own}, {0.75f, 1.21484375f, 1.625f}},
        {"outside the radius", 4.0f, shooter, std::nullopt, {4, 0}, {full}, {1, 1, 1}},
        {"two fields sum but cap at 1", 4.0f, shooter, std::nullopt, {3, 0}, {full, full}, {0.75f, 1.21484375f, 1.625f}},
    };
    for (const auto& c : cases) {
        // Each bullet is 0.1 old, so it is already shown, and every case expects bullet_instance
        // to return an instance.
        Bullet b{};
        b.pos = c.pos;
        b.vel = {8, 0};
        b.damage = c.damage;
        b.time = 0.1f;
        b.player_owner = c.owner;
        b.team_owner = c.team;
        b.pos = b.pos - b.vel * -0.004f;  // the offset moves it back onto pos
        const auto i = wr::bullet_instance(b, -0.004f, c.ffs);
        ASSERT_TRUE(i) << c.what;
        EXPECT_NEAR(i->i_pos.x, c.pos.x, 1e-5f) << c.what;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(i->i_tint[k], c.tint[k], 1e-5f) << c.what << " " << k;
    }
}

TEST(WorldRenderInstances, FrameSkipsHiddenBulletsAndAbsentCarriers) {
    wr_smooth::SmoothWorld smooth;
    auto& bullets = smooth.bullets.bullets;
    bullets.resize(4);
    // Bullets with time 0 and 1 are drawn. Negative time and NaN are skipped, which leaves two
    // instances in their original order.
    bullets[0].time = 0.0f;
    bullets[1].time = -0.01f;  // not yet shown
    bullets[2].time = kWrNan;
    bullets[3].time = 1.0f;
    bullets[3].pos = {9, 9};
    smooth.local_players[PlayerId{4}].ship.pos = {10, 20};
    skarvelons::world::World world;
    // The flag whose carrier 99 is not among local_players is skipped. The Following flags are
    // placed from carrier 4 at (10, 20), and the Fixed one stays at its own position.
    world.flags = {
        Flag{Following{PlayerId{99}, CaptureAnimation{{1, 1}, 0.0f}}, ColourAlpha{255, 0, 0, 255}},  // carrier gone
        Flag{Following{PlayerId{4}, CaptureAnimation{{1, 2}, 0.0f}}, ColourAlpha{0, 255, 0, 255}},
        Flag{Following{PlayerId{4}, CaptureAnimation{{1, 2}, 0.25f}}, ColourAlpha{0, 0, 255, 51}},
        Flag{Fixed{{-5, 6}}, ColourAlpha{255, 255, 255, 255}},
    };
    wr::FrameInstances out;
    wr::build_frame(world, smooth, {}, 0.0f, 0.0f, out);
    ASSERT_EQ(out.bullets.size(), 2u);
    EXPECT_EQ(out.bullets[1].i_pos, (Vec2{9, 9}));
    ASSERT_EQ(out.flags.size(), 3u);
    EXPECT_FLOAT_EQ(out.flags[0].i_pos.x, 11.0f);  // the pick-up offset in full at time 0
    EXPECT_FLOAT_EQ(out.flags[0].i_pos.y, 22.833333f);
    EXPECT_FLOAT_EQ(out.flags[1].i_pos.x, 10.0f);  // settled 5/6 above the carrier
    EXPECT_FLOAT_EQ(out.flags[1].i_pos.y, 20.833333f);
    // Alpha 51 of 255 gives 0.2, so colour channels are normalised to [0, 1].
    EXPECT_FLOAT_EQ(out.flags[1].i_colour[3], 0.2f);
    EXPECT_EQ(out.flags[2].i_pos, (Vec2{-5, 6}));
    for (const auto& f : out.flags) EXPECT_FALSE(std::isnan(f.i_pos.x) || std::isnan(f.i_pos.y));
}

TEST(WorldRenderInstances, HealthSmoothingNeverNaN) {
    struct Case { float health, shown, dt, want; };
    // Each row is health, the value shown now, the frame time and the expected result. 50 health
    // targets 1 and 25 targets 0.5. The shown value approaches its target exponentially in dt and
    // snaps when within 0.0001, and a target of 0 is reached at once when time passes. NaN or
    // negative inputs give the listed finite values.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f},         // target 0 and no time: unchanged, not NaN
        {0.0f, 1.0f, 0.016f, 0.0f},       // target 0: drops at once
        {50.0f, 1.0f, 0.0f, 1.0f},
        {50.0f, 0.99995f, 0.016f, 1.0f},  // snaps within 0.0001
        {200.0f, 1.5f, 0.016f, 2.0f - 0.5f * std::exp(-7.5f * 0.016f)},
        {25.0f, 2.0f, 0.1f, 0.5f + 1.5f * std::exp(-9.0f * 0.1f)},
        {-40.0f, 0.5f, 0.016f, 0.0f},
        {kWrNan, 0.5f, 0.016f, 0.0f},
        {50.0f, kWrNan, 0.016f, 1.0f},
        {50.0f, 0.5f, kWrNan, 0.5f},
        {50.0f, 0.5f, kWrInf, 1.0f},
    };
    for (const auto& c : cases) {
        const float h = wr::smoothed_health(c.health, c.shown, c.dt);
        EXPECT_FALSE(std::isnan(h));
        EXPECT_NEAR(h, c.want, 1e-5f) << c.health << " " << c.shown << " " << c.dt;
    }
}

TEST(WorldRenderInstances, ShipsOwnLastWithBrightnessAndHeading) {
    wr_smooth::SmoothWorld smooth;
    auto& ships = smooth.local_players;
    // Ship 1 is hit at time 0 with colour blue 51, which becomes 0.2. Its heading 4095 plus an
    // offset rounded to 2 wraps to 1.
    auto& a = ships[PlayerId{1}];
    a.hit_time = 0.0f;
    a.ship.style.colour = Colour{255, 0, 51};
    a.ship.dir = Direction{4095};
    a.dir_offset = 1.5f;  // rounds away from zero to 2: wraps to 1
    auto& own = ships[PlayerId{2}];
    own.hit_time = 0.078125f;
    own.ship.pos = {5, 5};
    own.ship.vel = {100, 0};
    auto& c = ships[PlayerId{3}];
    c.hit_time = kWrInf;  // cancelled
    c.dir_offset = kWrNan;
    c.ship.dir = Direction{1024};
    smooth.player_id = PlayerId{2};
    const skarvelons::world::World world;
    wr::FrameInstances out;
    // Frame time 0.01 and lead -0.004. The own ship (id 2) is drawn last, the others in ascending
    // id order, and each is drawn at pos + vel * lead, so own's x is 5 + 100 * -0.004 = 4.6.
    wr::build_frame(world, smooth, {}, 0.01f, -0.004f, out);
    ASSERT_EQ(out.ships.size(), 3u);
    // Brightness is 0.4375 for the ship hit at 0, 0.71875 for hit time 0.078125 and 1 for an
    // infinite hit time. A NaN heading offset leaves ship 3's heading at 1024.
    EXPECT_FLOAT_EQ(out.ships[0].i_brightness, 0.4375f);
    EXPECT_FLOAT_EQ(out.ships[0].i_colour[2], 0.2f);
    const Vec2 one = Direction{1}.to_vec2();
    EXPECT_EQ(out.ships[0].i_dir, one);
    EXPECT_FLOAT_EQ(out.ships[1].i_brightness, 1.0f);
    EXPECT_EQ(out.ships[1].i_dir, Direction{1024}.to_vec2());
    EXPECT_FLOAT_EQ(out.ships[2].i_brightness, 0.71875f);  // own ship last
    EXPECT_FLOAT_EQ(out.ships[2].i_pos.x, 4.6f);
    // The pass adds the frame time to each hit clock, so 0 becomes 0.01.
    EXPECT_FLOAT_EQ(ships[PlayerId{1}].hit_time, 0.01f);
    EXPECT_TRUE(std::isinf(ships[PlayerId{1}].block_time));  // never touched: stays infinite

    smooth.player_id = PlayerId{42};  // not in the map: no extra instance
    wr::build_frame(world, smooth, {}, 0.01f, -0.004f, out);
    EXPECT_EQ(out.ships.size(), 3u);
    EXPECT_FLOAT_EQ(out.ships[1].i_pos.x, 4.6f);  // plain ascending order now
}

// Records what the pass asks of each ship's looping sounds.
struct WrLoopCall {
    Vec2 pos, vel;
    bool thrusting = false, touching = false;
};
// ShipTrack that stores every update_looping call so the test can count calls and read the last
// one.
class WrRecordingTrack final : public wr_smooth::ShipTrack {
public:
    std::vector<WrLoopCall> calls;
    void update_looping(Vec2 pos, Vec2 vel, bool thrusting, bool touching) override {
        calls.push_back({pos, vel, thrusting, touching});
    }
};

TEST(WorldRenderInstances, LoopingSoundsFollowThrustAndBlockContactEveryFrame) {
    using skarvelons::world::player::InputState;
    struct Case {
        const char* what;
        InputState input;
        float block_time;
        bool thrusting, touching;
    };
    // Touching holds while block_time is under 0.125: 0 and 0.12 touch, while 0.125 and infinity
    // do not. Thrusting follows the movement part of the input, and the shoot bit plays no part.
    const Case cases[] = {
        {"idle, never touched", InputState::from_parts(0, 0, true, false), kWrInf, false, false},
        {"thrusting up-left", InputState::from_parts(-1, 1, false, false), kWrInf, true, false},
        {"movement code 12 counts as thrust", InputState{12}, kWrInf, true, false},
        {"touched a block this step", InputState{}, 0.0f, false, true},
        {"contact just under 1/8 s ago", InputState::from_parts(1, 0, false, false), 0.12f, true, true},
        {"contact 1/8 s ago: quiet", InputState{}, 0.125f, false, false},
    };
    for (const auto& c : cases) {
        wr_smooth::SmoothWorld smooth;
        auto& ship = smooth.local_players[PlayerId{3}];
        ship.ship.pos = {1, 2};
        ship.ship.vel = {10, 0};
        ship.vel_offset = {0, 4};
        ship.ship.input_state = c.input;
        ship.block_time = c.block_time;
        auto track = std::make_shared<WrRecordingTrack>();
        ship.track = track;
        smooth.local_players[PlayerId{5}];  // no track: nothing to tell
        wr::FrameInstances out;
        // Two frames with frame time 0 and lead -0.004. The drawn position is pos + (vel +
        // vel_offset) * lead = (1, 2) + (10, 4) * -0.004 = (0.96, 1.984), and the velocity passed
        // on is vel + vel_offset. Ship 5 has no track and gets no call.
        for (int frame = 0; frame < 2; ++frame) wr::build_frame({}, smooth, {}, 0.0f, -0.004f, out);
        ASSERT_EQ(track->calls.size(), 2u) << c.what;  // every frame, changed or not
        const auto& call = track->calls.back();
        EXPECT_EQ(call.thrusting, c.thrusting) << c.what;
        EXPECT_EQ(call.touching, c.touching) << c.what;
        EXPECT_FLOAT_EQ(call.pos.x, 1.0f - 0.04f) << c.what;  // drawn position
        EXPECT_FLOAT_EQ(call.pos.y, 2.0f - 0.016f) << c.what;
        EXPECT_EQ(call.vel, (Vec2{10, 4})) << c.what;
    }
    // The contact clock moves on after the sounds were told.
    wr_smooth::SmoothWorld smooth;
    auto& ship = smooth.local_players[PlayerId{1}];
    ship.block_time = 0.1f;
    auto track = std::make_shared<WrRecordingTrack>();
    ship.track = track;
    wr::FrameInstances out;
    wr::build_frame({}, smooth, {}, 0.03f, 0.0f, out);
    wr::build_frame({}, smooth, {}, 0.03f, 0.0f, out);
    ASSERT_EQ(track->calls.size(), 2u);
    EXPECT_TRUE(track->calls[0].touching);   // 0.1 s
    EXPECT_FALSE(track->calls[1].touching);  // 0.13 s
}

TEST(WorldRenderInstances, ForcefieldEntriesShiftTimersByTheLead) {
    wr_smooth::SmoothWorld smooth;
    smooth.staging.resize(24);  // 0.1 s ahead
    smooth.bullet_lead = 0.02f;
    auto& a = smooth.local_players[PlayerId{9}];
    a.ship.pos = {4, 0};
    a.ship.vel = {0, 100};
    a.ship.team = TeamId{1};
    a.forcefield = wr_smooth::local_player::ForcefieldAnimation{{0, 1}, 2.0f, 5.0f, 0.5f, 1.5f};
    smooth.local_players[PlayerId{3}];  // no forcefield: no entry
    auto& b = smooth.local_players[PlayerId{2}];
    b.forcefield = wr_smooth::local_player::ForcefieldAnimation{{1, 0}, 0.0f, 1.0f, 0.0f, 0.0f};
    std::vector<wr::VisibleForcefield> entries{{}, {}, {}};  // stale entries go
    // Entries are rebuilt in ascending player id, one per ship with a forcefield. The lead, 24
    // staged steps plus bullet_lead 0.02 plus the -0.002 passed in, is added to elapsed and taken
    // from remaining. The position uses only the -0.002 offset: 0 + 100 * -0.002 = -0.2.
    wr::forcefield_entries(smooth, -0.002f, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].player, PlayerId{2});
    EXPECT_EQ(entries[1].player, PlayerId{9});
    const float lead = 24 * 0.004166667f + 0.02f - 0.002f;
    EXPECT_FLOAT_EQ(entries[1].elapsed, 2.0f + lead);
    EXPECT_FLOAT_EQ(entries[1].remaining, 5.0f - lead);
    EXPECT_EQ(entries[1].team, TeamId{1});
    EXPECT_EQ(entries[1].rotation, (Vec2{0, 1}));
    EXPECT_FLOAT_EQ(entries[1].gradient_pulse, 0.5f);
    EXPECT_FLOAT_EQ(entries[1].lightning_pulse, 1.5f);
    EXPECT_FLOAT_EQ(entries[1].pos.y, -0.2f);  // where the ship is drawn
}

TEST(WorldRenderInstances, HeadingOffsetSaturates) {
    // The offset is rounded away from zero to whole direction units and added with wraparound, so
    // -0.5 becomes -1 and gives 9. 1e30 saturates to the largest int32, which is -1 mod 4096, so
    // it also gives 9.
    EXPECT_EQ(wr::ship_heading(Direction{10}, -0.5f), Direction{9}.to_vec2());
    EXPECT_EQ(wr::ship_heading(Direction{10}, 1e30f), Direction{9}.to_vec2());
    EXPECT_EQ(wr::ship_heading(Direction{10}, -1e30f), Direction{10}.to_vec2());  // i32 min is 0 mod 4096
}

TEST(WorldRenderInstances, ForcefieldFade) {
    struct Case { float elapsed, remaining, fade; };
    // 0.25 elapsed or 1 remaining each pull the fade to 0.5. A NaN elapsed leaves the
    // remaining-time ramp alone, while both NaN, or a negative elapsed, give 0.
    const Case cases[] = {{10, 10, 1}, {0.25f, 10, 0.5f}, {10, 1, 0.5f}, {kWrNan, 1, 0.5f}, {kWrNan, kWrNan, 0}, {-1, 5, 0}};
    for (const auto& c : cases) {
        const auto i = wr::forcefield_instance({std::nullopt, {0, 1}, c.elapsed, c.remaining, 0.5f, 0.25f, {1, 1}, PlayerId{1}});
        EXPECT_FLOAT_EQ(i.i_fade, c.fade) << c.elapsed << " " << c.remaining;
        EXPECT_EQ(i.i_rotation, (Vec2{0, 1}));
        EXPECT_FLOAT_EQ(i.i_lightning_pulse, 0.25f);
    }
}

TEST(WorldRenderInstances, LabelColours) {
    // 1 pixel wide, 6 high: one pixel per band.
    const std::vector<std::uint8_t> bands = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 100, 50, 0, 255, 255, 255};
    // Each pixel is scaled so its largest channel becomes 255: (100, 50, 0) becomes (255, 127, 0),
    // with 127.5 coming out as 127. The all-black fourth pixel cannot be scaled and becomes white.
    const auto c = wr::label_colours(bands);
    const std::array<Colour, 6> want = {Colour{255, 0, 0},     Colour{0, 255, 0},   Colour{0, 0, 255},
                                        Colour{255, 255, 255}, Colour{255, 127, 0}, Colour{255, 255, 255}};
    EXPECT_EQ(c, want);
    // Too small for a whole pixel per band: all white.
    const std::vector<std::uint8_t> tiny(17, 10);
    for (const auto& col : wr::label_colours(tiny)) EXPECT_EQ(col, (Colour{255, 255, 255}));
    // Bands of 4 bytes: only the first whole pixel of each band counts.
    std::vector<std::uint8_t> odd(24, 0);
    // 24 bytes split into six 4-byte bands. Each band's first three bytes (0, 40, 0) scale to pure
    // green, and its fourth byte is ignored.
    for (std::size_t k = 0; k < 6; ++k) {
        odd[k * 4 + 1] = 40;   // green of the pixel
        odd[k * 4 + 3] = 200;  // a stray byte past the whole pixel
    }
    for (const auto& col : wr::label_colours(odd)) EXPECT_EQ(col, (Colour{0, 255, 0}));
}

TEST(WorldRenderInstances, TimeLead) {
    // The lead is staged steps times 0.004166667, with the other two offsets added as given.
    EXPECT_FLOAT_EQ(wr::time_lead(3, 0.01f, -0.002f), 3 * 0.004166667f + 0.01f - 0.002f);
    // A crate one step younger than the lead shows its lead-adjusted age.
    const auto i = wr::ammo_crate_instance(AmmoCrate{{0, 0}, 0, 0.5f - wr::time_lead(24, 0, 0)}, wr::time_lead(24, 0, 0));
    EXPECT_NEAR(i.i_alpha, 0.5f, 1e-6f);
}

}  // namespace
