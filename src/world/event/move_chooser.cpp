/*
 * Chooses where a ship is placed. Random places come from a uniform pair mapped onto the square of
 * half-sides extent and are kept only if free of blocks. The playing chooser prefers a team spawn
 * point, then up to 256 draws, then a fallback place. The lobby chooser draws around its centre.
 * create fills the fallback list and the lobby centre, both of which generate relies on, so it
 * must run first.
 */
#include "world/event/move_chooser.hpp"

#include <cmath>

#include "world/player/collision.hpp"
#include "world/player/player.hpp"

namespace skarvelons::world::event::move_chooser {

namespace {
constexpr std::size_t FALLBACK_COUNT = 256;
constexpr std::size_t FALLBACK_DRAWS = 262144;
constexpr std::size_t SPAWN_DRAWS = 256;
constexpr std::size_t LOBBY_DRAWS = 20;

bool within(Vec2 p, Vec2 limit) { return std::fabs(p.x) <= limit.x && std::fabs(p.y) <= limit.y; }
}  // namespace

std::optional<Vec2> draw_spawn_place(Vec2 extent, const blocks::Blocks& blocks, ThreadRng& rng) {
    const Vec2 uv = uniform_pair(rng);
    // Each coordinate lies in [-extent, extent): uv.x 0.75 with extent.x 32 gives 16.
    const Vec2 p{2.0f * extent.x * (uv.x - 0.5f), 2.0f * extent.y * (uv.y - 0.5f)};
    // A NaN extent makes p NaN, and fabs(NaN) <= limit is false, so such a draw is rejected.
    if (player::collision::colliding(blocks, p) || !within(p, extent)) return std::nullopt;
    return p;
}

Vec2 spawn_extent(float player_spawn_radius, Vec2 world_size) {
    auto axis = [&](float size) {
        const float room = size / 2.0f - player::RADIUS;
        // Without this check a NaN room would be returned, because the comparison below fails on
        // NaN and falls through to room.
        if (std::isnan(room)) return player_spawn_radius;
        if (std::isnan(player_spawn_radius)) return room;
        return player_spawn_radius < room ? player_spawn_radius : room;
    };
    return {axis(world_size.x), axis(world_size.y)};
}

Placement PlayingMoveChooser::generate(bool teleported, std::optional<team::TeamId> team,
                                       const blocks::Blocks& blocks, ThreadRng& rng) const {
    // Only a non-teleported ship of a team with a spawn point gets it, marked fixed.
    if (!teleported && team.has_value()) {
        auto it = spawn_points.find(*team);
        if (it != spawn_points.end()) return {it->second, true};
    }
    for (std::size_t i = 0; i < SPAWN_DRAWS; ++i) {
        if (auto p = draw_spawn_place(extent, blocks, rng)) return {*p, false};
    }
    // The list is empty only when create did not fill it; the origin is then used.
    if (fallback.empty()) return {{0.0f, 0.0f}, false};
    return {fallback[rng.next_u64() % fallback.size()], false};
}

Placement LobbyMoveChooser::generate(bool, std::optional<team::TeamId>, const blocks::Blocks& blocks,
                                     ThreadRng& rng) const {
    for (std::size_t i = 0; i < LOBBY_DRAWS; ++i) {
        const Vec2 uv = uniform_pair(rng);
        // The lobby square has half-side radius around the centre and must also lie within the
        // spawn extent.
        const Vec2 p{centre.x + 2.0f * radius * (uv.x - 0.5f), centre.y + 2.0f * radius * (uv.y - 0.5f)};
        if (!player::collision::colliding(blocks, p) && within(p, limit)) return {p, false};
    }
    // The centre was drawn as a free place at creation, so it serves as the last resort.
    return {centre, false};
}

std::expected<MoveChoosers, std::string> create(float player_spawn_radius, Vec2 world_size,
                                                std::map<team::TeamId, Vec2> spawn_points, float local_spawn_radius,
                                                const blocks::Blocks& blocks, ThreadRng& rng) {
    MoveChoosers out;
    const Vec2 extent = spawn_extent(player_spawn_radius, world_size);
    out.playing.extent = extent;
    out.playing.spawn_points = std::move(spawn_points);
    // draws counts every attempt, failed or not; places may repeat.
    for (std::size_t draws = 0; out.playing.fallback.size() < FALLBACK_COUNT; ++draws) {
        if (draws == FALLBACK_DRAWS) return std::unexpected(std::string(FALLBACK_TOO_LONG));
        if (auto p = draw_spawn_place(extent, blocks, rng)) out.playing.fallback.push_back(*p);
    }
    std::optional<Vec2> centre;
    // This continues on the same generator after the fallback search, so a fixed generator gives a
    // fixed centre.
    for (std::size_t i = 0; i < SPAWN_DRAWS && !centre; ++i) centre = draw_spawn_place(extent, blocks, rng);
    if (!centre) return std::unexpected(std::string(FALLBACK_TOO_LONG));
    out.lobby = LobbyMoveChooser{};
    out.lobby.limit = extent;
    out.lobby.centre = *centre;
    out.lobby.radius = local_spawn_radius;
    return out;
}

}  // namespace skarvelons::world::event::move_chooser
