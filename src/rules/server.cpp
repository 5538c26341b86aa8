/*
 * Builds a game Server from its configuration in a fixed order of steps, and resets the world for
 * a new round. `try_new_with` first checks the limits. Each later step then fills the server, or a
 * shared Layout that later steps take by move. The Layout holds the special areas, portals, effect
 * zones, spawn points and bases. Areas from the config, team bases, portals, effect zones and
 * scoring zones are gathered in that order, then filtered and counted in `set_up_scoring` before
 * the world takes them. The first failing step's error is returned, and the partly built server is
 * dropped.
 */
#include "rules/server.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "blocks/compressed.hpp"
#include "world/event/event.hpp"
#include "world/player/player.hpp"

namespace skarvelons::rules {

namespace {

using Rng = utils::rng::Xoshiro128StarStar;
using world::ColourAlpha;
using world::SpecialArea;

// Built by `rect_between`, so `min` is componentwise no greater than `max`.
struct Rect {
    utils::Vec2 min;
    utils::Vec2 max;
};

Rect rect_between(utils::Vec2 p0, utils::Vec2 p1) {
    // The corners may come in any order: (5,1) and (2,4) give min (2,1) and max (5,4).
    return Rect{utils::Vec2{std::min(p0.x, p1.x), std::min(p0.y, p1.y)},
                utils::Vec2{std::max(p0.x, p1.x), std::max(p0.y, p1.y)}};
}

SpecialArea area_over(const Rect& r, ColourAlpha colour) {
    SpecialArea a;
    a.pos = r.min;
    a.size = utils::Vec2{r.max.x - r.min.x, r.max.y - r.min.y};
    a.colour = colour;
    return a;
}

// The config's global strength for an effect kind, used when an effect zone sets no power of its
// own.
float effect_power(const rules::config::events::EventConfig& events, world::powerup::active_effects::Effect effect) {
    using world::powerup::active_effects::Effect;
    switch (effect) {
        case Effect::Speed: return events.speed_mul;
        case Effect::Reload: return events.reload_mul;
        case Effect::Regeneration: return events.regen_mul;
        case Effect::Damage: return events.damage_mul;
        case Effect::Forcefield: return events.forcefield_strength;
    }
    // This is reached only for a value outside the listed enumerators.
    return 0.0f;
}

world::event::portal::PortalLink link_of(const rules::config::special_areas::PortalLink& l) {
    world::event::portal::PortalLink out;
    out.index = l.index;
    // The rotation is carried across through its byte value, which relies on both enums using the
    // same numbers.
    out.rotation = static_cast<world::event::portal::Rotation>(static_cast<std::uint8_t>(l.rotation));
    out.flip_x = l.flip_x;
    out.flip_y = l.flip_y;
    out.vel_scl = l.vel_scl;
    out.vel_off = l.vel_off;
    return out;
}

std::expected<void, std::string> set_up_portals(const rules::config::special_areas::SpecialAreaConfig& config,
                                                std::vector<SpecialArea>& areas,
                                                std::vector<world::event::portal::Portal>& out) {
    const auto& portals = config.portals;
    const std::uint64_t n = portals.size();
    std::vector<bool> target(portals.size(), false);
    // Every link index is checked before anything is appended to `areas` or `out`.
    for (std::size_t i = 0; i < portals.size(); ++i) {
        for (const auto& link : portals[i].out) {
            // An index must be below the portal count. For example, with 3 portals an index of 3
            // is refused and the message says at most 2.
            if (link.index >= n) {
                return std::unexpected(fmt::format(
                    "portal {} has outgoing portal index of {} which is too large, expected at most {}", i,
                    link.index, n - 1));
            }
            target[link.index] = true;
        }
    }
    const auto& defaults = config.portal_default_colours;
    for (std::size_t i = 0; i < portals.size(); ++i) {
        const auto& p = portals[i];
        const bool has_links = !p.out.empty();
        // A portal with no outgoing link that no other portal points at is refused.
        if (!has_links && !target[i]) {
            return std::unexpected(fmt::format("portal {} isn't connected to another portal", i));
        }
        // An explicit colour wins. Otherwise a portal no link points at takes the sink colour, a
        // targeted portal with links takes bidirectional, and a targeted one without links takes
        // source.
        ColourAlpha colour = p.colour ? *p.colour
                             : !target[i] ? defaults.sink
                             : has_links  ? defaults.bidirectional
                                          : defaults.source;
        const Rect r = rect_between(p.p0, p.p1);
        areas.push_back(area_over(r, colour));
        world::event::portal::Portal portal;
        portal.team_only = p.team_only;
        for (const auto& link : p.out) portal.out.push_back(link_of(link));
        portal.min = r.min;
        portal.max = r.max;
        // Portals are appended in config order, so the link indexes checked above are positions in
        // `out`.
        out.push_back(std::move(portal));
    }
    return {};
}

}  // namespace

std::expected<Server, std::string> Server::try_new(rules::config::Config config, std::filesystem::path config_path,
                                                   bool sanity_checks) {
    return try_new_with(std::move(config), std::move(config_path), sanity_checks, world::event::thread_rng());
}

// What the set-up steps pass on to each other. `bases` has one entry per team in team order, so
// its index is the team id. `any_base` says whether any team has a base.
struct Server::Layout {
    std::vector<SpecialArea> areas;
    world::event::portal::PortalManager portals;
    std::vector<world::event::EffectZone> zones;
    std::map<TeamId, utils::Vec2> spawn_points;
    std::vector<std::optional<Rect>> bases;
    bool any_base = false;
};

namespace {

std::unexpected<std::string> invalid(std::string text) { return std::unexpected("invalid config: " + std::move(text)); }

std::unexpected<std::string> invalid_teams(std::string text) {
    return std::unexpected("invalid teams: " + std::move(text));
}

}  // namespace

std::expected<Server, std::string> Server::try_new_with(rules::config::Config config, std::filesystem::path config_path,
                                                        bool sanity_checks, world::event::ThreadRng& rng) {
    // Nothing is built until the config passes these checks.
    if (auto r = check_limits(config); !r) return std::unexpected(r.error());
    // The event chooser is built last (set_up_event_rules); a blank one holds
    // its place.
    Server s{world::event::EventChooser{world::event::EventConfig{}, world::event::portal::PortalManager{}, {},
                                        world::event::flags::Flags{}, 0}};
    Layout layout;
    // The blocks come first because `set_up_spawn_rules` uses them.
    if (auto r = s.build_blocks(config, config_path); !r) return std::unexpected(r.error());
    layout.areas = std::move(config.special_areas.areas);
    // The teams must exist before `set_up_scoring` and `place_flags`, which read their colours
    // from `world.teams`.
    if (auto r = s.add_teams(config, layout); !r) return std::unexpected(r.error());
    if (auto r = add_portals(config, layout); !r) return std::unexpected(r.error());
    add_effect_zones(config, layout);
    if (auto r = s.set_up_scoring(config, layout); !r) return std::unexpected(r.error());
    s.place_flags(config);
    // The world takes `layout.areas` here, so this must follow `set_up_scoring`, which filters
    // them.
    s.set_up_world(config, layout, rng);
    // The spawn points, and in the next step the portals, zones and bases, are moved out of the
    // layout. The world seed, the choosers and the event chooser draw from `rng` in this order.
    if (auto r = s.set_up_spawn_rules(config, layout, rng); !r) return std::unexpected(r.error());
    s.set_up_event_rules(config, layout, rng);
    s.set_up_timers(config);
    s.set_up_lobby(config);
    s.set_up_limits(config, sanity_checks);
    return s;
}

// Refuses what no game can be built from: a reversed supply range, score
// bounds out of order, a world size that every client refuses, too many
// blocks.
std::expected<void, std::string> Server::check_limits(const rules::config::Config& config) {
    const auto [supply_min, supply_max] = config.events.ammo_crate_supply_range;
    if (supply_min > supply_max) {
        return invalid(fmt::format("ammo crate supply range (a, b) requires a ≤ b, got (a, b) = {}, {}", supply_min,
                                   supply_max));
    }
    // Players first.
    if (auto r = config.scoring.controller.player.validate(); !r) return invalid(r.error());
    if (auto r = config.scoring.controller.team.validate(); !r) return invalid(r.error());
    const utils::Vec2 size = config.world.size;
    // NaN is tested on its own because every comparison with NaN is false, so `< 0.0f` alone would
    // let it through.
    if (std::isnan(size.x) || std::isnan(size.y) || size.x < 0.0f || size.y < 0.0f) {
        return invalid(fmt::format("invalid world size ({}, {}), expected no negative or NaN component", size.x,
                                   size.y));
    }
    const utils::UVec2 grid = config.blocks.grid_size;
    // The product is taken in 64 bits so that, say, 65536 × 65536 does not wrap to 0 and slip
    // under the limit.
    const std::uint64_t cells = std::uint64_t{grid.x} * grid.y;
    if (cells > max_blocks) {
        return invalid(fmt::format("too many blocks, a grid of {} × {} has {} blocks, expected at most {}", grid.x,
                                   grid.y, cells, max_blocks));
    }
    return {};
}

// The block map, its solid mask and the run-length form every joining
// client receives.
std::expected<void, std::string> Server::build_blocks(const rules::config::Config& config,
                                                      const std::filesystem::path& config_path) {
    const utils::UVec2 grid = config.blocks.grid_size;
    auto map = config.blocks.generate_map(config_path.string());
    if (!map) return std::unexpected("cannot generate block map: " + map.error());
    blocks = blocks::Blocks::from_map(*map, world::UVec2{grid.x, grid.y}, config.blocks.block_size.get());
    // The generated map is not needed once the blocks are built, so it is released.
    map = {};
    // The encoding is made from the finished blocks.
    compressed_blocks = CompressedBlocks{blocks.block_size, grid.x, grid.y, blocks::compressed::encode(blocks)};
    return {};
}

// The teams with their colours and names, their spawn points and their
// bases (drawn as special areas where they have a colour).
std::expected<void, std::string> Server::add_teams(const rules::config::Config& config, Layout& layout) {
    // The count is checked before any team is added.
    if (config.teams.size() > max_teams) {
        return invalid_teams(
            fmt::format("too many teams, got {}, expected at most {}", config.teams.size(), max_teams));
    }
    for (std::size_t i = 0; i < config.teams.size(); ++i) {
        const auto& team = config.teams[i];
        // A team's id is its index in the config.
        const TeamId id{static_cast<std::uint32_t>(i)};
        // Teams without a spawn point have no entry in the map.
        if (team.spawn_point) layout.spawn_points.emplace(id, *team.spawn_point);
        auto colour = world::Colour::try_from(team.colour);
        if (!colour) {
            return invalid_teams(fmt::format("invalid colour for team \"{}\": {}", team.name.view(), colour.error()));
        }
        world.teams.push_back(world::Team{team.name, *colour});
        std::optional<Rect> base;
        if (team.base) {
            layout.any_base = true;
            base = rect_between(team.base->p0, team.base->p1);
            // A base is drawn only when it has a colour, which is resolved against its team's
            // colour.
            if (team.base->colour) layout.areas.push_back(area_over(*base, team.base->colour->resolve(*colour)));
        }
        // Every team pushes an entry, empty when it has no base, so the index keeps matching the
        // team id.
        layout.bases.push_back(base);
        if (auto r = team_info.add_team(team.name.view(), team.aliases); !r) return invalid_teams(r.error());
    }
    return {};
}

std::expected<void, std::string> Server::add_portals(const rules::config::Config& config, Layout& layout) {
    if (auto r = set_up_portals(config.special_areas, layout.areas, layout.portals.portals); !r) {
        return std::unexpected("portals: " + r.error());
    }
    return {};
}

void Server::add_effect_zones(const rules::config::Config& config, Layout& layout) {
    for (const auto& zone : config.special_areas.effect_zones) {
        const Rect r = rect_between(zone.p0, zone.p1);
        const ColourAlpha colour =
            zone.colour ? *zone.colour : config.special_areas.effect_zone_default_colours.of(zone.effect);
        layout.areas.push_back(area_over(r, colour));
        world::event::EffectZone z;
        z.min = r.min;
        z.max = r.max;
        z.time = zone.time;
        // Without its own power, a zone takes the global strength for its effect from
        // `effect_power`.
        z.power = zone.power ? *zone.power : effect_power(config.events, zone.effect);
        z.effect = zone.effect;
        layout.zones.push_back(z);
    }
}

// Scoring with its drawn occupation zones; then the special areas are
// final: invisible ones are not sent, and there is a limit.
std::expected<void, std::string> Server::set_up_scoring(rules::config::Config& config, Layout& layout) {
    // This is read before `config.scoring` is moved away on the next line.
    can_join_midgame = config.scoring.can_join_midgame;
    scoring = rules::scoring::Scoring::from_config(std::move(config.scoring), world.teams, layout.areas);
    // Fully transparent areas are dropped before the count check, so they never count toward
    // `max_special_areas`.
    std::erase_if(layout.areas, [](const SpecialArea& a) { return a.colour.a() == 0; });
    if (layout.areas.size() > max_special_areas) {
        return invalid(fmt::format("too many special areas, got {}, expected at most {}", layout.areas.size(),
                                   max_special_areas));
    }
    return {};
}

// Every flag at home.
void Server::place_flags(const rules::config::Config& config) {
    for (const auto& flag : config.flags) {
        // A team id outside `world.teams` gets NO_TEAM_COLOUR.
        const world::Colour team = flag.team.value < world.teams.size() ? world.teams[flag.team.value].colour
                                                                         : rules::config::NO_TEAM_COLOUR;
        world.flags.push_back(world::Flag{world::flag::Fixed{flag.default_pos}, flag.colour.resolve(team)});
    }
}

void Server::set_up_world(const rules::config::Config& config, Layout& layout, world::event::ThreadRng& rng) {
    world.config = config.world;
    world.special_areas = std::move(layout.areas);
    // The world's generator is seeded from one draw of `rng`.
    world.rng = Rng::seed_from_u64(rng.next_u64());
}

// Fallback spawn places and the lobby's spawn centre.
std::expected<void, std::string> Server::set_up_spawn_rules(const rules::config::Config& config, Layout& layout,
                                                            world::event::ThreadRng& rng) {
    const auto& lobby_config = config.lobby;
    auto choosers =
        world::event::move_chooser::create(config.events.player_spawn_radius, config.world.size,
                                           std::move(layout.spawn_points), lobby_config.local_spawn_radius, blocks, rng);
    if (!choosers) return std::unexpected(choosers.error());
    playing_move_chooser = std::move(choosers->playing);
    lobby.move_chooser = std::move(choosers->lobby);
    return {};
}

// The world-event rules, with a generator of their own.
void Server::set_up_event_rules(const rules::config::Config& config, Layout& layout, world::event::ThreadRng& rng) {
    world::event::flags::Flags flags;
    // The flag configs keep the order of the placed flags in `world.flags`.
    for (const auto& f : config.flags) flags.flags.push_back(world::event::flags::FlagConfig{f.team, f.default_pos});
    // The bases are handed over only when some team has one; otherwise `flags.bases` keeps its
    // default.
    if (layout.any_base) {
        std::vector<std::optional<world::event::flags::Base>> list;
        for (const auto& b : layout.bases) {
            list.push_back(b ? std::optional{world::event::flags::Base{b->min, b->max}} : std::nullopt);
        }
        flags.bases = std::move(list);
    }
    events = world::event::EventChooser(config.events, std::move(layout.portals),
                                        std::move(layout.zones), std::move(flags), rng.next_u64());
}

// A lobby shows its countdown, paused until it runs.
void Server::set_up_timers(const rules::config::Config& config) {
    config_timer = config.timer;
    // A positive lobby time replaces the shown timer with a paused countdown from that time.
    // `config_timer` still keeps the configured timer.
    if (config.lobby.time > 0.0) {
        Timer t;
        t.now = config.lobby.time;
        t.limit = 0.0;
        t.counting = wire::timer::Counting::Down;
        t.paused = true;
        t.format = wire::timer::Format::Hmmss;
        t.precision = wire::timer::Precision::Centi;
        timer = t;
    } else {
        timer = config.timer;
    }
}

void Server::set_up_lobby(const rules::config::Config& config) {
    const auto& lobby_config = config.lobby;
    lobby.countdown = lobby_config.time;
    lobby.time = lobby_config.time;
    lobby.min_players = lobby_config.min_players;
    lobby.ready_threshold = lobby_config.ready_threshold;
    lobby.reset_if_no_players = lobby_config.reset_if_no_players;
}

void Server::set_up_limits(rules::config::Config& config, bool sanity_checks) {
    // The client limit is overridden only when the config sets one.
    if (config.max_clients) max_clients = static_cast<std::size_t>(config.max_clients->get());
    instructions = std::move(config.instructions);
    // With sanity checks off, the timer is infinite.
    sanity_check_timer = sanity_checks ? sanity_check_period : std::numeric_limits<float>::infinity();
    step_timer = 0.0f;
    timer_changed = true;
}

const world::event::move_chooser::MoveChooser& Server::move_chooser() const {
    // The lobby has its own chooser, so spawns follow the current phase.
    if (in_lobby()) return lobby.move_chooser;
    return playing_move_chooser;
}

std::vector<world::event::WorldEvent> Server::reset() { return reset(world::event::thread_rng()); }

std::vector<world::event::WorldEvent> Server::reset(world::event::ThreadRng& rng) {
    using world::event::EventChooser;
    const auto& chooser = move_chooser();
    std::vector<world::event::WorldEvent> list;
    // Items are cleared before any player is revived.
    EventChooser::apply_and_push(world, list, world::event::ClearItems{});
    std::vector<std::pair<PlayerId, std::optional<TeamId>>> players;
    // Ids and teams are copied first, so the loop below does not walk `world.players` while events
    // change the world.
    for (const auto& [id, p] : world.players) players.emplace_back(id, p.team);
    for (const auto& [id, team] : players) {
        EventChooser::apply_and_push(world, list, world::event::RevivePlayer{id});
        std::vector<world::event::WorldEvent> placement;
        // Each player's placement events are applied before the next player is placed, so later
        // placements see where earlier players went.
        events.reset_player(id, team, world, blocks, chooser, placement, rng);
        for (auto& e : placement) EventChooser::apply_and_push(world, list, std::move(e));
    }
    // The chooser's own reset runs last, after every player has been placed.
    events.reset(world, list);
    return list;
}

}  // namespace skarvelons::rules
