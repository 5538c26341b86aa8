#pragma once
// One running game: its world, its clients, its lobby and its scoring, built
// from a world configuration by `Server::try_new`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "blocks/blocks.hpp"
#include "net/server/config/config.hpp"
#include "net/server/scoring/scoring.hpp"
#include "net/server/team_info.hpp"
#include "utils/max_len.hpp"
#include "utils/vec2.hpp"
#include "world/event/chooser.hpp"
#include "world/event/move_chooser.hpp"
#include "world/event/random.hpp"
#include "world/world.hpp"

namespace skarvelons::net::server {

using world::player::id::PlayerId;
using world::team::TeamId;
using Timer = config::timer::Timer;

// The limits beyond which no client can load a world.
inline constexpr std::uint64_t max_blocks = std::uint64_t{1} << 20;
inline constexpr std::size_t max_teams = 1024;
inline constexpr std::size_t max_special_areas = 4096;

inline constexpr float step_period = 1.0f / 240.0f;
inline constexpr float sanity_check_period = 0.25f;

// The block map in the run-length form that every joining client receives.
struct CompressedBlocks {
    std::uint32_t block_size = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> runs;
};

struct Lobby {
    double countdown = 0.0;
    std::set<PlayerId> ready;
    std::set<PlayerId> new_ready;  // votes not yet announced
    double time = 0.0;
    std::uint64_t min_players = 1;
    float ready_threshold = 1.0f;
    bool reset_if_no_players = true;
    world::event::move_chooser::LobbyMoveChooser move_chooser;
    bool enough_ready = false;

    // The server chooses between lobby and game by this one predicate.
    bool active() const { return countdown > 0.0 && !enough_ready; }
};

class Server {
public:
    // Builds a game in the lobby state from a configuration, or refuses it
    // with a one-line text. `config_path` resolves the Image operator's files.
    static std::expected<Server, std::string> try_new(config::Config config, std::filesystem::path config_path,
                                                      bool sanity_checks);
    // The same with the seeds and spawn draws taken from `rng`.
    static std::expected<Server, std::string> try_new_with(config::Config config, std::filesystem::path config_path,
                                                           bool sanity_checks, world::event::ThreadRng& rng);

    bool in_lobby() const { return lobby.active(); }

    // The spawn rule in force: the lobby's while in the lobby.
    const world::event::move_chooser::MoveChooser& move_chooser() const;

    // Puts the world back into its starting condition for a new game: items
    // cleared, every player revived and placed again, effect amounts, portal
    // marks and barred flag takers cleared, every flag home. Returns the
    // events applied, in order, for the clients. Scores, votes and timer stay.
    std::vector<world::event::WorldEvent> reset();
    std::vector<world::event::WorldEvent> reset(world::event::ThreadRng& rng);

    explicit Server(world::event::EventChooser chooser) : events(std::move(chooser)) {}

    // The connected clients, and the connection listener, come with the tick.
    world::World world;
    std::optional<utils::max_len::MaxLenString<4096>> instructions;
    world::event::EventChooser events;
    world::event::move_chooser::PlayingMoveChooser playing_move_chooser;
    scoring::Scoring scoring;
    blocks::Blocks blocks;
    CompressedBlocks compressed_blocks;
    Lobby lobby;
    TeamInfo team_info;
    std::size_t max_clients = std::numeric_limits<std::size_t>::max();
    float step_timer = 0.0f;
    float sanity_check_timer = std::numeric_limits<float>::infinity();
    bool can_join_midgame = true;
    std::optional<Timer> timer;         // the running clock shown to players
    std::optional<Timer> config_timer;  // restored when play starts
    bool timer_changed = true;
};

}  // namespace skarvelons::net::server
