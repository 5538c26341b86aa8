/*
 * Exercises the event chooser and its move choosers on small worlds built with the test helpers.
 * It covers spawn placement and its fallbacks, item placement rolls and spacing, post-step
 * ammunition, health, effects and deaths, flag taking, capture, return and dropping, portal
 * passage and mapping, and effect zones. Most tests seed a ThreadRng so that draws repeat, then
 * call get_and_apply_post_events, which both returns events and changes the World it is given.
 * Several checks replay a copied generator by hand and compare it with the one used, which pins
 * exactly how many numbers a path draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/world_builder.hpp"
#include "world/event/apply.hpp"
#include "world/event/chooser.hpp"
#include "world/flag_position.hpp"
#include "world/player/collision.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using namespace skarvelons::world::event;
using test::pid;
using test::ship_at;
namespace mc = move_chooser;

// Builds an EventChooser with empty defaults and the fixed seed 42. AmmoSpanCoversTheFullRange
// replays that seed with its own Rng, so changing it breaks that test.
EventChooser chooser_with(EventConfig s = {}, portal::PortalManager portals = {}, std::vector<EffectZone> zones = {},
                          flags::Flags f = {}) {
    return EventChooser(std::move(s), std::move(portals), std::move(zones), std::move(f), 42);
}

// Keeps only the playing chooser from what create returns. create is given rng, so tests that
// count draws copy the generator only after this call.
mc::PlayingMoveChooser playing(const blocks::Blocks& b, ThreadRng& rng, std::map<TeamId, Vec2> spawns = {}) {
    auto made = mc::create(32.0f, {100, 100}, std::move(spawns), 4.0f, b, rng);
    EXPECT_TRUE(made.has_value());
    return made->playing;
}

// Keeps the events of one alternative, in their original order.
template <class T>
std::vector<T> of_kind(const std::vector<WorldEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events) {
        if (const auto* x = std::get_if<T>(&e)) out.push_back(*x);
    }
    return out;
}

// With a spawn point for team 1, a non-teleporting spawn of that team gets exactly that point,
// flagged fixed. A teleport, or a different team, gets a drawn place that is not fixed.
TEST(MoveChooser, TeamSpawnPointIsFixedUnlessTeleported) {
    auto rng = ThreadRng::seed_from_u64(1);
    const auto b = test::empty_grid();
    const auto chooser = playing(b, rng, {{TeamId(1), {7, 7}}});
    EXPECT_EQ(chooser.generate(false, TeamId(1), b, rng).pos, (Vec2{7, 7}));
    EXPECT_TRUE(chooser.generate(false, TeamId(1), b, rng).fixed);
    EXPECT_FALSE(chooser.generate(true, TeamId(1), b, rng).fixed);
    EXPECT_FALSE(chooser.generate(false, TeamId(2), b, rng).fixed);

    // Even with an item on it, a dead ship of that team goes to the point.
    World w = test::world_of_size(100, 100);
    w.players[pid(1)] = ship_at({20, 20});
    w.players[pid(1)].team = TeamId(1);
    // The power-up sits on the spawn point itself. Item spacing, which Placement shows otherwise
    // forces redraws, is not applied to a fixed team spawn.
    w.powerups.push_back({{7, 7}, 1.0f, 5.0f, PowerupType::Speed});
    auto ev = chooser_with();
    changes::ServerChanges ch;
    // The reset entry carries the reason and the team. The death set is filled as well, as the
    // server changes would be after a kill.
    ch.resets[pid(1)] = {changes::ResetReason::Died, TeamId(1)};
    ch.deaths.insert(pid(1));
    auto post = ev.get_and_apply_post_events(w, b, chooser, ch, rng);
    EXPECT_EQ(w.players.at(pid(1)).pos, (Vec2{7, 7}));
    auto pos = of_kind<PlayerPos>(post.events);
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_EQ(pos[0].kind, MoveKind::Spawn);
    // Placement also restores the configured starting ammunition.
    EXPECT_EQ(w.players.at(pid(1)).ammo, EventConfig{}.ammo_count);
}

TEST(MoveChooser, FallbackWhenNoDrawIsFreeAndCreationLimits) {
    // Only a small free pocket: most draws of the square are blocked.
    blocks::Blocks b = test::empty_grid(40, 40, 2);
    // Every cell is made solid except the four around the grid's centre.
    for (auto& c : b.cells) c = 1;
    b.cells[20 + 40 * 20] = 0;
    b.cells[19 + 40 * 20] = 0;
    b.cells[20 + 40 * 19] = 0;
    b.cells[19 + 40 * 19] = 0;  // [-2, 2]^2 is free
    auto rng = ThreadRng::seed_from_u64(3);
    auto made = mc::create(2.0f, {80, 80}, {}, 1.0f, b, rng);
    ASSERT_TRUE(made.has_value());
    // Each stored fallback place is clear of blocks and lies inside the free pocket on x. create
    // gathers 256 of them even though most draws hit a block.
    for (const Vec2& p : made->playing.fallback) {
        EXPECT_FALSE(player::collision::colliding(b, p));
        EXPECT_LE(std::fabs(p.x), 2.0f);
    }
    EXPECT_EQ(made->playing.fallback.size(), 256u);

    // A grid with no room at all: creation fails with the text.
    blocks::Blocks full = test::empty_grid(40, 40, 2);
    for (auto& c : full.cells) c = 1;
    // A fully solid grid gives create no free place at all, so it returns the error value instead
    // of a chooser.
    auto failed = mc::create(32.0f, {80, 80}, {}, 4.0f, full, rng);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), mc::FALLBACK_TOO_LONG);

    // After creation the blocks move in: all 256 draws fail, a fallback place is taken.
    mc::PlayingMoveChooser chooser = made->playing;
    chooser.extent = {30.0f, 30.0f};
    chooser.fallback = {{1, 1}, {2, 2}};
    const auto at = chooser.generate(false, std::nullopt, full, rng);
    EXPECT_TRUE(at.pos == (Vec2{1, 1}) || at.pos == (Vec2{2, 2}));
}

// A lobby chooser on a full grid gives up after a fixed number of attempts and returns its centre.
// On an empty grid it returns a drawn place within its radius that is never fixed, even when a
// team is given.
TEST(MoveChooser, LobbyFallsBackToItsCentre) {
    auto rng = ThreadRng::seed_from_u64(4);
    mc::LobbyMoveChooser lobby;
    lobby.limit = {30, 30};
    lobby.centre = {1, 1};
    lobby.radius = 4.0f;
    blocks::Blocks full = test::empty_grid(40, 40, 2);
    for (auto& c : full.cells) c = 1;
    // The copy is advanced by hand afterwards. Equality then proves the exact number of values
    // drawn before the fallback.
    auto before = rng;
    EXPECT_EQ(lobby.generate(false, std::nullopt, full, rng).pos, (Vec2{1, 1}));
    for (int i = 0; i < 40; ++i) before.next_u32();  // exactly 20 pairs drawn
    EXPECT_EQ(rng, before);
    const auto free = lobby.generate(true, TeamId(0), test::empty_grid(), rng);
    EXPECT_LE(std::fabs(free.pos.x - 1.0f), 4.0f);
    EXPECT_FALSE(free.fixed);
}

// Crates every 4 units from -40 to 40 leave no place far enough from an item. reset_player
// therefore takes the first draw plus 20 redraws and keeps the last one.
TEST(Placement, TwentyRepeatsAwayFromItemsThenTheLastPlace) {
    // Items everywhere: every place is too close, so 1 + 20 places are drawn.
    World w = test::world_of_size(100, 100);
    for (int i = -40; i <= 40; i += 4) {
        for (int j = -40; j <= 40; j += 4) w.ammo_crates.push_back({{float(i), float(j)}, 1.0f, 1.0f});
    }
    const auto b = test::empty_grid();
    auto rng = ThreadRng::seed_from_u64(9);
    const auto chooser = playing(b, rng);
    auto ev = chooser_with();
    auto counted = rng;
    std::vector<WorldEvent> events;
    ev.reset_player(pid(5), std::nullopt, w, b, chooser, events, rng);
    ASSERT_EQ(events.size(), 2u);
    Vec2 last;
    // Replays the same 21 generate calls on the copied generator. The position must match and both
    // generators must end in the same state.
    for (int i = 0; i < 21; ++i) last = chooser.generate(false, std::nullopt, b, counted).pos;
    EXPECT_EQ(std::get<PlayerPos>(events[0]).pos, last);
    EXPECT_EQ(rng, counted);
    EXPECT_TRUE(w.players.empty());  // reset_player applies nothing
}

TEST(ItemPlacement, RollsAndRules) {
    const auto b = test::empty_grid();
    {  // no players: nothing, though the two rolls are drawn
        World w = test::world_of_size(100, 100);
        auto ev = chooser_with();
        std::vector<WorldEvent> pre;
        for (int i = 0; i < 1000; ++i) ev.place_items(w, b, pre);
        EXPECT_TRUE(pre.empty());
    }
    {  // crates every step, and no power-up when none is allowed
        // Tiny periods make both rolls succeed on every call. Clearing the allowed list leaves no
        // power-up type that could be chosen.
        EventConfig s;
        s.ammo_crate_period = 1e-6f;
        s.powerup_period = 1e-6f;
        s.allowed_powerups.clear();
        World w = test::world_of_size(100, 100);
        w.players[pid(1)] = ship_at({0, 0});
        auto ev = chooser_with(s);
        std::vector<WorldEvent> pre;
        // place_items both appends events and adds the crates to the world, one crate per call
        // here.
        for (int i = 0; i < 50; ++i) ev.place_items(w, b, pre);
        EXPECT_EQ(of_kind<NewPowerup>(pre).size(), 0u);
        const auto crates = of_kind<NewAmmoCrate>(pre);
        EXPECT_EQ(crates.size(), 50u);
        EXPECT_EQ(w.ammo_crates.size(), 50u);
        for (const auto& c : crates) {
            // With the default configuration, crates keep at least 4 units from the only ship and
            // stay within 40 units of the origin on x.
            EXPECT_GE((c.pos - Vec2{0, 0}).length(), 4.0f);  // kept from the ship
            EXPECT_LE(std::fabs(c.pos.x), 40.0f);
        }
    }
}

// A crate may not have any grid cell within the checked radius, while a power-up only has to avoid
// touching one. The test shows both rules on a randomly blocked grid.
TEST(ItemPlacement, CratesKeepOffEveryCellAroundThemPowerupsOnlyOffTouchingOnes) {
    // Scattered single blocks.
    blocks::Blocks b = test::empty_grid(40, 40, 1);
    // A separately seeded Rng makes about 15 in 100 cells solid, so the layout is the same on
    // every run.
    auto cells = Rng::seed_from_u64(8);
    for (auto& c : b.cells) c = cells.next_u32() % 100 < 15 ? 1 : 0;
    EventConfig s;
    s.ammo_crate_period = 1e-6f;
    s.powerup_period = 1e-6f;
    // Zero separation and a 15-unit spawn radius keep the ship from limiting where items can go.
    s.player_ammo_crate_spawn_separation_radius = 0.0f;
    s.player_powerup_spawn_separation_radius = 0.0f;
    s.item_spawn_radius = 15.0f;
    World w = test::world_of_size(40, 40);
    w.players[pid(1)] = ship_at({0, 0});
    auto ev = chooser_with(s);
    std::vector<WorldEvent> pre;
    for (int i = 0; i < 300; ++i) ev.place_items(w, b, pre);
    const player::collision::GridView grid(b);
    bool powerup_near_a_block = false;
    for (const auto& c : of_kind<NewAmmoCrate>(pre)) {
        // The callback always answers true, so visit is false only when it reaches no cell within
        // the radius of the crate.
        EXPECT_FALSE(grid.visit(c.pos, 0.33333334f, [](float, float, float, float) { return true; }));
    }
    for (const auto& p : of_kind<NewPowerup>(pre)) {
        // Here a cell counts only when a disc around the power-up touches its rectangle, with the
        // two radii passed to disc_touches_rect.
        EXPECT_FALSE(grid.visit(p.pos, 0.33333334f, [&](float x0, float y0, float x1, float y1) {
            return player::collision::disc_touches_rect(p.pos.x, p.pos.y, x0, y0, x1, y1, 0.33333334f, 0.11111112f);
        }));
        // Records whether some power-up still had a cell within reach. The final check needs this
        // to show that the looser rule was used.
        powerup_near_a_block =
            powerup_near_a_block || grid.visit(p.pos, 0.33333334f, [](float, float, float, float) { return true; });
    }
    EXPECT_FALSE(of_kind<NewAmmoCrate>(pre).empty());
    EXPECT_TRUE(powerup_near_a_block);  // closer to a block than a crate may be
}

TEST(PostEvents, AmmoAmountsHealthAndTheDead) {
    EventConfig s;
    // A range of {10, 10} makes every crate give exactly 10 rounds.
    s.ammo_crate_supply_range = {10, 10};
    s.health_powerup_health_increase = 20.0f;
    World w = test::world_of_size(100, 100);
    for (std::uint32_t id = 1; id <= 4; ++id) w.players[pid(id)] = ship_at({float(id) * 10, 0});
    w.players[pid(1)].ammo = AmmoCount::infinite();
    // 4294967290 + 10 = 4294967300 would pass the finite maximum of 4294967294. The addition is
    // capped there and never turns into the infinite count.
    w.players[pid(2)].ammo = AmmoCount(4294967290u);
    w.players[pid(3)].health = 95.0f;
    const auto b = test::empty_grid();
    auto rng = ThreadRng::seed_from_u64(5);
    const auto chooser = playing(b, rng);
    auto ev = chooser_with(s);
    changes::ServerChanges ch;
    // Player 9 is not in the world; its pick-up has no effect on any ship.
    ch.ammo_pickups = {pid(1), pid(2), pid(4), pid(9)};
    ch.powerup_pickups = {{pid(3), PowerupType::Health}, {pid(4), PowerupType::Speed}};
    // Player 4 both picks up items and dies. The death wins, so its crate and Speed power-up are
    // not applied.
    ch.deaths = {pid(4)};
    ev.get_and_apply_post_events(w, b, chooser, ch, rng);
    EXPECT_TRUE(w.players.at(pid(1)).ammo.is_infinite());
    EXPECT_EQ(w.players.at(pid(2)).ammo.value, 4294967294u);  // capped, never endless
    EXPECT_EQ(w.players.at(pid(3)).health, 100.0f);
    EXPECT_EQ(w.effects.effects.at(pid(3))[2].power, 2.0f);  // the regeneration of a Health power-up
    // The dead ship got its placement ammunition and nothing from the pick-ups.
    EXPECT_EQ(w.players.at(pid(4)).ammo, s.ammo_count);
    EXPECT_FALSE(w.effects.effects.contains(pid(4)));
}

// Checks that a supply range spanning all 32-bit values gives an amount drawn from the chooser's
// own seeded generator, not from the rng passed in.
TEST(PostEvents, AmmoSpanCoversTheFullRange) {
    EventConfig s;
    s.ammo_crate_supply_range = {0, 0xFFFFFFFFu};
    World w = test::world_of_size(100, 100);
    w.players[pid(1)] = ship_at({0, 0});
    const auto b = test::empty_grid();
    auto rng = ThreadRng::seed_from_u64(5);
    const auto chooser = playing(b, rng);
    auto ev = chooser_with(s);
    auto expect = Rng::seed_from_u64(42);
    changes::ServerChanges ch;
    ch.ammo_pickups = {pid(1)};
    ev.get_and_apply_post_events(w, b, chooser, ch, rng);
    // The expected amount is the first draw of seed 42 taken modulo 0xFFFFFFFF, then capped at the
    // finite maximum of 4294967294.
    EXPECT_EQ(w.players.at(pid(1)).ammo.value, std::min(expect.next_u32() % 0xFFFFFFFFu, 4294967294u));
}

// Two flags and bases: team 0's base on the left, team 1's on the right.
struct FlagScene {
    World world = test::world_of_size(100, 100);
    blocks::Blocks blocks = test::empty_grid();
    ThreadRng rng = ThreadRng::seed_from_u64(11);
    mc::PlayingMoveChooser mover;
    EventChooser ev = chooser_with();

    // The move chooser is made first because create draws from rng. The chooser built by the
    // member initializer is then replaced by one that knows both flags and bases.
    FlagScene() {
        mover = playing(blocks, rng);
        flags::Flags f;
        f.flags = {{TeamId(0), {-20, 0}}, {TeamId(1), {20, 0}}};
        f.bases = std::vector<std::optional<flags::Base>>{flags::Base{{-25, -5}, {-15, 5}},
                                                          flags::Base{{15, -5}, {25, 5}}};
        ev = chooser_with({}, {}, {}, f);
        world.teams.resize(2);
        // World flags start fixed at the same home points that are given to the chooser.
        world.flags = {{flag::Fixed{{-20, 0}}, {}}, {flag::Fixed{{20, 0}}, {}}};
    }
    Player& ship(std::uint32_t id, Vec2 pos, std::optional<TeamId> team) {
        Player& p = world.players[pid(id)] = ship_at(pos);
        p.team = team;
        return p;
    }
    // Steps with an empty ServerChanges, so only flag, zone and portal rules act.
    PostEvents step() { return ev.get_and_apply_post_events(world, blocks, mover, {}, rng); }
    const flag::FlagState& state(std::size_t i) const { return world.flags[i].state; }
};

// A ship beside its own flag at home leaves it in place. An enemy ship at the same distance takes
// it and follows from the spot where it stood.
TEST(Flags, OwnTeamAtHomeDoesNothingEnemyTakesIt) {
    FlagScene s;
    s.ship(1, {-20, 0.5f}, TeamId(0));
    s.step();
    EXPECT_EQ(s.state(0), flag::FlagState(flag::Fixed{{-20, 0}}));
    s.ship(2, {-20.2f, 0.0f}, TeamId(1));
    s.step();
    const auto* f = std::get_if<flag::Following>(&s.state(0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->player, pid(2));
    // Drawn exactly where it stood at first.
    EXPECT_EQ(flag::drawn_position(s.state(0), s.world.players), (Vec2{-20, 0}));
}

// Carrying flag 0 into team 1's base reports a capture and sends the flag home. Flag 1, dropped
// away from home and carried into its own base by its own team, returns home with no capture.
TEST(Flags, CaptureInAForeignBaseAndReturnInTheOwn) {
    FlagScene s;
    s.ship(2, {-20.2f, 0.0f}, TeamId(1));
    s.step();  // taken
    s.world.players.at(pid(2)).pos = {20, -1};
    // Sets the carried state with a finished glide, so the flag is drawn at the ship when the base
    // test runs.
    s.world.flags[0].state = flag::Following{pid(2), {{0, 0}, 1.0f}};  // glide done
    auto post = s.step();
    ASSERT_EQ(post.captures.size(), 1u);
    EXPECT_EQ(post.captures[0], (flags::Capture{0, TeamId(1)}));
    EXPECT_EQ(s.state(0), flag::FlagState(flag::Fixed{{-20, 0}}));

    // Dropped away from home and brought into the own base by its team.
    s.world.flags[1].state = flag::Fixed{{0, 30}};
    // A ship of the flag's own team may pick up its flag when the flag is away from home.
    s.ship(3, {0, 30.2f}, TeamId(1));
    s.step();  // its own team takes it away from home
    ASSERT_TRUE(std::holds_alternative<flag::Following>(s.state(1)));
    s.world.players.at(pid(3)).pos = {20, -1};
    s.world.flags[1].state = flag::Following{pid(3), {{0, 0}, 1.0f}};
    auto back = s.step();
    EXPECT_TRUE(back.captures.empty());
    EXPECT_EQ(s.state(1), flag::FlagState(flag::Fixed{{20, 0}}));
}

TEST(Flags, PartlyInsideABaseDoesNotCount) {
    FlagScene s;
    s.ship(9, {40, 40}, std::nullopt);
    // Base 1 starts at x = 15. At 15.02 the flag's box still crosses that edge, while at 15.05 the
    // whole box is inside, so only the second position counts.
    s.world.flags[0].state = flag::Fixed{{15.02f, 0}};  // the box reaches past the base's edge
    EXPECT_TRUE(s.step().captures.empty());
    s.world.flags[0].state = flag::Fixed{{15.05f, 0}};
    EXPECT_EQ(s.step().captures.size(), 1u);
}

TEST(Flags, DropBarsUntilAStepWithoutTouching) {
    FlagScene s;
    s.ship(2, {-20.2f, 0.0f}, TeamId(1));
    s.step();
    // DROP_FLAG is ORed into the input bits. The value 4 kept beside it is left as given.
    s.world.players.at(pid(2)).input_state = InputState(4 | InputState::DROP_FLAG);
    s.step();  // dropped where drawn; barred while touching
    ASSERT_TRUE(std::holds_alternative<flag::Fixed>(s.state(0)));
    s.world.players.at(pid(2)).input_state = InputState(4);
    s.step();
    EXPECT_TRUE(std::holds_alternative<flag::Fixed>(s.state(0)));  // still barred
    EXPECT_TRUE(s.ev.flags().barred.contains(pid(2)));
    const Vec2 there = s.world.players.at(pid(2)).pos;
    // Moving away for one step, so that nothing is touched, lifts the bar. Returning then takes
    // the flag again.
    s.world.players.at(pid(2)).pos = {40, 40};
    s.step();  // touches nothing: no longer barred
    EXPECT_FALSE(s.ev.flags().barred.contains(pid(2)));
    s.world.players.at(pid(2)).pos = there;
    s.step();
    EXPECT_TRUE(std::holds_alternative<flag::Following>(s.state(0)));
}

// When ships of both teams reach a flag that is away from home, the flag's own team gets it. A
// single ship touching two flags carries only one of them.
TEST(Flags, OwnTakerIsPreferredAndACarrierTakesNoSecondFlag) {
    FlagScene s;
    s.world.flags[0].state = flag::Fixed{{0, 0}};  // away from home
    s.ship(5, {0.1f, 0.0f}, TeamId(1));
    s.ship(6, {-0.1f, 0.0f}, TeamId(0));
    s.step();
    EXPECT_EQ(std::get<flag::Following>(s.state(0)).player, pid(6));

    FlagScene t;
    // Flag 1 is placed beside flag 0 at home. Team 1's ship may take flag 0 as an enemy and flag 1
    // as its own team away from home, yet it carries exactly one.
    t.world.flags[1].state = flag::Fixed{{-20, 0.3f}};  // next to flag 0 at home
    t.ship(7, {-20.1f, 0.1f}, TeamId(1));
    t.step();
    const bool takes0 = std::holds_alternative<flag::Following>(t.state(0));
    const bool takes1 = std::holds_alternative<flag::Following>(t.state(1));
    EXPECT_NE(takes0, takes1);
}

// A carried flag mid-glide is drawn between the animation start and the ship. Death leaves it
// fixed at that drawn point, not at the ship's position.
TEST(Flags, DeathDropsTheFlagWhereItIsDrawn) {
    FlagScene s;
    s.ship(2, {0, 0}, TeamId(1));
    const flag::CaptureAnimation anim{{1.0f, 0.0f}, 0.1f};
    s.world.flags[0].state = flag::Following{pid(2), anim};
    const Vec2 drawn = flag::carried_position({0, 0}, anim);
    changes::ServerChanges ch;
    ch.resets[pid(2)] = {changes::ResetReason::Died, TeamId(1)};
    ch.deaths = {pid(2)};
    s.ev.get_and_apply_post_events(s.world, s.blocks, s.mover, ch, s.rng);
    EXPECT_EQ(s.state(0), flag::FlagState(flag::Fixed{drawn}));
}

// Builds a portal with no team restriction, the given outgoing links and the min and max corners
// of its box.
portal::Portal portal_at(Vec2 min, Vec2 max, std::vector<portal::PortalLink> out = {}) {
    return {std::nullopt, std::move(out), min, max};
}

// Maps points by their relative place in the source box onto the target box, which here has the
// same size. For example, (0, 1) lies at x fraction 0 and y fraction 1/4, so with no rotation it
// maps to (10, 11).
TEST(Portals, MappingWithRotationAndFlips) {
    const auto from = portal_at({0, 0}, {2, 4});
    const auto to = portal_at({10, 10}, {12, 14});
    struct Case {
        portal::PortalLink link;
        Vec2 in, out;
    };
    portal::PortalLink d0, d180, flip_x, d90;
    d180.rotation = portal::Rotation::D180;
    flip_x.flip_x = true;
    d90.rotation = portal::Rotation::D90;
    const std::vector<Case> cases{
        {d0, {0.0f, 1.0f}, {10.0f, 11.0f}},      // left edge, a quarter up
        {d180, {0.0f, 1.0f}, {12.0f, 13.0f}},    // right edge, mirrored in height
        {flip_x, {0.0f, 1.0f}, {12.0f, 11.0f}},  // right edge, same height
        {d0, {-1.0f, 2.0f}, {9.0f, 12.0f}},      // outside keeps its distance beyond the edge
        {d90, {1.0f, 4.0f}, {10.0f, 12.0f}},
    };
    // The last case shows that a 90-degree rotation sends fractions (0.5, 1) to (0, 0.5), that is
    // (10, 12).
    for (const Case& c : cases) EXPECT_EQ(portal::map_position(c.in, from, to, c.link), c.out) << c.in.x;
    // A portal of no width maps to the target's centre on that axis.
    const auto line = portal_at({5, 0}, {5, 4});
    const Vec2 m = portal::map_position({5.0f, 1.0f}, line, to, d0);
    EXPECT_EQ(m.x, 11.0f);
    EXPECT_EQ(m.y, 11.0f);
}

TEST(Portals, PassageMarksVelocityAndTeams) {
    // This link turns the velocity (3, 4) into (0, 10), so passing yields a PlayerVel after the
    // PlayerPos.
    portal::PortalLink to1{1, portal::Rotation::D0, false, false, {0, 0}, {0, 10}};
    portal::PortalLink to0{0};
    portal::PortalManager pm;
    pm.portals = {portal_at({-22, -2}, {-18, 2}, {to1}), portal_at({18, -2}, {22, 2}, {to0})};
    World w = test::world_of_size(100, 100);
    w.players[pid(1)] = ship_at({-20, 0}, {3, 4});
    auto rng = Rng::seed_from_u64(1);
    const auto b = test::empty_grid();
    // The ship at portal 0's centre lands at portal 1's centre.
    auto events = pm.pass(w, b, rng);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<PlayerPos>(events[0]), (PlayerPos{pid(1), {20, 0}, MoveKind::Teleport}));
    EXPECT_EQ(std::get<PlayerVel>(events[1]), (PlayerVel{pid(1), {0, 10}}));
    // After the events are applied the ship stands inside portal 1, whose link leads back. Only
    // the mark keeps it from bouncing straight back.
    for (auto& e : events) apply_event(w, e);
    EXPECT_TRUE(pm.pass(w, b, rng).empty());  // not sent back until it has left
    EXPECT_TRUE(pm.marks.at(pid(1)));
    // Standing outside every portal clears the mark but keeps the entry, which is why at() still
    // finds it.
    w.players.at(pid(1)).pos = {0, 0};
    EXPECT_TRUE(pm.pass(w, b, rng).empty());
    EXPECT_FALSE(pm.marks.at(pid(1)));
    // The bare link to portal 0 changes no velocity, so only the PlayerPos is produced.
    w.players.at(pid(1)).pos = {20, 0};
    EXPECT_EQ(pm.pass(w, b, rng).size(), 1u);  // D0 without change of velocity: no PlayerVel

    // Team-only: others pass over it without effect and without a mark.
    pm.portals[0].team_only = TeamId(3);
    // Clearing the marks lets the ship, which still stands in portal 1, be tested on portal 0
    // afresh.
    pm.marks.clear();
    w.players.at(pid(1)).pos = {-20, 0};
    EXPECT_TRUE(pm.pass(w, b, rng).empty());
    EXPECT_FALSE(pm.marks.at(pid(1)));
    // A member of the restricted team passes again and gets both events, since link to1 still
    // changes velocity.
    w.players.at(pid(1)).team = TeamId(3);
    EXPECT_EQ(pm.pass(w, b, rng).size(), 2u);
    // Marks of players that left go.
    w.players.clear();
    pm.pass(w, b, rng);
    EXPECT_TRUE(pm.marks.empty());
}

TEST(Portals, BlockedTargetFallsBackTowardsTheCentre) {
    // Solid left of the target's middle: x in [16, 18].
    blocks::Blocks b = test::empty_grid(50, 50, 1);
    // Columns 41 and 42 of the 50-wide grid are solid across its whole height.
    for (std::uint32_t j = 0; j < 50; ++j) {
        for (std::uint32_t i = 41; i < 43; ++i) b.cells[i + 50 * j] = 1;
    }
    portal::PortalManager pm;
    pm.portals = {portal_at({-22, -2}, {-18, 2}, {portal::PortalLink{1}}), portal_at({16, -2}, {24, 2})};
    World w = test::world_of_size(100, 100);
    // The left edge of portal 0 maps to the left edge of the target, x = 16, which is inside the
    // blocks.
    w.players[pid(1)] = ship_at({-22, 0});  // left edge: maps to x = 16, inside the blocks
    auto rng = Rng::seed_from_u64(1);
    // The search for a free spot moves along the line from the mapped point towards the target's
    // centre (20, 0), so y stays 0 and the result lies just past the solid columns.
    auto events = pm.pass(w, b, rng);
    const Vec2 place = std::get<PlayerPos>(events[0]).pos;
    EXPECT_FALSE(player::collision::colliding(b, place));
    EXPECT_EQ(place.y, 0.0f);
    EXPECT_GT(place.x, 18.0f + 0.44603103f);
    EXPECT_LT(place.x, 18.0f + 0.44603103f + 0.001f);  // the last free point of 16 halvings

    // With the centre blocked too, the centre is used.
    for (std::uint32_t j = 0; j < 50; ++j) {
        // Solid now from column 41 to the grid's edge, which covers the target's centre as well.
        for (std::uint32_t i = 41; i < 50; ++i) b.cells[i + 50 * j] = 1;
    }
    // The first pass set a mark for the ship, which is still at (-22, 0) because those events were
    // never applied. Clearing it lets the ship pass again.
    pm.marks.clear();
    events = pm.pass(w, b, rng);
    EXPECT_EQ(std::get<PlayerPos>(events[0]).pos, (Vec2{20, 0}));
}

// Two overlapping Speed zones cover the ship, and the one listed later sets its values. The Damage
// zone does not reach it.
TEST(EffectZones, LaterZoneOfTheSameEffectWins) {
    std::vector<EffectZone> zones{{{-5, -5}, {5, 5}, 2.0f, 1.5f, Effect::Speed},
                                  {{-1, -1}, {1, 1}, 7.0f, 3.0f, Effect::Speed},
                                  {{10, 10}, {12, 12}, 1.0f, 9.0f, Effect::Damage}};
    World w = test::world_of_size(100, 100);
    w.players[pid(1)] = ship_at({0, 0});
    const auto b = test::empty_grid();
    auto rng = ThreadRng::seed_from_u64(2);
    const auto chooser = playing(b, rng);
    auto ev = chooser_with({}, {}, zones);
    // While the ship is inside a zone, the effect carries infinite time.
    auto post = ev.get_and_apply_post_events(w, b, chooser, {}, rng);
    auto fx = of_kind<PlayerEffect>(post.events);
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].effect, Effect::Speed);
    EXPECT_EQ(fx[0].info.power, 3.0f);
    EXPECT_TRUE(std::isinf(fx[0].info.time));
    // Leaving: one event with the later zone's linger time.
    w.players.at(pid(1)).pos = {30, 30};
    // Leaving gives one event whose time is the later zone's linger value.
    auto left = of_kind<PlayerEffect>(ev.get_and_apply_post_events(w, b, chooser, {}, rng).events);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].info.time, 7.0f);
}

}  // namespace
