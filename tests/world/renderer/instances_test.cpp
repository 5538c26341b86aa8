/*
 * Checks the renderer's instance builders against hand-computed tables: each test feeds crates,
 * powerups, bullets, flags, ships or forcefields, or raw numbers, into one builder and compares
 * the position, alpha, scale, tint, brightness or heading it returns. Most tables include NaN,
 * infinite, negative or out-of-range inputs, which must come out clamped and finite. build_frame
 * is driven through FrameInput, whose ships map it both reads and writes, and FrameInstances,
 * whose contents it replaces on each call.
 */
#include "world/renderer/instances.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

namespace wr = skarvelons::world::renderer;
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

// Quiet NaN and infinity act as degenerate inputs in several tables; every builder tested must
// turn them into a finite, clamped value.
constexpr float kWrNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kWrInf = std::numeric_limits<float>::infinity();

TEST(WorldRenderInstances, AmmoCrateFadesInAndOut) {
    struct Case { float age, lead, alpha, scale; };
    // Age and lead are added before the fade, so 0.25 plus 0.25 reads as age 0.5. Alpha is 0.5 at
    // 1170 and 0 at 1200, while scale stays 1 once grown.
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
    // Scale rises from 0 and is back to 0 at age 600. Outside 0 to 600, or for NaN, it stays 0 and
    // never goes negative; the expected layer for a Teleportation powerup is 5.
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
    // The two fields are identical except for the last argument, the enemy or the shooter. This
    // lets the own-field case check that a bullet's own ship's field leaves it untinted.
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
    // Damage 4 stays white and 4.5 tints heavy. The heavy and field tints multiply channel by
    // channel (1.5 × 0.75 = 1.125 red). A bullet 3 units away is tinted and one 4 units away is
    // not, and two overlapping fields give the same tint as one.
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
        Bullet b{};
        b.pos = c.pos;
        b.vel = {8, 0};
        b.damage = c.damage;
        b.time = 0.1f;
        b.player_owner = c.owner;
        b.team_owner = c.team;
        b.pos = b.pos - b.vel * -0.004f;  // the offset moves it back onto pos
        // bullet_instance returns an optional, and each case expects a value. The instance
        // position is b.pos plus vel × offset, so 8 × 0.004 = 0.032 is added to x and taken off
        // again.
        const auto i = wr::bullet_instance(b, -0.004f, c.ffs);
        ASSERT_TRUE(i) << c.what;
        EXPECT_NEAR(i->i_pos.x, c.pos.x, 1e-5f) << c.what;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(i->i_tint[k], c.tint[k], 1e-5f) << c.what << " " << k;
    }
}

TEST(WorldRenderInstances, FrameSkipsHiddenBulletsAndAbsentCarriers) {
    // Bullets with negative or NaN time are skipped, which leaves the ones at indices 0 and 3.
    std::vector<Bullet> bullets(4);
    bullets[0].time = 0.0f;
    bullets[1].time = -0.01f;  // not yet shown
    bullets[2].time = kWrNan;
    bullets[3].time = 1.0f;
    bullets[3].pos = {9, 9};
    std::map<PlayerId, wr::ShipState> ships;
    ships[PlayerId{4}].pos = {10, 20};
    // A flag whose carrier is missing from ships is dropped, so out.flags[0] is the second flag
    // here. Alpha 51 becomes 51/255 = 0.2.
    const std::vector<Flag> flags = {
        Flag{Following{PlayerId{99}, CaptureAnimation{{1, 1}, 0.0f}}, ColourAlpha{255, 0, 0, 255}},  // carrier gone
        Flag{Following{PlayerId{4}, CaptureAnimation{{1, 2}, 0.0f}}, ColourAlpha{0, 255, 0, 255}},
        Flag{Following{PlayerId{4}, CaptureAnimation{{1, 2}, 0.25f}}, ColourAlpha{0, 0, 255, 51}},
        Flag{Fixed{{-5, 6}}, ColourAlpha{255, 255, 255, 255}},
    };
    wr::FrameInput in;
    in.bullets = bullets;
    in.flags = flags;
    in.ships = &ships;
    wr::FrameInstances out;
    wr::build_frame(in, out);
    // A followed flag shows at the carrier plus its capture offset plus 5/6 upward: (10+1,
    // 20+2+0.8333) at time 0. By time 0.25 the offset is gone: (10, 20.8333).
    ASSERT_EQ(out.bullets.size(), 2u);
    EXPECT_EQ(out.bullets[1].i_pos, (Vec2{9, 9}));
    ASSERT_EQ(out.flags.size(), 3u);
    EXPECT_FLOAT_EQ(out.flags[0].i_pos.x, 11.0f);  // the pick-up offset in full at time 0
    EXPECT_FLOAT_EQ(out.flags[0].i_pos.y, 22.833333f);
    EXPECT_FLOAT_EQ(out.flags[1].i_pos.x, 10.0f);  // settled 5/6 above the carrier
    EXPECT_FLOAT_EQ(out.flags[1].i_pos.y, 20.833333f);
    EXPECT_FLOAT_EQ(out.flags[1].i_colour[3], 0.2f);
    EXPECT_EQ(out.flags[2].i_pos, (Vec2{-5, 6}));
    for (const auto& f : out.flags) EXPECT_FALSE(std::isnan(f.i_pos.x) || std::isnan(f.i_pos.y));
}

TEST(WorldRenderInstances, HealthSmoothingNeverNaN) {
    struct Case { float health, shown, dt, want; };
    // The expected values follow a target of health/50 (200 → 2, 25 → 0.5) that shown approaches
    // exponentially over dt. Zero, negative or NaN health drops to 0 once dt > 0, a NaN shown
    // jumps to the target, a NaN dt keeps shown, and an infinite dt reaches the target.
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
    // build_frame writes through the pointer, adding dt to each ship's since_hit and
    // since_block_contact (0 → 0.01). Brightness is 0.4375 at since_hit 0, 0.71875 at 0.078125 and
    // 1 at infinity. Colour bytes are divided by 255, so 51 → 0.2.
    std::map<PlayerId, wr::ShipState> ships;
    auto& a = ships[PlayerId{1}];
    a.since_hit = 0.0f;
    a.colour = Colour{255, 0, 51};
    a.dir = Direction{4095};
    a.dir_offset = 1.5f;  // rounds away from zero to 2: wraps to 1
    auto& own = ships[PlayerId{2}];
    own.since_hit = 0.078125f;
    own.pos = {5, 5};
    own.vel = {100, 0};
    auto& c = ships[PlayerId{3}];
    c.since_hit = kWrInf;  // cancelled
    c.dir_offset = kWrNan;
    c.dir = Direction{1024};
    wr::FrameInput in;
    in.ships = &ships;
    in.local = PlayerId{2};
    in.dt = 0.01f;
    in.offset = -0.004f;
    wr::FrameInstances out;
    // The local ship is drawn last, at pos + vel × offset = 5 + 100 × −0.004 = 4.6; the other
    // ships keep ascending id order.
    wr::build_frame(in, out);
    ASSERT_EQ(out.ships.size(), 3u);
    EXPECT_FLOAT_EQ(out.ships[0].i_brightness, 0.4375f);
    EXPECT_FLOAT_EQ(out.ships[0].i_colour[2], 0.2f);
    const Vec2 one = Direction{1}.to_vec2();
    EXPECT_EQ(out.ships[0].i_dir, one);
    EXPECT_FLOAT_EQ(out.ships[1].i_brightness, 1.0f);
    EXPECT_EQ(out.ships[1].i_dir, Direction{1024}.to_vec2());
    EXPECT_FLOAT_EQ(out.ships[2].i_brightness, 0.71875f);  // own ship last
    EXPECT_FLOAT_EQ(out.ships[2].i_pos.x, 4.6f);
    EXPECT_FLOAT_EQ(ships[PlayerId{1}].since_hit, 0.01f);
    EXPECT_FLOAT_EQ(ships[PlayerId{1}].since_block_contact, 0.01f);

    in.local = PlayerId{42};  // not in the map: no extra instance
    // out is reused, and its ships are replaced rather than appended to, so the count stays 3.
    wr::build_frame(in, out);
    EXPECT_EQ(out.ships.size(), 3u);
    EXPECT_FLOAT_EQ(out.ships[1].i_pos.x, 4.6f);  // plain ascending order now
}

TEST(WorldRenderInstances, HeadingOffsetSaturates) {
    // Offsets round away from zero, so −0.5 becomes −1 and gives 9. 1e30 saturates to the largest
    // i32, 2147483647, which is 4095 mod 4096, so 10 + 4095 wraps to 9.
    EXPECT_EQ(wr::ship_heading(Direction{10}, -0.5f), Direction{9}.to_vec2());
    EXPECT_EQ(wr::ship_heading(Direction{10}, 1e30f), Direction{9}.to_vec2());
    EXPECT_EQ(wr::ship_heading(Direction{10}, -1e30f), Direction{10}.to_vec2());  // i32 min is 0 mod 4096
}

TEST(WorldRenderInstances, ForcefieldFade) {
    struct Case { float elapsed, remaining, fade; };
    // Fade is 1 when both elapsed and remaining are large, and 0.25 elapsed or 1 remaining each
    // give 0.5. A NaN elapsed leaves the remaining-time limit, both NaN give 0, and a negative
    // elapsed gives 0.
    const Case cases[] = {{10, 10, 1}, {0.25f, 10, 0.5f}, {10, 1, 0.5f}, {kWrNan, 1, 0.5f}, {kWrNan, kWrNan, 0}, {-1, 5, 0}};
    for (const auto& c : cases) {
        // The rotation and the sixth argument (0.25) pass unchanged to i_rotation and
        // i_lightning_pulse.
        const auto i = wr::forcefield_instance({std::nullopt, {0, 1}, c.elapsed, c.remaining, 0.5f, 0.25f, {1, 1}, PlayerId{1}});
        EXPECT_FLOAT_EQ(i.i_fade, c.fade) << c.elapsed << " " << c.remaining;
        EXPECT_EQ(i.i_rotation, (Vec2{0, 1}));
        EXPECT_FLOAT_EQ(i.i_lightning_pulse, 0.25f);
    }
}

TEST(WorldRenderInstances, LabelColours) {
    // 1 pixel wide, 6 high: one pixel per band.
    const std::vector<std::uint8_t> bands = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 100, 50, 0, 255, 255, 255};
    // Each band's pixel is scaled so its brightest channel is 255: (100, 50, 0) → (255, 127, 0),
    // since 50 × 255 / 100 = 127.5 is truncated. An all-black pixel yields white.
    const auto c = wr::label_colours(bands);
    const std::array<Colour, 6> want = {Colour{255, 0, 0},     Colour{0, 255, 0},   Colour{0, 0, 255},
                                        Colour{255, 255, 255}, Colour{255, 127, 0}, Colour{255, 255, 255}};
    EXPECT_EQ(c, want);
    // Too small for a whole pixel per band: all white.
    const std::vector<std::uint8_t> tiny(17, 10);
    for (const auto& col : wr::label_colours(tiny)) EXPECT_EQ(col, (Colour{255, 255, 255}));
    // Bands of 4 bytes: only the first whole pixel of each band counts.
    std::vector<std::uint8_t> odd(24, 0);
    for (std::size_t k = 0; k < 6; ++k) {
        odd[k * 4 + 1] = 40;   // green of the pixel
        odd[k * 4 + 3] = 200;  // a stray byte past the whole pixel
    }
    for (const auto& col : wr::label_colours(odd)) EXPECT_EQ(col, (Colour{0, 255, 0}));
}

TEST(WorldRenderInstances, TimeLead) {
    // For 3 steps the lead is 3 × 0.004166667 plus the other two arguments added as they are.
    EXPECT_FLOAT_EQ(wr::time_lead(3, 0.01f, -0.002f), 3 * 0.004166667f + 0.01f - 0.002f);
    // A crate one step younger than the lead shows its lead-adjusted age.
    const auto i = wr::ammo_crate_instance(AmmoCrate{{0, 0}, 0, 0.5f - wr::time_lead(24, 0, 0)}, wr::time_lead(24, 0, 0));
    EXPECT_NEAR(i.i_alpha, 0.5f, 1e-6f);
}

}  // namespace
