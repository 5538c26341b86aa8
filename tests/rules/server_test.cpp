/*
 * Tests Server::try_new_with, which validates a parsed configuration and builds the world, teams,
 * special areas, portals, flags, scoring and spawn placement from it. It also tests Server::reset,
 * which returns the world events that restart a round. Creation always uses a generator seeded
 * with a fixed value, so results repeat. The first test pins the order of validation by combining
 * faults and checking which one is reported. Later tests inspect the server's fields, and the
 * reset tests replay the returned events on an earlier copy of the world to check they reproduce
 * its new state.
 */
#include "rules/server.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "rules/deserialise_config.hpp"

namespace {
using namespace skarvelons::rules;
using skarvelons::utils::Vec2;
using skarvelons::world::ColourAlpha;

// A 40 by 40 world with an empty 40 × 40 grid of unit blocks.
const std::string world_and_blocks = "world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)])";

// A configuration with the given keys; `blocks` replaces the default map.
skarvelons::rules::config::Config parse(const std::string& keys, const std::string& world = world_and_blocks) {
    // A read failure is reported, and a default Config is returned so the test can continue.
    auto r = deserialise_config("(" + world + (keys.empty() ? "" : ", " + keys) + ")");
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? std::move(*r) : skarvelons::rules::config::Config{};
}

std::string creation_error(const std::string& keys, const std::string& world = world_and_blocks) {
    skarvelons::utils::rng::Xoshiro128StarStar rng = skarvelons::utils::rng::Xoshiro128StarStar::seed_from_u64(7);
    // Sanity checks are off, and the file name is only passed along to creation.
    auto s = Server::try_new_with(parse(keys, world), "config.ron", false, rng);
    return s ? std::string{"ok"} : s.error();
}

std::string grid(unsigned w, unsigned h, const std::string& op = "Constant(0.0)", const std::string& size = "(40, 40)") {
    return "world: (size: " + size + "), blocks: (block_size: 1, grid_size: (" + std::to_string(w) + ", " +
           std::to_string(h) + "), ops: [" + op + "])";
}

// Each item gets a trailing comma, which the lists accept.
std::string repeated(const std::string& item, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += item + ",";
    return out;
}

// Supply range with the low end above the high end.
const std::string bad_supply = "events: (ammo_crate_supply_range: (71, 70))";
const std::string bad_bounds = "scoring: (controller: (events: [], player: (min: Some(5), max: Some(3))))";
// "Red" fails as a colour while "red" is accepted elsewhere, so colour names are case-sensitive.
const std::string bad_team = R"(teams: [(name: "Red", colour: "Red")])";
// A single portal with no outgoing link is not connected to another portal.
const std::string bad_portal = "special_areas: (portals: [(p0: (0, 0), p1: (1, 1))])";
// Every block is filled, leaving nowhere to spawn.
const std::string solid = grid(40, 40, "Constant(1.0)");
// An op that makes block generation fail.
const std::string failing_blocks = grid(40, 40, "Add");

TEST(ServerTryNew, CreationErrorsInTheirOrder) {
    struct Case {
        const char* what;
        std::string keys;
        std::string world;
        std::string expected;  // a prefix when it ends in ": "
    };
    // Cases that combine faults show which check runs first: supply range before everything else,
    // player bounds before team bounds, min above max before init, block map before teams, teams
    // before portals, portal links before connections, and portals before the spawn search.
    const Case cases[] = {
        {"valid", "", world_and_blocks, "ok"},
        {"supply range with equal ends", "events: (ammo_crate_supply_range: (70, 70))", world_and_blocks, "ok"},
        {"supply range", bad_supply, world_and_blocks,
         "invalid config: ammo crate supply range (a, b) requires a ≤ b, got (a, b) = 71, 70"},
        {"supply range before everything", bad_supply + ", " + bad_bounds + ", " + bad_team, failing_blocks,
         "invalid config: ammo crate supply range (a, b) requires a ≤ b, got (a, b) = 71, 70"},
        {"player bounds", bad_bounds, world_and_blocks, "invalid config: min score = 5 > max score = 3"},
        {"player bounds before team bounds",
         "scoring: (controller: (events: [], player: (init: -1, min: Some(0)), team: (init: 10, max: Some(5))))",
         world_and_blocks, "invalid config: init score = -1 < min = 0"},
        {"team bounds", "scoring: (controller: (events: [], team: (init: 10, max: Some(5))))", world_and_blocks,
         "invalid config: init score = 10 > max = 5"},
        {"min above max reported before init", "scoring: (controller: (events: [], team: (init: 10, min: Some(6), max: Some(5))))",
         world_and_blocks, "invalid config: min score = 6 > max score = 5"},
        {"negative world size", "", grid(40, 40, "Constant(0.0)", "(-40, 40)"),
         "invalid config: invalid world size (-40, 40), expected no negative or NaN component"},
        {"NaN world size", "", grid(40, 40, "Constant(0.0)", "(40, NaN)"),
         "invalid config: invalid world size (40, nan), expected no negative or NaN component"},
        {"too many blocks", "", grid(2049, 512),
         "invalid config: too many blocks, a grid of 2049 × 512 has 1049088 blocks, expected at most 1048576"},
        {"block map", "", failing_blocks, "cannot generate block map: "},
        {"block map before teams", bad_team, failing_blocks, "cannot generate block map: "},
        {"team colour", bad_team, world_and_blocks, "invalid teams: invalid colour for team \"Red\": unknown colour"},
        {"team hex colour", R"(teams: [(name: "A", colour: "red"), (name: "B", colour: "#12345")])", world_and_blocks,
         "invalid teams: invalid colour for team \"B\": expected six hexadecimal digits"},
        {"duplicate alias", R"(teams: [(name: "Red", colour: "red"), (name: "Blue", colour: "blue", aliases: ["Red"])])",
         world_and_blocks, "invalid teams: duplicate team name/alias of \"Red\""},
        {"own name as alias", R"(teams: [(name: "Red", colour: "red", aliases: ["Red"])])", world_and_blocks,
         "invalid teams: duplicate team name/alias of \"Red\""},
        {"names are case-sensitive", R"(teams: [(name: "Red", colour: "red"), (name: "red", colour: "red")])",
         world_and_blocks, "ok"},
        {"too many teams", "teams: [" + repeated(R"((name: "", colour: "red"))", 1025) + "]", world_and_blocks,
         "invalid teams: too many teams, got 1025, expected at most 1024"},
        {"teams before portals", bad_team + ", " + bad_portal, world_and_blocks,
         "invalid teams: invalid colour for team \"Red\": unknown colour"},
        {"portal link too large",
         "special_areas: (portals: [(p0: (0, 0), p1: (1, 1), out: [(index: 3)]), (p0: (2, 2), p1: (3, 3)), (p0: (4, 4), p1: (5, 5))])",
         world_and_blocks,
         "portals: portal 0 has outgoing portal index of 3 which is too large, expected at most 2"},
        {"link check before connection check",
         "special_areas: (portals: [(p0: (0, 0), p1: (1, 1)), (p0: (2, 2), p1: (3, 3), out: [(index: 5)])])",
         world_and_blocks,
         "portals: portal 1 has outgoing portal index of 5 which is too large, expected at most 1"},
        {"unconnected portal",
         "special_areas: (portals: [(p0: (0, 0), p1: (1, 1), out: [(index: 2)]), (p0: (2, 2), p1: (3, 3)), (p0: (4, 4), p1: (5, 5))])",
         world_and_blocks, "portals: portal 1 isn't connected to another portal"},
        {"portals before the spawn search", bad_portal, solid, "portals: portal 0 isn't connected to another portal"},
        {"too many special areas",
         "special_areas: (areas: [" + repeated("(pos: (0, 0), size: (1, 1), colour: ((1, 2, 3, 4)))", 4097) + "])",
         world_and_blocks, "invalid config: too many special areas, got 4097, expected at most 4096"},
        {"4096 special areas and invisible ones",
         "special_areas: (areas: [" + repeated("(pos: (0, 0), size: (1, 1), colour: ((1, 2, 3, 4)))", 4096) +
             repeated("(pos: (0, 0), size: (1, 1), colour: ((1, 2, 3, 0)))", 10) + "])",
         world_and_blocks, "ok"},
        {"no room to spawn", "", solid, std::string{skarvelons::world::event::move_chooser::FALLBACK_TOO_LONG}},
    };
    for (const auto& c : cases) {
        const std::string got = creation_error(c.keys, c.world);
        // For a prefix, the message must also be longer than the prefix, so some detail follows
        // the colon.
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.expected)) << c.what << ": " << got;
            EXPECT_GT(got.size(), c.expected.size()) << c.what;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
}

Server make(const std::string& keys, const std::string& world = world_and_blocks, bool sanity = false) {
    auto rng = skarvelons::utils::rng::Xoshiro128StarStar::seed_from_u64(11);
    // A different seed from the one creation_error uses; the sanity flag passes straight through.
    auto s = Server::try_new_with(parse(keys, world), "config.ron", sanity, rng);
    EXPECT_TRUE(s.has_value()) << s.error();
    return std::move(*s);
}

TEST(ServerTryNew, NewServerIsInTheLobbyStateWithDefaults) {
    Server s = make("max_clients: None");
    EXPECT_TRUE(s.world.players.empty());
    EXPECT_TRUE(s.world.teams.empty());
    EXPECT_TRUE(s.team_info.names.empty());
    EXPECT_FALSE(s.events.flags().bases.has_value());
    // max_clients None lifts the limit to the largest size_t.
    EXPECT_EQ(s.max_clients, std::numeric_limits<std::size_t>::max());
    // With sanity checks off, the sanity timer never expires.
    EXPECT_EQ(s.sanity_check_timer, std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.step_timer, 0.0f);
    EXPECT_TRUE(s.timer_changed);
    EXPECT_FALSE(s.timer.has_value());
    EXPECT_FALSE(s.in_lobby());  // no lobby time: play from the start
    EXPECT_EQ(s.playing_move_chooser.fallback.size(), 256u);
    EXPECT_EQ(s.compressed_blocks.width, 40u);
    EXPECT_EQ(s.compressed_blocks.height, 40u);
    // The map is 40 × 40 with every block empty.
    EXPECT_TRUE(s.compressed_blocks.runs.empty());  // all empty: no run bytes
    for (const Vec2 p : s.playing_move_chooser.fallback) {
        // Every fallback spawn point lies within the chooser's extent.
        EXPECT_LE(std::abs(p.x), s.playing_move_chooser.extent.x);
        EXPECT_LE(std::abs(p.y), s.playing_move_chooser.extent.y);
    }
    // Extent: min(32, 20 - ship radius).
    EXPECT_EQ(s.playing_move_chooser.extent.x, 20.0f - 0.44603103f);

    // With sanity checks on and no max_clients key, the limit is 8 and the sanity timer is 0.25.
    Server eight = make("", world_and_blocks, true);
    EXPECT_EQ(eight.max_clients, 8u);
    EXPECT_EQ(eight.sanity_check_timer, 0.25f);
}

// The event rules run with the configuration's events section as it was
// read, and with every default when it is left out.
TEST(ServerTryNew, EventRulesRunWithTheConfiguredEvents) {
    // The events section is kept as read, whether it is left out or given in full.
    for (const std::string keys : {"", "events: (ammo_crate_supply_range: (3, 4), powerup_effect_reduction: Extend, "
                                       "speed_mul: 8.5, health_powerup_health_increase: 13.5)"}) {
        const skarvelons::rules::config::Config config = parse(keys);
        EXPECT_EQ(make(keys).events.config(), config.events) << keys;
    }
    EXPECT_EQ(make("").events.config(), skarvelons::world::event::EventConfig{});
    // The default effect reduction is Stack; Extend has to be asked for.
    EXPECT_EQ(make("").events.effect_controller().reduction(), skarvelons::world::event::EffectReduction::Stack);
    EXPECT_EQ(make("events: (powerup_effect_reduction: Extend)").events.effect_controller().reduction(),
              skarvelons::world::event::EffectReduction::Extend);
}

TEST(ServerTryNew, LobbyTimeReplacesTheTimerByAPausedCountdown) {
    const std::string timer = "timer: Some((now: 0, limit: 600, counting: Up))";
    Server with_lobby = make("lobby: (time: 10.0, min_players: 2, local_spawn_radius: 3.0), " + timer);
    ASSERT_TRUE(with_lobby.timer.has_value());
    // During the lobby the clock shows a paused countdown from the lobby time to zero at centi
    // precision. The configured timer waits in config_timer.
    EXPECT_EQ(with_lobby.timer->now, 10.0);
    EXPECT_EQ(with_lobby.timer->limit, 0.0);
    EXPECT_EQ(with_lobby.timer->counting, skarvelons::wire::timer::Counting::Down);
    EXPECT_TRUE(with_lobby.timer->paused);
    EXPECT_EQ(with_lobby.timer->precision, skarvelons::wire::timer::Precision::Centi);
    ASSERT_TRUE(with_lobby.config_timer.has_value());
    EXPECT_EQ(with_lobby.config_timer->limit, 600.0);
    EXPECT_TRUE(with_lobby.in_lobby());
    EXPECT_EQ(with_lobby.lobby.countdown, 10.0);
    EXPECT_EQ(with_lobby.lobby.min_players, 2u);
    EXPECT_EQ(with_lobby.lobby.move_chooser.radius, 3.0f);
    // Lobby spawns are confined to the same extent as spawns during play.
    EXPECT_EQ(with_lobby.lobby.move_chooser.limit, with_lobby.playing_move_chooser.extent);

    Server without = make(timer);
    ASSERT_TRUE(without.timer.has_value());
    EXPECT_EQ(without.timer->limit, 600.0);
    // Without a lobby, the configured timer is used as given and runs.
    EXPECT_FALSE(without.timer->paused);
}

TEST(ServerTryNew, TeamsAreasAndFlagsInTheirOrder) {
    Server s = make(R"(
        teams: [
            (name: "Red", colour: "red", aliases: ["r", "rd"], base: Some((p0: (10, 10), p1: (0, 0))), spawn_point: Some((1, 2))),
            (name: "B", colour: "#0000ff", aliases: ["Blue"], base: Some((p0: (0, 0), p1: (1, 1), colour: None))),
        ],
        special_areas: (
            areas: [(pos: (0, 0), size: (1, 1), colour: ((1, 2, 3, 4))), (pos: (0, 0), size: (1, 1), colour: ((9, 9, 9, 0)))],
            portals: [(p0: (5, 5), p1: (4, 4), out: [(index: 1)]), (p0: (6, 6), p1: (7, 7))],
            effect_zones: [(p0: (1, 1), p1: (0, 0), effect: Damage, time: 2.0)],
        ),
        scoring: (controller: (events: [(listener: Occupation((p0: (5, 5), p1: (-5, -5), period: 2)), score: 1)])),
        flags: [(team: TeamId(0), default_pos: (3, 3)), (team: TeamId(5), default_pos: (4, 4), colour: CustomAlpha(9))],
    )");
    ASSERT_EQ(s.world.teams.size(), 2u);
    // The hex colour "#0000ff" becomes (0, 0, 255).
    EXPECT_EQ(s.world.teams[1].colour, (skarvelons::world::Colour{0, 0, 255}));
    // Red gets "r"; B, whose alias is "Blue", gets no short name.
    EXPECT_EQ(s.team_info.short_names, (std::vector<std::optional<std::string>>{"r", std::nullopt}));
    // Only Red gives a spawn point.
    EXPECT_EQ(s.playing_move_chooser.spawn_points.size(), 1u);
    const auto& bases = s.events.flags().bases;
    ASSERT_TRUE(bases.has_value());
    ASSERT_EQ(bases->size(), 2u);
    ASSERT_TRUE((*bases)[0].has_value());
    // The corners (10, 10) and (0, 0) are stored as min and max.
    EXPECT_EQ((*bases)[0]->min, (Vec2{0, 0}));
    EXPECT_EQ((*bases)[0]->max, (Vec2{10, 10}));
    // A base with colour None is still a base; it is just not drawn.
    EXPECT_TRUE((*bases)[1].has_value());

    // Configured areas (the invisible one dropped), bases, portals, effect
    // zones, then the occupation zone once per table it feeds.
    const auto& areas = s.world.special_areas;
    // One visible configured area, Red's base (B's is not drawn), two portals, one effect zone,
    // and the occupation zone twice because it feeds both tables.
    ASSERT_EQ(areas.size(), 1u + 1u + 2u + 1u + 2u);
    EXPECT_EQ(areas[0].colour, (ColourAlpha{1, 2, 3, 4}));
    EXPECT_EQ(areas[1].pos, (Vec2{0, 0}));
    EXPECT_EQ(areas[1].size, (Vec2{10, 10}));
    EXPECT_EQ(areas[1].colour, (ColourAlpha{127, 31, 15, 127}));
    EXPECT_EQ(areas[2].colour, (ColourAlpha{0, 127, 255, 95}));  // sink
    EXPECT_EQ(areas[2].pos, (Vec2{4, 4}));
    EXPECT_EQ(areas[3].colour, (ColourAlpha{255, 127, 0, 95}));  // source
    EXPECT_EQ(areas[4].colour, (ColourAlpha{127, 47, 35, 127}));
    EXPECT_EQ(areas[5], areas[6]);
    EXPECT_EQ(areas[5].pos, (Vec2{-5, -5}));
    EXPECT_EQ(areas[5].colour, (ColourAlpha{127, 31, 15, 127}));  // no owner: halved red

    ASSERT_EQ(s.events.portals().portals.size(), 2u);
    // Portal corners are reordered in the same way, from (5, 5), (4, 4) to min (4, 4).
    EXPECT_EQ(s.events.portals().portals[0].min, (Vec2{4, 4}));
    EXPECT_EQ(s.events.flags().flags.size(), 2u);

    ASSERT_EQ(s.world.flags.size(), 2u);
    EXPECT_EQ(s.world.flags[0].colour, (ColourAlpha{255, 63, 31, 255}));
    // The second flag keeps the first flag's RGB and takes its alpha from CustomAlpha(9).
    EXPECT_EQ(s.world.flags[1].colour, (ColourAlpha{255, 63, 31, 9}));
    EXPECT_EQ(s.world.flags[0].state, (skarvelons::world::FlagState{skarvelons::world::flag::Fixed{Vec2{3, 3}}}));

    // An occupation handler with no output feeds both tables, so neither is hidden.
    EXPECT_FALSE(s.scoring.hide_player_scores);
    EXPECT_FALSE(s.scoring.hide_team_scores);
    EXPECT_EQ(s.scoring.controller.player.zones.size(), 1u);
    EXPECT_EQ(s.scoring.controller.team.zones.size(), 1u);
}

TEST(ServerTryNew, SeedsAndSpawnPlacesFollowTheGenerator) {
    Server a = make("");
    Server b = make("");
    // Two servers built with the same seed get equal world generators and equal fallback points,
    // but within one server the world and event generators differ.
    EXPECT_EQ(a.world.rng, b.world.rng);
    EXPECT_EQ(a.playing_move_chooser.fallback, b.playing_move_chooser.fallback);
    EXPECT_NE(a.world.rng, a.events.rng());
    EXPECT_EQ(a.events.rng(), b.events.rng());
}

}  // namespace

#include "world/event/apply.hpp"

namespace {
namespace ev = skarvelons::world::event;

// Applies a NewPlayer event straight to the world, and the event list it records into is thrown
// away.
void add_player(Server& s, std::uint32_t id, std::optional<skarvelons::world::TeamId> team) {
    std::vector<ev::WorldEvent> list;
    ev::NewPlayer np;
    np.id = PlayerId{id};
    np.team = team;
    np.style.name = *skarvelons::world::player::style::PlayerName::try_new("p");
    ev::EventChooser::apply_and_push(s.world, list, np);
}

// Counts the events of one alternative in the list.
template <class E>
std::size_t count_of(const std::vector<ev::WorldEvent>& list) {
    return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const ev::WorldEvent& e) {
        return std::holds_alternative<E>(e);
    }));
}

TEST(ServerReset, WithoutPlayersOnlyClearsItems) {
    Server s = make("flags: [(team: TeamId(0), default_pos: (3, 3))]");
    auto rng = ev::ThreadRng::seed_from_u64(3);
    const auto list = s.reset(rng);
    ASSERT_FALSE(list.empty());
    // The reset list starts with ClearItems.
    EXPECT_TRUE(std::holds_alternative<ev::ClearItems>(list.front()));
    EXPECT_EQ(count_of<ev::FlagState>(list), 0u);  // the flag stands at home
    EXPECT_EQ(count_of<ev::RevivePlayer>(list), 0u);
}

TEST(ServerReset, RevivesAndPlacesEveryPlayerAndSendsCarriedFlagsHome) {
    Server s = make(R"(teams: [(name: "Red", colour: "red", spawn_point: Some((5, 6)))],
                       lobby: (time: 10.0), flags: [(team: TeamId(0), default_pos: (3, 3))])");
    add_player(s, 2, skarvelons::world::TeamId{0});
    add_player(s, 0, skarvelons::world::TeamId{0});
    s.world.players.at(PlayerId{2}).health = 1.0f;
    // A carried flag at its home position still goes back.
    s.world.flags[0].state = skarvelons::world::flag::Following{PlayerId{2}, {}};

    // Enough players are ready while the countdown runs: the playing rule places them.
    s.lobby.enough_ready = true;
    // The world is copied before reset so the returned events can be replayed on it.
    const skarvelons::world::World before = s.world.clone();
    auto rng = ev::ThreadRng::seed_from_u64(3);
    const auto list = s.reset(rng);
    // Both players are revived, and the flag carried by player 2 is sent home with one FlagState
    // event.
    EXPECT_EQ(count_of<ev::RevivePlayer>(list), 2u);
    EXPECT_EQ(count_of<ev::FlagState>(list), 1u);
    EXPECT_EQ(std::get<ev::RevivePlayer>(list[1]).id, PlayerId{0});  // ascending ids
    for (const auto& [id, p] : s.world.players) {
        EXPECT_EQ(p.pos, (Vec2{5, 6})) << id.value;
        // Player 2 started at health 1, and after the reset both players have 50.
        EXPECT_EQ(p.health, 50.0f);
    }
    EXPECT_EQ(s.world.flags[0].state, (skarvelons::world::FlagState{skarvelons::world::flag::Fixed{Vec2{3, 3}}}));

    // The events, applied in order to the world as it was, give the same world.
    skarvelons::world::World copy = before;
    std::vector<ev::WorldEvent> sink;
    for (const auto& e : list) ev::EventChooser::apply_and_push(copy, sink, e);
    EXPECT_EQ(copy, s.world);
}

TEST(ServerReset, InTheLobbyPlayersGoAroundTheLobbyCentre) {
    Server s = make(R"(teams: [(name: "Red", colour: "red", spawn_point: Some((5, 6)))], lobby: (time: 10.0, local_spawn_radius: 1.0))");
    add_player(s, 0, skarvelons::world::TeamId{0});
    ASSERT_TRUE(s.in_lobby());
    auto rng = ev::ThreadRng::seed_from_u64(3);
    s.reset(rng);
    const Vec2 pos = s.world.players.at(PlayerId{0}).pos;
    const Vec2 c = s.lobby.move_chooser.centre;
    // In the lobby each axis stays within local_spawn_radius of the lobby centre, so the team
    // spawn point at (5, 6) is not used.
    EXPECT_LE(std::abs(pos.x - c.x), 1.0f);
    EXPECT_LE(std::abs(pos.y - c.y), 1.0f);
}

}  // namespace
