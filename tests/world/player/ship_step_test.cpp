/*
 * Tests a ship's step-by-step motion and firing against grids of solid blocks. It covers strict
 * circle-against-square overlap, the outward normal a block offers, thrust, drag and terminal
 * speed, healing, bouncing off the arena border and off walls, sliding along a wall, and the
 * reload-and-fire rule with its random spread. Grids come from test::grid, where each character is
 * a unit cell centred on the grid and '#' is solid; ships come from test::ship_at. As the
 * assertions show, player::update returns true when the step ended in a block hit and false at
 * rest, at the border or when starting inside a block. A last test checks that the collision
 * code's own grid walk, GridView, visits the same solid squares as Blocks::iter_range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/world_builder.hpp"
#include "world/player/collision.hpp"
#include "world/player/step.hpp"
#include "world/powerup/effects.hpp"
#include "world/time_step.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using test::grid;
using test::pid;
using test::ship_at;

// The ship's collision radius; the corner cases below pin it between 0.424 and 0.4525.
constexpr float R = player::RADIUS;
// No effects for any player, so update and reload_and_fire work from the ship's base values.
const ActiveEffects NO_EFFECTS{};

// A wall filling column 7 of a 10 x 10 grid: x in [2, 3], y in [-5, 5].
blocks::Blocks wall() {
    // Every row has its '#' at index 7, so the wall is one cell thick and runs the full height of
    // the grid.
    std::vector<std::string> rows(10, ".......#..");
    return grid(rows);
}

// Sets one effect slot, indexed by the Effect's numeric value, for one player with the given
// remaining time and power; every other player and slot stays empty.
ActiveEffects with_effect(PlayerId id, Effect e, float time, float power) {
    ActiveEffects fx;
    fx.effects[id][static_cast<std::size_t>(e)] = {time, power};
    return fx;
}

TEST(Collision, StrictOverlapWithFacesAndCorners) {
    const auto b = grid({"#"});  // one cell [-0.5, 0.5]^2
    struct Case {
        Vec2 pos;
        bool overlaps;
    };
    // Distance from the cell centre at which the ship's circle just touches a face: the half-width
    // 0.5 plus the radius. The test requires a strict overlap, so this exact distance does not
    // collide.
    const float face = 0.5f + R;
    const std::vector<Case> cases{
        {{0.0f, 0.0f}, true},           // inside
        {{face - 0.001f, 0.0f}, true},  // just inside the right face's reach
        {{face, 0.0f}, false},          // exactly touching the face
        {{0.0f, -face}, false},         // exactly touching the bottom face
        {{0.5f + 0.3f, 0.5f + 0.3f}, true},  // corner distance 0.424 < r
        {{0.5f + 0.32f, 0.5f + 0.32f}, false},  // corner distance 0.4525 > r
        {{100.0f, 100.0f}, false},              // far outside the grid
        {{std::nanf(""), 0.0f}, false},
    };
    // A NaN coordinate must report no overlap, as must a point far outside the grid; the message
    // prints the position because the table has no names.
    for (const Case& c : cases) {
        EXPECT_EQ(player::collision::colliding(b, c.pos), c.overlaps) << c.pos.x << ", " << c.pos.y;
    }
}

TEST(Collision, BlockNormalsByRegion) {
    const auto b = grid({"#"});
    struct Case {
        Vec2 pos;
        Vec2 normal;
    };
    // 1/sqrt(2) as a float, each component of the normal at a corner approached along the
    // diagonal.
    const float s = 0.70710677f;
    // Outside the cell the normal points across the face the centre lies beyond, or from the
    // nearest corner to the centre. Inside, the axis with the larger offset from the centre wins
    // and its sign follows the sign bit, so +0 and -0 give opposite normals.
    const std::vector<Case> cases{
        {{0.8f, 0.0f}, {1.0f, 0.0f}},
        {{-0.8f, 0.1f}, {-1.0f, 0.0f}},
        {{0.1f, 0.8f}, {0.0f, 1.0f}},
        {{0.1f, -0.8f}, {0.0f, -1.0f}},
        {{0.5f + 0.3f, 0.5f + 0.3f}, {s, s}},          // corner: (c - corner) normalised
        {{0.1f, 0.3f}, {0.0f, 1.0f}},                 // inside, |e.y| > |e.x|
        {{-0.3f, 0.1f}, {-1.0f, 0.0f}},               // inside, |e.x| wins
        {{0.0f, 0.0f}, {1.0f, 0.0f}},                 // the centre: +0 counts as +1
        {{-0.0f, 0.0f}, {-1.0f, 0.0f}},               // -0 counts as -1
    };
    for (const Case& c : cases) {
        std::vector<Vec2> normals;
        player::collision::block_normals(player::collision::GridView(b), c.pos, normals);
        // With one block there must be exactly one normal; ASSERT stops the case before normals[0]
        // is read from an empty vector.
        ASSERT_EQ(normals.size(), 1u) << c.pos.x << ", " << c.pos.y;
        EXPECT_NEAR(normals[0].x, c.normal.x, 1e-6f) << c.pos.x << ", " << c.pos.y;
        EXPECT_NEAR(normals[0].y, c.normal.y, 1e-6f) << c.pos.x << ", " << c.pos.y;
    }
}

TEST(ShipStep, RestWithoutInputStaysExactlyAtRest) {
    Player p = ship_at({1.0f, 2.0f});
    // With no input, no velocity and no effects, one step must leave position and velocity
    // bit-for-bit unchanged and report no hit; only the age moves on, to 1.
    EXPECT_FALSE(player::update(p, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100}));
    EXPECT_EQ(p.pos, (Vec2{1.0f, 2.0f}));
    EXPECT_EQ(p.vel, (Vec2{0.0f, 0.0f}));
    EXPECT_EQ(p.age, 1);
}

TEST(ShipStep, TerminalSpeedIsTheThrustFactor) {
    struct Case {
        float speed_power;  // 0: no effect
        float limit;
    };
    // Without an effect, constant thrust settles at a speed of 12; a Speed effect of power 2
    // raises the limit to 24.
    for (const Case c : {Case{0.0f, 12.0f}, Case{2.0f, 24.0f}}) {
        Player p = ship_at({0, 0});
        p.input_state = InputState(5);  // right
        const ActiveEffects fx = c.speed_power > 0 ? with_effect(pid(1), Effect::Speed, 100.0f, c.speed_power)
                                                   : ActiveEffects{};
        float top = 0.0f;
        // 2400 steps of thrust to the right. The position is reset each step so the ship never
        // reaches the 1000 by 1000 border. top keeps the highest x speed, which must never pass
        // the limit, while the final speed must end within 0.1% of it.
        for (int i = 0; i < 2400; ++i) {
            p.pos = {0, 0};  // stay clear of the border
            player::update(p, test::empty_grid(), fx, pid(1), {1000, 1000});
            top = std::max(top, p.vel.x);
        }
        EXPECT_LE(top, c.limit);
        EXPECT_GT(p.vel.x, c.limit * 0.999f);
        EXPECT_EQ(p.vel.y, 0.0f);
    }
}

// One step of straight thrust from rest gives the reference speed. Each diagonal code must reach
// the same speed with equal x and y parts, so diagonal thrust is scaled down instead of adding a
// full push on both axes.
TEST(ShipStep, DiagonalThrustHasTheStraightMagnitude) {
    Player straight = ship_at({0, 0});
    straight.input_state = InputState(5);
    player::update(straight, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100});
    // From the test's name, codes 0, 2, 6 and 8 are the four diagonals of the movement code; 5 is
    // straight right.
    for (std::uint8_t code : {0, 2, 6, 8}) {
        Player d = ship_at({0, 0});
        d.input_state = InputState(code);
        player::update(d, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100});
        EXPECT_NEAR(d.vel.length(), straight.vel.length(), 1e-6f) << int(code);
        EXPECT_FLOAT_EQ(std::fabs(d.vel.x), std::fabs(d.vel.y)) << int(code);
    }
}

TEST(ShipStep, MovementCodesNineToFifteenAreDownRight) {
    // From velocity (1, 1), code 8 raises x and lowers y. Each code from 9 to 15, with the extra
    // 0x10 bit also set, must give exactly the same position and velocity, so these codes move the
    // ship as 8 does.
    Player ref = ship_at({0, 0}, {1, 1});
    ref.input_state = InputState(8);
    player::update(ref, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100});
    EXPECT_GT(ref.vel.x, 1.0f);
    EXPECT_LT(ref.vel.y, 1.0f);
    for (std::uint8_t code = 9; code <= 15; ++code) {
        Player p = ship_at({0, 0}, {1, 1});
        p.input_state = InputState(code | 0x10);
        player::update(p, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100});
        EXPECT_EQ(p.pos, ref.pos) << int(code);
        EXPECT_EQ(p.vel, ref.vel) << int(code);
    }
}

TEST(ShipStep, DragNeverReversesAFastShip) {
    // Above a speed of 479 the drag is capped to stop the ship within the step.
    Player p = ship_at({0, 0}, {1000.0f, 0.0f});
    // From a speed of 1000, one step must leave the x speed in [0, 0.001). Drag can stop the ship
    // but must not flip its direction, and the border at 1e6 keeps the border out of play.
    player::update(p, test::empty_grid(), NO_EFFECTS, pid(1), {1e6f, 1e6f});
    EXPECT_GE(p.vel.x, 0.0f);
    EXPECT_LT(p.vel.x, 1e-3f);
}

TEST(ShipStep, HealingStopsAtFullHealth) {
    struct Case {
        float before, after;
        float regen;  // 0: none
    };
    // Health stops at 50: 49.999 lands exactly on 50 without overshooting, and 60 is left as it
    // is. 10 gains DT in one step, and a Regeneration effect of power 2 makes the gain 2 * DT.
    const std::vector<Case> cases{
        {49.999f, 50.0f, 0.0f},
        {60.0f, 60.0f, 0.0f},
        {10.0f, 10.0f + DT, 0.0f},
        {10.0f, 10.0f + 2.0f * DT, 2.0f},
    };
    for (const Case& c : cases) {
        Player p = ship_at({0, 0});
        p.health = c.before;
        const ActiveEffects fx = c.regen > 0 ? with_effect(pid(1), Effect::Regeneration, 1.0f, c.regen) : ActiveEffects{};
        player::update(p, test::empty_grid(), fx, pid(1), {100, 100});
        EXPECT_EQ(p.health, c.after) << c.before;
    }
}

TEST(ShipStep, BorderClampsAndBounces) {
    struct Case {
        Vec2 pos, vel;
        bool x_axis;
        float limit;
    };
    // The largest offset of the ship's centre on each axis in a 20 by 20 arena: the half-size 10
    // minus the radius.
    const float lim = 10.0f - R;
    // Each case starts 0.001 inside the limit and moves outward at 12, so the step would carry the
    // ship past it.
    const std::vector<Case> cases{
        {{lim - 0.001f, 0.0f}, {12.0f, 0.0f}, true, lim},
        {{-lim + 0.001f, 0.0f}, {-12.0f, 0.0f}, true, -lim},
        {{0.0f, lim - 0.001f}, {0.0f, 12.0f}, false, lim},
        {{0.0f, -lim + 0.001f}, {0.0f, -12.0f}, false, -lim},
    };
    for (const Case& c : cases) {
        // The same start in a 1000-sized arena gives the velocity after a free step. At the border
        // the ship must be clamped exactly to the limit with that velocity reversed and scaled by
        // 0.75, and the bounce is not reported as a block hit.
        Player free = ship_at(c.pos, c.vel);
        player::update(free, test::empty_grid(), NO_EFFECTS, pid(1), {1000, 1000});
        Player p = ship_at(c.pos, c.vel);
        EXPECT_FALSE(player::update(p, test::empty_grid(), NO_EFFECTS, pid(1), {20, 20}));
        if (c.x_axis) {
            EXPECT_EQ(p.pos.x, c.limit);
            EXPECT_EQ(p.vel.x, -0.75f * free.vel.x);
        } else {
            EXPECT_EQ(p.pos.y, c.limit);
            EXPECT_EQ(p.vel.y, -0.75f * free.vel.y);
        }
    }
}

TEST(ShipStep, StraightIntoAWallBouncesWithThreeQuartersOfTheSpeed) {
    const auto b = wall();
    // 0.01 short of where the circle meets the wall's left face at x = 2, moving right at 12, so
    // the ship reaches the face within the step.
    const Vec2 start{2.0f - R - 0.01f, 0.5f};
    Player free = ship_at(start, {12.0f, 0.0f});
    player::update(free, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100});

    Player p = ship_at(start, {12.0f, 0.0f});
    EXPECT_TRUE(player::update(p, b, NO_EFFECTS, pid(1), {100, 100}));
    EXPECT_FLOAT_EQ(p.vel.x, -0.75f * free.vel.x);
    EXPECT_EQ(p.vel.y, 0.0f);
    // After the bounce the circle must again be clear of the face, with no overlap left.
    EXPECT_LT(p.pos.x + R, 2.0f);
    EXPECT_FALSE(player::collision::colliding(b, p.pos));
}

TEST(ShipStep, ShallowHitSlidesAlongTheWall) {
    const auto b = wall();
    // Barely clear of the wall and moving mostly upward. The hit must reverse only the x part,
    // scaled by 0.75, leave y untouched, and let the ship keep moving for the rest of the step
    // instead of stopping at the contact point.
    const Vec2 start{2.0f - R - 0.001f, 0.5f};
    Player free = ship_at(start, {1.0f, 12.0f});
    player::update(free, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100});

    Player p = ship_at(start, {1.0f, 12.0f});
    EXPECT_TRUE(player::update(p, b, NO_EFFECTS, pid(1), {100, 100}));
    EXPECT_EQ(p.vel.y, free.vel.y);  // along the wall: unchanged
    EXPECT_FLOAT_EQ(p.vel.x, -0.75f * free.vel.x);
    EXPECT_GT(p.pos.y, start.y + 0.04f);  // kept sliding for the rest of the step
    EXPECT_FALSE(player::collision::colliding(b, p.pos));
}

TEST(ShipStep, ShipStartingInsideABlockMovesFreely) {
    const auto b = wall();
    // The centre (2.5, 0.5) lies inside the wall's cell. A ship that already overlaps a block
    // moves exactly as in open space and reports no hit, so it can move out.
    const Vec2 start{2.5f, 0.5f};
    Player free = ship_at(start, {1.0f, 0.0f});
    player::update(free, test::empty_grid(), NO_EFFECTS, pid(1), {100, 100});

    Player p = ship_at(start, {1.0f, 0.0f});
    EXPECT_FALSE(player::update(p, b, NO_EFFECTS, pid(1), {100, 100}));
    EXPECT_EQ(p.pos, free.pos);
    EXPECT_EQ(p.vel, free.vel);
}

TEST(ShipStep, BlockedSlideSendsTheShipBackAlongItsPath) {
    // A floor (y below -4) and one block on it at x in [2, 3]. A ship just
    // left of that block and just above the floor, moving down-right, first
    // meets the block's face; the slide after the bounce runs into the floor,
    // so the ship stays at its last free place and is sent back.
    const auto b = grid({
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        ".......#..",
        "##########",
    });
    // 0.0005 left of the block's face and 0.01 above the floor's top at y = -4, moving down and to
    // the right at 12 on both axes.
    const Vec2 start{2.0f - R - 0.0005f, -4.0f + R + 0.01f};
    Player p = ship_at(start, {12.0f, -12.0f});
    // The step counts as a hit and must end outside every block, with both velocity parts turned
    // against the original motion: x negative, y positive.
    EXPECT_TRUE(player::update(p, b, NO_EFFECTS, pid(1), {100, 100}));
    EXPECT_FALSE(player::collision::colliding(b, p.pos));
    EXPECT_LT(std::fabs(p.pos.x - start.x), 0.001f);  // the last free place is near the start
    EXPECT_LT(p.vel.x, 0.0f);                         // back along the path
    EXPECT_GT(p.vel.y, 0.0f);
}

TEST(Firing, ReloadAndFireTable) {
    struct Case {
        float cooldown;
        std::uint32_t ammo;
        bool shoot;
        bool fires;
        float cooldown_after;
        std::uint32_t ammo_after;
    };
    // A shot needs the shoot bit, ammunition and a cooldown that runs out within this step. Firing
    // adds the 0.1 reload to the cooldown left after subtracting DT, so the overshoot carries
    // over. Without ammunition or without the shoot bit the cooldown ends at 0, while reloading it
    // only loses DT, and each shot takes one round unless the count is INFINITE.
    const std::vector<Case> cases{
        {0.003f, 5, true, true, 0.003f - DT + 0.1f, 4},
        {0.003f, 0, true, false, 0.0f, 0},                 // no ammunition: no banked reload time
        {0.003f, 5, false, false, 0.0f, 5},                // not shooting
        {0.05f, 5, true, false, 0.05f - DT, 5},            // still reloading
        {0.0f, AmmoCount::INFINITE, true, true, 0.0f - DT + 0.1f, AmmoCount::INFINITE},
    };
    for (const Case& c : cases) {
        Player p = ship_at({1, 2}, {3, 4});
        p.cooldown = c.cooldown;
        p.ammo = AmmoCount(c.ammo);
        // Every case uses movement code 4; only the SHOOT bit differs.
        p.input_state = InputState(c.shoot ? 4 | InputState::SHOOT : 4);
        bullet::manager::Manager bullets;
        auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(1);
        player::reload_and_fire(p, pid(9), NO_EFFECTS, rng, bullets);
        EXPECT_EQ(bullets.bullets.size(), c.fires ? 1u : 0u) << c.cooldown;
        EXPECT_FLOAT_EQ(p.cooldown, c.cooldown_after) << c.cooldown;
        EXPECT_EQ(p.ammo.value, c.ammo_after);
    }
    // The first case leaves about 0.0988 to reload.
    EXPECT_NEAR(0.003f - DT + 0.1f, 0.0988f, 0.0001f);
}

TEST(Firing, BulletCarriesShipAndEffectValues) {
    Player p = ship_at({1, 2}, {3, 4});
    p.ammo = AmmoCount(10);
    p.input_state = InputState(4 | InputState::SHOOT);
    p.dir = Direction(1024);  // straight up
    p.team = TeamId(2);
    const ActiveEffects fx = with_effect(pid(9), Effect::Damage, 5.0f, 1.5f);
    bullet::manager::Manager bullets;
    auto rng = utils::rng::Xoshiro128StarStar::from_state({1, 2, 3, 4});
    // A copy of the generator taken before firing lets the test replay the draw the shot used and
    // compare states afterwards.
    auto expect_rng = rng;
    player::reload_and_fire(p, pid(9), fx, rng, bullets);
    ASSERT_EQ(bullets.bullets.size(), 1u);
    const bullet::Bullet& b = bullets.bullets[0];
    EXPECT_EQ(b.pos, (Vec2{1, 2}));
    EXPECT_EQ(b.damage, 6.0f);
    EXPECT_EQ(b.time, 0.0f);
    EXPECT_EQ(b.player_owner, pid(9));
    EXPECT_EQ(b.team_owner, TeamId(2));
    // The spread comes from exactly one draw.
    const std::uint32_t x = expect_rng.next_u32();
    EXPECT_EQ(rng, expect_rng);
    // The draw's low 24 bits times 2^-24 give a value in [0, 1). Subtracting 0.5 and multiplying
    // by SPREAD gives an angle in [-SPREAD/2, SPREAD/2), and the heading e is turned by that angle
    // with the usual 2D rotation, using spread_sin_cos's sine and cosine.
    const float a = (static_cast<float>(x & 0xFFFFFFu) * 5.9604645e-08f - 0.5f) * player::SPREAD;
    float s, c;
    player::spread_sin_cos(a, s, c);
    const Vec2 e = Direction(1024).to_vec2();
    const Vec2 k{e.x * c - e.y * s, e.x * s + e.y * c};
    EXPECT_EQ(b.dir, k);
    // The bullet's velocity is 30 along the turned heading plus the ship's own velocity (3, 4),
    // and it starts at the ship's position with time 0.
    EXPECT_EQ(b.vel, (k * 30.0f + Vec2{3, 4}));
    EXPECT_NEAR(b.dir.length(), 1.0f, 1e-6f);
}

TEST(Firing, SpreadSineAndCosineMatchTheTrueValues) {
    // 2001 evenly spaced angles across [-SPREAD/2, SPREAD/2]. The sine must match the
    // double-precision value within 4e-9 and the cosine within 1.2e-7, over the whole range the
    // spread produces.
    for (int i = -1000; i <= 1000; ++i) {
        const float a = static_cast<float>(i) / 1000.0f * (player::SPREAD * 0.5f);
        float s, c;
        player::spread_sin_cos(a, s, c);
        EXPECT_NEAR(s, std::sin(static_cast<double>(a)), 4e-9) << a;
        EXPECT_NEAR(c, std::cos(static_cast<double>(a)), 1.2e-7) << a;
    }
}

}  // namespace

namespace {
using namespace skarvelons;
using namespace skarvelons::world;

// The collision tests' own walk of the grid must yield exactly the solid
// cells and squares of Blocks::iter_range, for any block size and place.
TEST(GridView, VisitsTheSolidCellsOfTheRangeWithTheSameSquares) {
    // A fixed seed makes the random grids and queries the same on every run; uniform keeps the top
    // 24 bits of a draw and scales them into [lo, hi).
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(5);
    auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f;
    };
    // For each block size, a 13 by 9 grid with about one cell in three solid. Query centres range
    // over ten block sizes either side of the origin, so many queries reach past the grid's edge.
    for (std::uint32_t bs : {1u, 2u, 3u, 7u, 16u}) {
        blocks::Blocks b = test::empty_grid(13, 9, bs);
        for (auto& c : b.cells) c = rng.next_u32() % 3 == 0 ? 1 : 0;
        const float ext = 10.0f * static_cast<float>(bs);
        std::vector<std::pair<Vec2, float>> queries;
        for (int i = 0; i < 400; ++i) queries.push_back({{uniform(-ext, ext), uniform(-ext, ext)}, uniform(0.0f, 2.0f)});
        // A bullet's reach: ranges of one to two by two cells.
        for (int i = 0; i < 400; ++i) queries.push_back({{uniform(-ext, ext), uniform(-ext, ext)}, 0.125f});
        // NaN coordinates, centres near 3e9 and a radius of 1e10 must also give identical lists
        // from both walks.
        const float nan = std::nanf("");
        queries.push_back({{nan, 0.0f}, 0.5f});
        queries.push_back({{0.0f, nan}, 0.5f});
        queries.push_back({{3e9f, 0.0f}, 0.5f});
        queries.push_back({{-3e9f, -3e9f}, 0.5f});
        queries.push_back({{0.0f, 0.0f}, 1e10f});
        for (const auto& [c, r] : queries) {
            std::vector<std::array<float, 4>> expected, got;
            // The expected list keeps only nonzero cells, in iter_range's order, so the comparison
            // checks order as well as contents.
            for (const blocks::RangeCell& cell : b.iter_range(c, r)) {
                if (cell.value != 0) expected.push_back({cell.x0, cell.y0, cell.x1, cell.y1});
            }
            // The visitor records each square and returns false. Since got must equal the whole
            // expected list, false must let the walk go on.
            player::collision::GridView(b).visit(c, r, [&](float x0, float y0, float x1, float y1) {
                got.push_back({x0, y0, x1, y1});
                return false;
            });
            ASSERT_EQ(got, expected) << bs << " " << c.x << " " << c.y << " " << r;
            // The quick look may be unsure, never wrong.
            if (player::collision::GridView(b).clear_around(c, r)) {
                ASSERT_TRUE(expected.empty()) << bs << " " << c.x << " " << c.y << " " << r;
            }
        }
    }
}
}  // namespace
