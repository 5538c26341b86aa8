/*
 * Unit tests for one world step, the client step, the client limits and ShipIndex. Scene holds a
 * 200 by 200 world, an empty block grid and an input map. Its ship() puts a ship in the world and
 * an empty input in the map, and step() first removes every player without input and then runs
 * update, returning the server changes. Most tests build a small Scene, step once, and check
 * health, bullets, flags, the change record or the world's generator. The ShipIndex tests compare
 * index.first against a walk over ships() in order, which must give the same position, or -1 when
 * nothing is accepted.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "support/world_builder.hpp"
#include "world/event/apply.hpp"
#include "world/flag_position.hpp"
#include "world/ship_index.hpp"
#include "world/time_step.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using test::pid;
using test::ship_at;

// Builds a bullet pointing along +x with the given damage and owners; its velocity is left at the
// default.
bullet::Bullet bullet_at(Vec2 pos, float damage, std::optional<PlayerId> owner,
                         std::optional<TeamId> team = std::nullopt) {
    bullet::Bullet b;
    b.pos = pos;
    b.dir = {1.0f, 0.0f};
    b.damage = damage;
    b.player_owner = owner;
    b.team_owner = team;
    return b;
}

struct Scene {
    World world = test::world_of_size(200, 200);
    blocks::Blocks blocks = test::empty_grid();
    InputMap inputs;

    Player& ship(std::uint32_t id, Vec2 pos) {
        // An empty input keeps the ship through remove_absent_players; without it, step would drop
        // the ship.
        inputs[pid(id)] = PlayerUpdate{};
        // Returns the stored ship so a test can change its health, team or ammo afterwards.
        return world.players[pid(id)] = ship_at(pos);
    }
    changes::ServerChanges step() {
        changes::ServerChanges ch;
        // Players missing from the inputs are removed first, so update only steps those that sent
        // input.
        remove_absent_players(world, inputs, ch);
        update(world, blocks, inputs, ch);
        return ch;
    }
};

TEST(WorldStep, EmptyInputMapRemovesEveryPlayer) {
    Scene s;
    s.ship(1, {0, 0});
    s.ship(2, {5, 0});
    // An effect on ship 2 checks that removal also clears that player's effects entry.
    s.world.effects.effects[pid(2)][0] = {10.0f, 2.0f};
    s.inputs.clear();
    s.step();
    EXPECT_TRUE(s.world.players.empty());
    EXPECT_TRUE(s.world.effects.effects.empty());
}

TEST(WorldStep, InputForAMissingPlayerIsSkipped) {
    Scene s;
    s.ship(1, {0, 0});
    s.inputs[pid(1)].input_state = InputState(5);
    // This is an input, shooting included, for pid 9, which has no ship; the result must equal
    // ref, which lacks that entry.
    s.inputs[pid(9)].input_state = InputState(4 | InputState::SHOOT);
    Scene ref;
    ref.ship(1, {0, 0});
    ref.inputs[pid(1)].input_state = InputState(5);
    s.step();
    ref.step();
    EXPECT_EQ(s.world, ref.world);
}

TEST(WorldStep, OverkillRecordsOneKillAndRestoresTheShip) {
    Scene s;
    Player& victim = s.ship(1, {0, 0});
    victim.health = 5.0f;
    victim.cooldown = 0.05f;
    victim.age = 100;
    victim.team = TeamId(2);
    // The victim sits at the origin with health 5. The owned bullet at x=0.1 and the ownerless one
    // at x=-0.1 both lie on it, while the one at x=20 is out of reach. Only the kill credited to
    // pid 7 is recorded, and only the far bullet survives.
    s.world.bullets.bullets = {bullet_at({0.1f, 0.0f}, 6.0f, pid(7)), bullet_at({20.0f, 0.0f}, 6.0f, pid(7)),
                               bullet_at({-0.1f, 0.0f}, 6.0f, std::nullopt)};
    auto ch = s.step();
    ASSERT_EQ(ch.kills.size(), 1u);
    EXPECT_EQ(ch.kills[0], (changes::Kill{pid(7), pid(1)}));
    EXPECT_EQ(ch.deaths, std::set<PlayerId>{pid(1)});
    // The reset keeps the victim's team 2 along with the Died reason.
    EXPECT_EQ(ch.resets.at(pid(1)), (changes::Reset{changes::ResetReason::Died, TeamId(2)}));
    const Player& p = s.world.players.at(pid(1));
    // Restoring the ship sets health back to 50 and clears cooldown and age.
    EXPECT_EQ(p.health, 50.0f);
    EXPECT_EQ(p.cooldown, 0.0f);
    EXPECT_EQ(p.age, 0);
    EXPECT_EQ(s.world.bullets.bullets.size(), 1u);
}

TEST(WorldStep, KillByABulletWhoseOwnerLeftHasNoKiller) {
    Scene s;
    s.ship(1, {0, 0}).health = 1.0f;
    s.world.bullets.bullets = {bullet_at({0.1f, 0.0f}, 4.0f, std::nullopt)};
    auto ch = s.step();
    ASSERT_EQ(ch.kills.size(), 1u);
    // A bullet with no player_owner gives a kill with no killer.
    EXPECT_EQ(ch.kills[0].killer, std::nullopt);
}

TEST(WorldStep, LeavingPlayersBulletsFlyOnAndStillSpareTheTeam) {
    // The same scene runs with and without friendly fire: pid 1 leaves while its two bullets fly;
    // the one at x=0.1 sits on teammate pid 2, and the one at x=-5 touches no ship.
    for (bool friendly_fire : {false, true}) {
        Scene s;
        s.world.config.friendly_fire = friendly_fire;
        s.ship(1, {-50, 0}).team = TeamId(0);
        s.ship(2, {0, 0}).team = TeamId(0);
        s.world.bullets.bullets = {bullet_at({-5.0f, 0.0f}, 4.0f, pid(1), TeamId(0)),
                                   bullet_at({0.1f, 0.0f}, 4.0f, pid(1), TeamId(0))};
        // Dropping pid 1's input makes it leave on this step.
        s.inputs.erase(pid(1));
        s.step();
        EXPECT_FALSE(s.world.players.contains(pid(1)));
        const auto& bullets = s.world.bullets.bullets;
        // The bullets lose their player owner but keep team 0. With friendly fire, the near bullet
        // hits pid 2 for 4, taking it from 50 to 46, and is used up; without friendly fire, both
        // bullets remain.
        ASSERT_EQ(bullets.size(), friendly_fire ? 1u : 2u);
        for (const auto& b : bullets) {
            EXPECT_EQ(b.player_owner, std::nullopt);
            EXPECT_EQ(b.team_owner, TeamId(0));
        }
        EXPECT_EQ(s.world.players.at(pid(2)).health, friendly_fire ? 46.0f : 50.0f);
    }
}

TEST(WorldStep, CarriedFlagOfALeavingPlayerStaysWhereItIsDrawn) {
    Scene s;
    s.ship(3, {10, 10});
    const flag::CaptureAnimation anim{{1.0f, -2.0f}, 0.125f};
    s.world.flags.push_back({flag::Following{pid(3), anim}, {}});
    s.world.flags.push_back({flag::Fixed{{1, 1}}, {}});
    // This is the position the flag is drawn at while carried by a ship at (10, 10).
    const Vec2 drawn = flag::carried_position({10, 10}, anim);
    // x = 0.5, w = 0.5: half the glide is left.
    EXPECT_EQ(drawn, (Vec2{10.5f, 10.0f + 0.8333333f - 1.0f}));
    s.inputs.erase(pid(3));
    s.step();
    // Once the carrier leaves, the flag is fixed at that drawn point rather than at the ship's
    // place; the other flag is untouched.
    EXPECT_EQ(s.world.flags[0].state, flag::FlagState(flag::Fixed{drawn}));
    EXPECT_EQ(s.world.flags[1].state, flag::FlagState(flag::Fixed{{1, 1}}));
}

TEST(WorldStep, CarriedFlagsGlide) {
    Scene s;
    s.ship(3, {10, 10});
    s.world.flags.push_back({flag::Following{pid(3), {{0, 0}, 0.0f}}, {}});
    s.step();
    // Animation time starts at 0 and grows by one DT per step.
    EXPECT_EQ(std::get<flag::Following>(s.world.flags[0].state).animation.time, DT);
}

TEST(WorldStep, ShipsFireInIdOrder) {
    Scene s;
    // Ship 5 is added before ship 2, so the firing order comes from the ids, not from insertion.
    for (std::uint32_t id : {5u, 2u}) {
        s.ship(id, {static_cast<float>(id) * 10.0f, 0.0f}).ammo = AmmoCount(3);
        s.inputs[pid(id)].input_state = InputState(4 | InputState::SHOOT);
    }
    auto rng = s.world.rng;
    s.step();
    ASSERT_EQ(s.world.bullets.bullets.size(), 2u);
    EXPECT_EQ(s.world.bullets.bullets[0].player_owner, pid(2));
    EXPECT_EQ(s.world.bullets.bullets[1].player_owner, pid(5));
    // Two shots were fired, and the world's generator has moved exactly two draws.
    rng.next_u32();
    rng.next_u32();
    EXPECT_EQ(s.world.rng, rng);
}

TEST(WorldStep, ABulletBetweenOverlappingShipsHitsTheLowerId) {
    // Many ships, so that the place index is in use.
    Scene s;
    // Forty ships along y=20, from x=-57 to x=60, make the step use the place index.
    for (std::uint32_t id = 1; id <= 40; ++id) s.ship(id, {static_cast<float>(id) * 3.0f - 60.0f, 20.0f});
    // Ships 90 and 70 both cover the bullet at the origin, 0.2 to either side; 90 is added first,
    // yet 70 takes the 4 damage.
    s.ship(90, {0.2f, 0.0f});
    s.ship(70, {-0.2f, 0.0f});
    s.world.bullets.bullets = {bullet_at({0.0f, 0.0f}, 4.0f, std::nullopt)};
    s.step();
    EXPECT_EQ(s.world.players.at(pid(70)).health, 46.0f);
    EXPECT_EQ(s.world.players.at(pid(90)).health, 50.0f);
}

TEST(WorldStep, TeamFreqs) {
    World w = test::world_of_size(10, 10);
    w.teams.resize(3);
    w.players[pid(1)].team = TeamId(0);
    w.players[pid(2)].team = TeamId(0);
    w.players[pid(3)].team = TeamId(2);
    w.players[pid(4)].team = std::nullopt;
    w.players[pid(5)].team = TeamId(3);  // beyond the last team
    // Counts are per team index for three teams: team 1 has none, and neither the player without a
    // team nor the one with TeamId 3 is counted.
    EXPECT_EQ(team_freqs(w), (std::vector<std::size_t>{2, 0, 1}));
}

TEST(WorldStep, RemovalForgetsThePlayersInTheRecord) {
    World w = test::world_of_size(100, 100);
    w.players[pid(1)] = ship_at({0, 0});
    w.players[pid(2)] = ship_at({5, 0});
    changes::ServerChanges ch;
    ch.kills = {{pid(1), pid(2)}};
    ch.ammo_pickups = {pid(1), pid(2), pid(1)};
    ch.powerup_pickups = {{pid(1), PowerupType::Speed}, {pid(2), PowerupType::Damage}};
    ch.resets[pid(1)] = {};
    ch.resets[pid(2)] = {};
    ch.deaths = {pid(1), pid(2)};
    // Removing pid 1 prunes its pickups (both duplicate ammo entries included), its reset and its
    // death; the kill that names it stays.
    remove_players(w, {pid(1)}, ch);
    EXPECT_EQ(ch.kills.size(), 1u);  // kills stay
    EXPECT_EQ(ch.ammo_pickups, std::vector<PlayerId>{pid(2)});
    EXPECT_EQ(ch.powerup_pickups.size(), 1u);
    EXPECT_FALSE(ch.resets.contains(pid(1)));
    EXPECT_EQ(ch.deaths, std::set<PlayerId>{pid(2)});
}

TEST(ClientStep, RecordsHitsImpactsAndChecksLimits) {
    World w = test::world_of_size(100, 100);
    // The grid holds a single block; the bullet at the origin ends against it as an impact.
    const auto b = test::grid({"#"});
    w.players[pid(1)] = ship_at({10, 0});
    w.players[pid(1)].health = 3.0f;
    // Two 2-damage bullets hit a ship with 3 health: the first leaves 1 and does not kill, and the
    // second kills.
    w.bullets.bullets = {bullet_at({10.1f, 0.0f}, 2.0f, pid(2)), bullet_at({9.9f, 0.0f}, 2.0f, pid(2)),
                         bullet_at({0.0f, 0.0f}, 2.0f, pid(2))};
    WorldUpdate u;
    // An empty input for pid 1 keeps the ship in the world during the client step.
    u.players[pid(1)] = {};
    changes::ClientChanges ch;
    ASSERT_TRUE(apply_update(w, b, u, ch).has_value());
    ASSERT_EQ(ch.hits.size(), 2u);
    EXPECT_FALSE(ch.hits[0].killing);
    EXPECT_TRUE(ch.hits[1].killing);
    EXPECT_EQ(ch.impacts.size(), 1u);
    EXPECT_TRUE(w.bullets.bullets.empty());

    // Each entry pushes one value just past a limit and names the error check_client_limits must
    // return.
    struct Limit {
        void (*make)(World&);
        const char* text;
    };
    const std::vector<Limit> limits{
        {[](World& x) { x.config.size = {-1.0f, 5.0f}; }, "invalid world size"},
        {[](World& x) { x.config.size = {5.0f, std::nanf("")}; }, "invalid world size"},
        {[](World& x) {
             // Creates default players with ids 0 to 1024, which is 1025 players, one more than
             // 1024.
             for (std::uint32_t i = 0; i < 1025; ++i) x.players[pid(i)];
         },
         "too many players in world"},
        {[](World& x) { x.bullets.bullets.resize(16385); }, "too many bullets in world"},
        {[](World& x) { x.ammo_crates.resize(513); }, "too many ammo crates in world"},
        {[](World& x) { x.powerups.resize(513); }, "too many powerups in world"},
        {[](World& x) {
             // 1025 effects entries, with no ships added, give a message of their own.
             for (std::uint32_t i = 0; i < 1025; ++i) x.effects.effects[pid(i)];
         },
         "too many players"},
    };
    for (const Limit& l : limits) {
        World x = test::world_of_size(10, 10);
        // A fresh 10 by 10 world passes, so the failure below comes from make alone.
        EXPECT_TRUE(check_client_limits(x).has_value());
        l.make(x);
        auto r = check_client_limits(x);
        ASSERT_FALSE(r.has_value()) << l.text;
        EXPECT_EQ(r.error(), l.text);
    }
    // Zero and negative zero sizes are accepted, as are exactly 16384 bullets and 512 ammo crates,
    // so each limit is inclusive.
    World edge = test::world_of_size(0.0f, -0.0f);
    edge.bullets.bullets.resize(16384);
    edge.ammo_crates.resize(512);
    EXPECT_TRUE(check_client_limits(edge).has_value());
}

TEST(ShipIndex, AnswersLikeAWalkOverAllShips) {
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(99);
    // The top 24 bits are scaled to a value between lo and hi.
    auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f;
    };
    for (int round = 0; round < 20; ++round) {
        std::map<PlayerId, Player> players;
        // Rounds grow from 5 to 138 ships; random ids below 1000 may collide, so a map can hold
        // fewer.
        const int n = 5 + round * 7;
        // Even rounds pack ships into a square 20 wide, and odd rounds spread them over 120.
        const float spread = round % 2 == 0 ? 10.0f : 60.0f;
        for (int i = 0; i < n; ++i) {
            players[pid(rng.next_u32() % 1000)] = ship_at({uniform(-spread, spread), uniform(-spread, spread)});
        }
        // Round 3 adds a ship whose x is NaN, and round 4 adds one far outside the grid.
        if (round == 3) players[pid(5000)] = ship_at({std::nanf(""), 0.0f});
        if (round == 4) players[pid(5001)] = ship_at({2e5f, 0.0f});  // too far for the grid
        ShipIndex index;
        index.build(players);
        // The reference order is ships() as the index lists it; first must return the position in
        // this list of the first accepted entry, or -1.
        std::vector<ShipIndex::Entry> all(index.ships().begin(), index.ships().end());
        for (int q = 0; q < 500; ++q) {
            const Vec2 p{uniform(-spread, spread), uniform(-spread, spread)};
            const float reach = uniform(0.0f, 0.8f);
            const float reach2 = reach * reach;
            // Accepts ships strictly closer to p than reach.
            auto accept = [&](const ShipIndex::Entry& e) { return (e.ship->pos - p).length_squared() < reach2; };
            int expected = -1;
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (accept(all[i])) {
                    expected = static_cast<int>(i);
                    break;
                }
            }
            ASSERT_EQ(index.first(p, reach, accept), expected) << round << " " << q;
            // Where the quick look says none is near, no ship is within the
            // greatest reach on either axis.
            if (index.none_near(p)) {
                for (const ShipIndex::Entry& e : all) {
                    ASSERT_FALSE(std::fabs(e.pos.x - p.x) <= ShipIndex::MAX_REACH &&
                                 std::fabs(e.pos.y - p.y) <= ShipIndex::MAX_REACH)
                        << round << " " << q << " ship " << e.id.value;
                }
            }
        }
        // Places at the edge of each ship's reach, on cell borders and off
        // them, are never passed over.
        for (const ShipIndex::Entry& e : all) {
            // Each entry carries its ship's position bit for bit, NaN included.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(e.pos), std::bit_cast<std::uint64_t>(e.ship->pos));
            // Non-finite ships have no place to probe around.
            if (!std::isfinite(e.pos.x)) continue;
            for (float dx : {-0.79f, -0.5f, -0.01f, 0.0f, 0.3f, 0.79f}) {
                for (float dy : {-0.79f, -0.2f, 0.0f, 0.01f, 0.6f, 0.79f}) {
                    // p rounds the ship's x to a whole number before the offset, so some probes
                    // fall on whole-number borders; q offsets from the ship itself.
                    const Vec2 p{std::round(e.pos.x) + dx, e.pos.y + dy};
                    const Vec2 q{e.pos.x + dx, e.pos.y + dy};
                    for (const Vec2 at : {p, q}) {
                        // Rounding can move p's x farther from the ship than dx alone: ship x 3.4
                        // with dx -0.79 gives 2.21, which is 1.19 away; probes farther than
                        // MAX_REACH on x are skipped.
                        if (std::fabs(at.x - e.pos.x) > ShipIndex::MAX_REACH) continue;
                        ASSERT_FALSE(index.none_near(at)) << round << " ship " << e.id.value << " at " << at.x
                                                          << ", " << at.y;
                        // With reach MAX_REACH and only this ship accepted, the search must still
                        // find it.
                        ASSERT_GE(index.first(at, ShipIndex::MAX_REACH, [&](const ShipIndex::Entry& o) {
                            return o.id == e.id;
                        }), 0);
                    }
                }
            }
        }
    }
}


// Sets of ships that are hard on the index: many in a few cells (long runs
// of one cell's entries among others'), cells so far apart that they share a
// key, and ships without a place with low and high ids (answers from outside
// the grid). The first accepted is the lowest id, as a walk over all finds it.
TEST(ShipIndex, CrowdedFarAndLooseShipsAnswerLikeAWalk) {
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(7);
    auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f;
    };
    struct Group {
        Vec2 centre;
        float spread;
        int count;
    };
    struct Case {
        const char* name;
        std::vector<Group> groups;
        std::vector<std::uint32_t> loose;  // ids of ships without a place
    };
    // A NaN x marks a ship without a place.
    const float nan = std::nanf("");
    // 131,072 apart on x: 65,536 cells of 2.
    const std::vector<Case> cases{
        {"crowded", {{{3.0f, -2.0f}, 1.5f, 300}}, {}},
        {"crowded in two far places", {{{-60000.0f, 5.0f}, 1.0f, 40}, {{71072.0f, 5.0f}, 1.0f, 40}}, {}},
        {"far on both axes", {{{-60000.0f, -60000.0f}, 1.0f, 30}, {{71072.0f, 71072.0f}, 1.0f, 30}}, {}},
        {"loose with the lowest id", {{{0.0f, 0.0f}, 2.0f, 60}}, {0}},
        {"loose with low and high ids", {{{0.0f, 0.0f}, 2.0f, 60}, {{20.0f, 0.0f}, 2.0f, 20}}, {3, 900}},
    };
    for (const Case& c : cases) {
        std::map<PlayerId, Player> players;
        // Loose ships are added first; the random ids 10 to 809 of placed ships never clash with
        // ids 0 and 3, but they fall below 900.
        for (std::uint32_t id : c.loose) players[pid(id)] = ship_at({nan, 0.0f});
        for (const Group& g : c.groups) {
            for (int i = 0; i < g.count; ++i) {
                const Vec2 at{g.centre.x + uniform(-g.spread, g.spread), g.centre.y + uniform(-g.spread, g.spread)};
                // Random ids may repeat, so later ships overwrite earlier ones with the same id.
                players[pid(10 + rng.next_u32() % 800)] = ship_at(at);
            }
        }
        ShipIndex index;
        index.build(players);
        const std::vector<ShipIndex::Entry> all(index.ships().begin(), index.ships().end());
        for (const Group& g : c.groups) {
            for (int q = 0; q < 400; ++q) {
                // Query points reach one unit beyond each group's spread.
                const Vec2 p{g.centre.x + uniform(-g.spread - 1.0f, g.spread + 1.0f),
                             g.centre.y + uniform(-g.spread - 1.0f, g.spread + 1.0f)};
                const float reach = uniform(0.05f, 0.8f);
                const float reach2 = reach * reach;
                // Ships without a place are accepted on every other query.
                const bool take_loose = q % 2 == 0;
                auto accept = [&](const ShipIndex::Entry& e) {
                    // Loose ships are judged only by take_loose, whatever the distance, so the
                    // index must still report them at their place in ships().
                    if (!std::isfinite(e.pos.x)) return take_loose;
                    return (e.pos - p).length_squared() < reach2;
                };
                int expected = -1;
                for (std::size_t i = 0; i < all.size(); ++i) {
                    if (accept(all[i])) {
                        expected = static_cast<int>(i);
                        break;
                    }
                }
                // The index must give the same position as the walk, or -1 when nothing is
                // accepted.
                ASSERT_EQ(index.first(p, reach, accept), expected) << c.name << " " << q;
            }
        }
    }
}

}  // namespace
