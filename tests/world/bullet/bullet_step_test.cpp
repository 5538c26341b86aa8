/*
 * Tests one bullet's step and the collision passes: lifetime, drag along and across the firing
 * direction, forcefield pushes and whom they spare, and hits on ships and blocks. It also checks
 * the forcefield list taken from a world. Two further tests require the spatial forcefield index
 * and the batched fly_all to give bit-identical results to the plain per-bullet update. So a fast
 * path may replace that update only if no float result changes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "support/world_builder.hpp"
#include "world/bullet/step.hpp"
#include "world/time_step.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using bullet::ActiveForcefield;
using test::pid;
using test::ship_at;

// A bullet at rest facing +x. Each case sets only the fields it needs.
bullet::Bullet still_bullet(Vec2 pos) {
    bullet::Bullet b;
    b.pos = pos;
    b.vel = {0.0f, 0.0f};
    b.dir = {1.0f, 0.0f};
    b.damage = 4.0f;
    return b;
}

// update reports whether the bullet lives on. The time bound is inclusive, so 6.0 still lives and
// 6.5 does not.
TEST(BulletStep, LivesWhileTimeIsAtMostSixSeconds) {
    bullet::Bullet b = still_bullet({0, 0});
    b.time = 5.5f;
    EXPECT_TRUE(bullet::update(b, {}, 0.5f));  // exactly 6.0
    EXPECT_EQ(b.time, 6.0f);
    EXPECT_FALSE(bullet::update(b, {}, 0.5f));
}

TEST(BulletStep, FiredBulletIsRemovedInStep1441) {
    bullet::Bullet b = still_bullet({0, 0});
    int steps = 0;
    while (bullet::update(b, {}, DT)) ++steps;
    EXPECT_EQ(steps + 1, 1441);
}

TEST(BulletStep, ZeroStepMovesNothing) {
    bullet::Bullet b = still_bullet({1, 2});
    b.vel = {30.0f, 5.0f};
    b.time = 6.0f;
    const std::vector<ActiveForcefield> ff{{std::nullopt, pid(1), {1.5f, 2.0f}, 250.0f}};
    // A zero step still returns true at time 6.0. It leaves position and velocity alone even with
    // a forcefield half a unit away.
    EXPECT_TRUE(bullet::update(b, ff, 0.0f));
    EXPECT_EQ(b.pos, (Vec2{1, 2}));
    EXPECT_EQ(b.vel, (Vec2{30.0f, 5.0f}));
}

TEST(BulletStep, DragAlongAndAcrossTheFiringDirection) {
    // Across: 0.5 |v| v; along: |v| v / 256.
    bullet::Bullet along = still_bullet({0, 0});
    // Along the firing direction |v| is 16, so drag is 16·16/256 = 1 per second and one step
    // removes 1·DT. Across it, with vy = 2, drag is 0.5·2·2 = 2 per second.
    along.vel = {16.0f, 0.0f};
    bullet::update(along, {}, DT);
    EXPECT_FLOAT_EQ(along.vel.x, 16.0f - 1.0f * DT);
    EXPECT_EQ(along.vel.y, 0.0f);

    bullet::Bullet across = still_bullet({0, 0});
    across.vel = {0.0f, 2.0f};
    bullet::update(across, {}, DT);
    EXPECT_FLOAT_EQ(across.vel.y, 2.0f - 2.0f * DT);
}

TEST(BulletStep, DragIsCappedSoThatAStepCannotReverseAComponent) {
    struct Case {
        Vec2 vel;
        float dt;
    };
    // Each case has drag far above the speed for its step. For example, 0.5·1000·1000 across over
    // a whole second would reverse vy many times over, so the cap must stop it near zero.
    for (const Case c : {Case{{0.0f, 1000.0f}, 1.0f}, Case{{5000.0f, 0.0f}, 1.0f}, Case{{3.0f, -900.0f}, 0.5f}}) {
        bullet::Bullet b = still_bullet({0, 0});
        b.vel = c.vel;
        bullet::update(b, {}, c.dt);
        // The capped component ends at (about) zero, never beyond.
        if (c.vel.y != 0.0f) {
            EXPECT_LE(std::fabs(b.vel.y), 1e-3f) << c.vel.y;
        } else {
            EXPECT_LE(std::fabs(b.vel.x), 1e-2f) << c.vel.x;
        }
    }
}

TEST(BulletStep, ForcefieldPushProfile) {
    struct Case {
        float distance;
        float expected_accel;  // times power
    };
    // k = (1 - r) * 256/27 * r^3 with r = distance / 4: 0 at the centre and at
    // the reach, 1 at three quarters.
    const std::vector<Case> cases{{0.0f, 0.0f}, {4.0f, 0.0f}, {3.0f, 1.0f}, {2.0f, 0.5925926f}, {3.999f, 0.0023686f}};
    for (const Case& c : cases) {
        // The bullet starts at rest a set distance to the right of a forcefield of power 2, so
        // vel.x / DT equals the push. At distance 2, r = 0.5 and k = 0.5·256/27·0.125 ≈ 0.5926.
        bullet::Bullet b = still_bullet({10.0f + c.distance, 5.0f});
        const std::vector<ActiveForcefield> ff{{std::nullopt, pid(1), {10.0f, 5.0f}, 2.0f}};
        bullet::update(b, ff, DT);
        EXPECT_NEAR(b.vel.x / DT, 2.0f * c.expected_accel, 2e-3f) << c.distance;
        // The push is purely along x here, so vy stays exactly zero.
        EXPECT_EQ(b.vel.y, 0.0f);
    }
}

TEST(BulletStep, ForcefieldsSpareTheirOwnersAndTeams) {
    struct Case {
        std::optional<PlayerId> owner;
        std::optional<TeamId> bullet_team;
        std::optional<TeamId> field_team;
        bool pushed;
    };
    // A field spares its own player's bullet and a bullet of the same team. A bullet with no team,
    // or a different team, is pushed.
    const std::vector<Case> cases{
        {pid(1), std::nullopt, std::nullopt, false},  // own forcefield
        {pid(2), std::nullopt, std::nullopt, true},
        {std::nullopt, std::nullopt, std::nullopt, true},  // owner left: pushed by its former ship
        {pid(2), TeamId(0), TeamId(0), false},            // the firing team's forcefield
        {pid(2), TeamId(0), TeamId(1), true},
        {pid(2), std::nullopt, TeamId(0), true},
        {std::nullopt, TeamId(0), TeamId(0), false},  // the team is kept after the owner left
    };
    for (const Case& c : cases) {
        bullet::Bullet b = still_bullet({3.0f, 0.0f});
        b.player_owner = c.owner;
        b.team_owner = c.bullet_team;
        const std::vector<ActiveForcefield> ff{{c.field_team, pid(1), {0.0f, 0.0f}, 100.0f}};
        bullet::update(b, ff, DT);
        EXPECT_EQ(b.vel.x > 0.0f, c.pushed);
    }
}

TEST(ShipHits, OwnershipTeamsAndFriendlyFire) {
    struct Case {
        std::optional<PlayerId> owner;
        std::optional<TeamId> bullet_team;
        std::optional<TeamId> ship_team;
        bool friendly_fire;
        bool hit;
    };
    // In these cases a bullet never hits its owner's ship. A teammate's bullet hits only with
    // friendly fire, and a missing team on either side counts as a different team.
    const std::vector<Case> cases{
        {pid(1), std::nullopt, std::nullopt, false, false},  // own bullet
        {pid(1), TeamId(0), TeamId(0), true, false},         // own bullet even with friendly fire
        {std::nullopt, std::nullopt, std::nullopt, false, true},  // owner left: hits its former ship
        {pid(2), TeamId(0), TeamId(0), false, false},
        {pid(2), TeamId(0), TeamId(0), true, true},
        {pid(2), TeamId(0), TeamId(1), false, true},
        {pid(2), std::nullopt, TeamId(0), false, true},
        {pid(2), TeamId(0), std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        Player ship = ship_at({0, 0});
        ship.team = c.ship_team;
        bullet::manager::Manager m;
        bullet::Bullet b = still_bullet({0.3f, 0.0f});
        b.player_owner = c.owner;
        b.team_owner = c.bullet_team;
        // The far bullet checks that a miss stays in the manager while a hit is removed.
        m.bullets = {b, still_bullet({5.0f, 0.0f})};
        auto hits = bullet::manager::collide_player(m, ship, pid(1), c.friendly_fire);
        EXPECT_EQ(hits.size(), c.hit ? 1u : 0u);
        EXPECT_EQ(m.bullets.size(), c.hit ? 1u : 2u);  // one passing through stays
    }
}

TEST(ShipHits, ReachIsStrictAndOrderIsKept) {
    // reach is the hit distance. A bullet just beyond it misses, and both hits and survivors keep
    // their original order.
    const float reach = std::sqrt(0.32607645f);
    Player ship = ship_at({0, 0});
    bullet::manager::Manager m;
    for (float x : {0.1f, 5.0f, 0.2f, reach + 1e-4f, -0.3f, 7.0f}) {
        m.bullets.push_back(still_bullet({x, 0.0f}));
        m.bullets.back().player_owner = pid(2);
    }
    auto hits = bullet::manager::collide_player(m, ship, pid(1), false);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].pos.x, 0.1f);
    EXPECT_EQ(hits[1].pos.x, 0.2f);
    EXPECT_EQ(hits[2].pos.x, -0.3f);
    ASSERT_EQ(m.bullets.size(), 3u);
    EXPECT_EQ(m.bullets[0].pos.x, 5.0f);
    EXPECT_EQ(m.bullets[1].pos.x, reach + 1e-4f);
    EXPECT_EQ(m.bullets[2].pos.x, 7.0f);
}

TEST(BlockHits, StrictTouchOfFacesAndCorners) {
    const auto b = test::grid({"#"});  // [-0.5, 0.5]^2
    struct Case {
        Vec2 pos;
        bool hit;
    };
    const std::vector<Case> cases{
        {{0.625f, 0.0f}, false},   // exactly 0.125 beside the face
        {{0.62f, 0.0f}, true},
        {{0.0f, -0.625f}, false},
        {{0.58f, 0.58f}, true},    // corner distance 0.113
        {{0.6f, 0.6f}, false},     // corner distance 0.141
        {{3.0f, 3.0f}, false},
    };
    bullet::manager::Manager m;
    for (const Case& c : cases) m.bullets.push_back(still_bullet(c.pos));
    // Hits are moved out of the manager. The loop walks the cases in order, pairing each with the
    // next hit or survivor, so both lists must keep case order.
    auto hits = bullet::manager::collide_blocks(m, b);
    std::size_t h = 0, k = 0;
    for (const Case& c : cases) {
        if (c.hit) {
            ASSERT_LT(h, hits.size());
            EXPECT_EQ(hits[h++].pos, c.pos);
        } else {
            ASSERT_LT(k, m.bullets.size());
            EXPECT_EQ(m.bullets[k++].pos, c.pos);
        }
    }
    EXPECT_EQ(h, hits.size());
    EXPECT_EQ(k, m.bullets.size());
}

TEST(Forcefields, ListedInIdOrderOnlyWhileRunning) {
    World w = test::world_of_size(100, 100);
    w.players[pid(3)] = ship_at({3, 0});
    w.players[pid(1)] = ship_at({1, 0});
    w.players[pid(1)].team = TeamId(4);
    w.players[pid(2)] = ship_at({2, 0});
    // Players 1 and 3 have slot 4 running. Player 2's slot 4 has run out and only its slot 0 runs.
    // So the list holds players 1 and 3, in id order even though 3 was inserted first.
    w.effects.effects[pid(3)][4] = {1.0f, 30.0f};
    w.effects.effects[pid(1)][4] = {0.5f, 10.0f};
    w.effects.effects[pid(2)][4] = {0.0f, 20.0f};  // ran out
    w.effects.effects[pid(2)][0] = {5.0f, 2.0f};
    // An entry whose player is missing (only a faulty peer sends one) is skipped.
    w.effects.effects[pid(8)][4] = {1.0f, 1.0f};
    auto ff = get_forcefields(w);
    ASSERT_EQ(ff.size(), 2u);
    EXPECT_EQ(ff[0].player, pid(1));
    EXPECT_EQ(ff[0].team, TeamId(4));
    // The power is the slot's second value, while position and team come from the player.
    EXPECT_EQ(ff[0].power, 10.0f);
    EXPECT_EQ(ff[0].pos, (Vec2{1, 0}));
    EXPECT_EQ(ff[1].player, pid(3));
}

}  // namespace

namespace {
using namespace skarvelons;
using namespace skarvelons::world;

// With many forcefields a bullet looks only at the near ones; the result must
// be the very same bits as looking at all of them.
TEST(ForcefieldIndex, NearFieldsGiveTheSameFlight) {
    // A fixed seed makes the 60 forcefields and 3000 bullets repeatable. uniform scales the top 24
    // bits of a draw into the range from lo to hi.
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(12);
    auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f;
    };
    std::vector<bullet::ActiveForcefield> ff;
    for (std::uint32_t i = 0; i < 60; ++i) {
        const std::optional<TeamId> team = i % 3 == 0 ? std::nullopt : std::optional(TeamId(i % 3));
        ff.push_back({team, PlayerId(i), {uniform(-40, 40), uniform(-40, 40)}, uniform(50, 300)});
    }
    // A forcefield with a NaN position forces the index to treat it the same way the full scan
    // does.
    ff.push_back({std::nullopt, PlayerId(99), {std::nanf(""), 0.0f}, 10.0f});
    const bullet::ForcefieldIndex index(ff);
    for (int k = 0; k < 3000; ++k) {
        bullet::Bullet b;
        b.pos = {uniform(-45, 45), uniform(-45, 45)};
        b.dir = Direction(static_cast<std::uint16_t>(rng.next_u32() % 4096)).to_vec2();
        b.vel = b.dir * 30.0f + Vec2{uniform(-5, 5), uniform(-5, 5)};
        b.player_owner = PlayerId(rng.next_u32() % 70);
        if (k % 2 == 0) b.team_owner = TeamId(rng.next_u32() % 3);
        bullet::Bullet all = b;
        bullet::Bullet near = b;
        std::span<const std::uint32_t> candidates;
        // near fills candidates with indexes into ff. Both updates must then agree on survival
        // and, bit for bit, on velocity and position.
        ASSERT_TRUE(index.near(b.pos, candidates));
        EXPECT_EQ(bullet::update(all, ff, DT), bullet::update(near, ff, candidates, DT));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(all.vel), std::bit_cast<std::uint64_t>(near.vel)) << k;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(all.pos), std::bit_cast<std::uint64_t>(near.pos)) << k;
    }
    // Far beyond the place limit the index gives way to the whole list.
    std::span<const std::uint32_t> none;
    EXPECT_FALSE(index.near({1e6f, 0.0f}, none));
}

// All bullets at once give, to the bit, what each bullet's own update gives:
// in groups of four where no lane, some lanes or every lane has its drag
// capped, and for the remainder beyond the last group.
TEST(BulletStep, FlyingAllAtOnceIsFlyingEachAlone) {
    // Two forcefields, one with a team and both owned by players who also own bullets, so pushes
    // and owner checks take part in both paths.
    const std::vector<ActiveForcefield> ff{{std::nullopt, pid(7), {1.0f, 1.0f}, 200.0f},
                                           {TeamId(1), pid(8), {-20.0f, 3.0f}, 90.0f}};
    const bullet::ForcefieldIndex index(ff);
    struct Case {
        const char* name;
        std::vector<float> speeds;  // one bullet per speed
        float dt;
    };
    const float nan = std::nanf("");
    // The case sizes of 7, 4, 9, 5, 4 and 5 give full groups of four plus remainders. Huge speeds
    // trigger the drag cap in chosen lanes, and there is also a negative step and NaN and infinite
    // speeds.
    const std::vector<Case> cases{
        {"usual speeds", {30, 31, 29, 0, 35, 30, 30}, DT},
        {"every lane capped", {5e4f, 9e4f, 2e5f, 7e4f}, DT},
        {"some lanes capped", {30, 8e4f, 30, 3e5f, 30, 30, 1e5f, 30, 2e5f}, DT},
        {"long step", {30, 200, 3, 1000, 40}, 1.0f},
        {"backwards", {30, 5e4f, 30, 31}, -DT},
        {"not finite", {nan, 30, INFINITY, 30, 30}, DT},
    };
    for (const Case& c : cases) {
        std::vector<bullet::Bullet> each;
        for (std::size_t i = 0; i < c.speeds.size(); ++i) {
            // Bullets are spread along x and over three heights, with directions stepped by 613 of
            // 4096. Owners cycle through 6, 7 and 8, so some bullets belong to a forcefield's
            // owner.
            bullet::Bullet b = still_bullet({static_cast<float>(i) * 0.7f - 2.0f, 0.5f * static_cast<float>(i % 3)});
            b.dir = Direction(static_cast<std::uint16_t>(i * 613 % 4096)).to_vec2();
            // Off the firing direction, so that both drags act.
            const Vec2 side{-b.dir.y, b.dir.x};
            b.vel = b.dir * c.speeds[i] + side * (c.speeds[i] * 0.25f);
            b.player_owner = pid(static_cast<std::uint32_t>(i % 3 + 6));
            each.push_back(b);
        }
        std::vector<bullet::Bullet> all = each;
        // each runs the per-bullet reference, and all runs the batched path from the same start.
        for (auto& b : each) bullet::update(b, ff, c.dt);
        bullet::fly_all(all, ff, index, c.dt);
        for (std::size_t i = 0; i < each.size(); ++i) {
            // Raw bits are compared, so NaN results and signed zeros must match too.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(all[i].vel), std::bit_cast<std::uint64_t>(each[i].vel))
                << c.name << " " << i;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(all[i].pos), std::bit_cast<std::uint64_t>(each[i].pos))
                << c.name << " " << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(all[i].time), std::bit_cast<std::uint32_t>(each[i].time))
                << c.name << " " << i;
        }
    }
}
}  // namespace
