#pragma once
// One running game: its world, its clients, its lobby and its scoring, built
// from a world configuration by `Server::try_new`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "blocks/blocks.hpp"
#include "rules/client.hpp"
#include "rules/config/config.hpp"
#include "rules/scoring/scoring.hpp"
#include "rules/team_info.hpp"
#include "utils/max_len.hpp"
#include "utils/vec2.hpp"
#include "wire/connection_listener/connection_listener.hpp"
#include "wire/message/message.hpp"
#include "world/changes.hpp"
#include "world/event/chooser.hpp"
#include "world/event/move_chooser.hpp"
#include "world/event/random.hpp"
#include "world/input_map.hpp"
#include "world/step_scratch.hpp"
#include "world/time_step.hpp"
#include "world/update.hpp"
#include "world/world.hpp"

namespace skarvelons::rules {

using world::player::id::PlayerId;
using world::team::TeamId;
using Timer = wire::timer::Timer;

// The limits beyond which no client can load a world.
inline constexpr std::uint64_t max_blocks = std::uint64_t{1} << 20;
inline constexpr std::size_t max_teams = 1024;
inline constexpr std::size_t max_special_areas = 4096;

inline constexpr float step_period = world::DT;
inline constexpr float sanity_check_period = 0.25f;
// The most world steps one tick runs: a process that stalled for longer
// drops the rest rather than flood its clients with a burst of updates.
inline constexpr std::uint32_t max_catch_up_steps = 240;
// How long a playing client over the network may leave the world's
// acknowledgement of its inputs unseen, or send no input, before it is
// removed (ReadingWatch), in world steps: 45 s. Longer than a
// client can stall and come back (its connection idles out after 30 s),
// short enough that a client that never reads holds its slot for less than
// a minute, whatever window its transport offers.
inline constexpr std::uint64_t READING_LIMIT_STEPS = 45 * 240;
// The same in seconds, as a removal's reason says it.
inline constexpr std::chrono::seconds READING_LIMIT{
    static_cast<std::int64_t>(READING_LIMIT_STEPS / static_cast<std::uint64_t>(world::STEPS_PER_SECOND))};
// Clients of one game from one address block, when their address is
// counted: enough for a household or a LAN party behind one address, too few
// for one host to take every slot of a game.
inline constexpr std::size_t MAX_CLIENTS_PER_ADDRESS = 4;

// An administrator's text for every client of the game.
using AdminText = utils::max_len::MaxLenString<4096>;

// What the end-of-step rules hand back to the world step: their events
// (already applied) and who starts or stops playing (none: plays).
struct PostStep {
    std::vector<world::event::WorldEvent> events;
    std::map<PlayerId, std::optional<SpectatingMode>> spectating;
};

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
    static std::expected<Server, std::string> try_new(rules::config::Config config, std::filesystem::path config_path,
                                                      bool sanity_checks);
    // The same with the seeds and spawn draws taken from `rng`.
    static std::expected<Server, std::string> try_new_with(rules::config::Config config, std::filesystem::path config_path,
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

    // ---- the tick ----

    // One tick of `dt` seconds: admits and rejects new connections, reads
    // the clients, removes those that left, runs the world steps that fell
    // due and sends every client its messages; `admin` goes to everybody.
    // True once the connection listener has closed (the game ends).
    bool update(float dt, std::vector<AdminText> admin);
    // The same with the messages for everybody already built.
    bool update_with(float dt, std::vector<wire::message::Message> messages);

    std::size_t player_count() const { return world.players.size(); }
    std::size_t client_count() const { return clients.size(); }
    // Takes the clients out in player id order and closes each stream.
    void close_clients();

    // Reads what every client sent since the previous tick: inputs into the
    // input queues, chat, commands; a client that fails or breaks the
    // protocol is marked as leaving. Returns the world events of the name,
    // colour and team changes, for the tick's first step. Messages for one
    // client go to its `pending` list with `Client::push(broadcast.size(), m)`
    // (client_messages.cpp).
    std::vector<world::event::WorldEvent> receive_client_messages(std::vector<wire::message::Message>& broadcast,
                                                                  Joined& joined, float step_time);

    // One world step of 1/240 s; `pending_events` (applied in the first
    // step only) is left empty.
    void update_world(std::vector<wire::message::Message>& broadcast, std::vector<world::event::WorldEvent>& pending_events,
                      const Joined& joined, bool first_step);

    // The end-of-step rules: the lobby's in the lobby, the game's otherwise.
    PostStep get_post_events(std::vector<wire::message::Message>& broadcast, const world::changes::ServerChanges& changes);

    // From the lobby into a game: fresh scores, conditions and timer.
    void transition_playing();
    // Back into the lobby after a game (or when the world emptied).
    void enter_lobby();
    void enter_lobby(world::event::ThreadRng& rng);

    // The connected clients and the source of new ones come first: they are
    // released before the rest.
    std::map<PlayerId, Client> clients;
    std::unique_ptr<wire::connection_listener::ConnectionListener> listener;
    world::World world;
    std::optional<utils::max_len::MaxLenString<4096>> instructions;
    world::event::EventChooser events;
    world::event::move_chooser::PlayingMoveChooser playing_move_chooser;
    rules::scoring::Scoring scoring;
    blocks::Blocks blocks;
    world::StepScratch step_scratch;  // the world step's working space, kept warm
    CompressedBlocks compressed_blocks;
    Lobby lobby;
    TeamInfo team_info;
    std::size_t max_clients = std::numeric_limits<std::size_t>::max();
    // Clients (players and spectators) from one address block that are
    // counted by it (see IncomingConnection::address_block).
    std::size_t max_clients_per_address = MAX_CLIENTS_PER_ADDRESS;
    float step_timer = 0.0f;
    // World steps run since the game started: the clock of ReadingWatch.
    std::uint64_t steps_run = 0;
    float sanity_check_timer = std::numeric_limits<float>::infinity();
    bool can_join_midgame = true;
    std::optional<Timer> timer;         // the running clock shown to players
    std::optional<Timer> config_timer;  // restored when play starts
    bool timer_changed = true;
    // Messages for everybody handed to ticks that ran no world step; they go
    // out with the next tick that does.
    std::vector<wire::message::Message> held_broadcast;

private:
    // A client's share of one step: the input steps applied so far, and
    // whether it connected in this tick (no update: it gets the world).
    struct UpdateAck {
        Client* client = nullptr;
        std::uint64_t acked_steps = 0;
        bool skip = false;
    };
    std::vector<UpdateAck> update_acks;  // the step's working list, kept warm
    std::vector<wire::message::Message> received_messages;  // one client's arrivals, kept warm

    // ---- reading the clients (client_messages.cpp), in the order they run ----
    struct TickReading;
    void read_client(PlayerId id, Client& client, TickReading& tick);
    void relay_chat(PlayerId id, Client& client, const wire::message::text_input::Chat& chat, TickReading& tick);
    void deliver_team_chat(const TickReading& tick);
    static std::vector<world::event::WorldEvent> change_events(const TickReading& tick);

    // ---- building a game (server.cpp), in the order they run ----
    // What the building phases hand on to each other before it all lands in
    // the world and the event rules.
    struct Layout;
    static std::expected<void, std::string> check_limits(const rules::config::Config& config);
    std::expected<void, std::string> build_blocks(const rules::config::Config& config,
                                                  const std::filesystem::path& config_path);
    std::expected<void, std::string> add_teams(const rules::config::Config& config, Layout& layout);
    static std::expected<void, std::string> add_portals(const rules::config::Config& config, Layout& layout);
    static void add_effect_zones(const rules::config::Config& config, Layout& layout);
    std::expected<void, std::string> set_up_scoring(rules::config::Config& config, Layout& layout);
    void place_flags(const rules::config::Config& config);
    void set_up_world(const rules::config::Config& config, Layout& layout, world::event::ThreadRng& rng);
    std::expected<void, std::string> set_up_spawn_rules(const rules::config::Config& config, Layout& layout,
                                                        world::event::ThreadRng& rng);
    void set_up_event_rules(const rules::config::Config& config, Layout& layout, world::event::ThreadRng& rng);
    void set_up_timers(const rules::config::Config& config);
    void set_up_lobby(const rules::config::Config& config);
    void set_up_limits(rules::config::Config& config, bool sanity_checks);

    // ---- one tick (update.cpp), in the order they run ----
    // How many world steps fell due in `dt` seconds; none holds `messages`
    // back for the next tick that steps.
    std::uint32_t count_due_steps(float dt, std::vector<wire::message::Message>& messages);
    // Takes new connections in or turns them away; true once the listener
    // has closed (admit_connections.cpp, with clients_from).
    bool admit_connections(Joined& joined);
    // Clients counted in the address block `block`.
    std::size_t clients_from(const std::string& block) const;
    // Watches whether the playing clients read their updates (those over
    // the network); one that stopped is marked as leaving.
    void watch_readers();
    void remove_leaving_clients();
    void trim_input_queues(float step_time);
    void run_world_steps(std::uint32_t steps, std::vector<wire::message::Message>& broadcast,
                         std::vector<world::event::WorldEvent>& pending_events, const Joined& joined);
    // The welcome of new clients, score changes and the spectator count, in
    // each client's own list.
    void queue_client_messages(std::size_t broadcast_len, const Joined& joined, std::size_t spectators_before);
    void queue_sanity_check(std::vector<wire::message::Message>& broadcast, float step_time);
    void queue_timer(std::vector<wire::message::Message>& broadcast);
    void send_to_clients(const std::vector<wire::message::Message>& broadcast);

    // ---- one world step (update_world.cpp), in the order they run ----
    world::InputMap take_inputs(const Joined& joined);
    // The server's side of world::step: the events chosen before and after
    // the core, the scoring and the end-of-step rules.
    struct StepRules;
    // One update per client, except those that get the whole world.
    void send_update(const world::WorldUpdate& update, std::size_t broadcast_len);

    // ---- the end-of-step rules (post_events.cpp) ----
    PostStep lobby_step(std::vector<wire::message::Message>& broadcast, const world::changes::ServerChanges& changes);
    PostStep playing_step(std::size_t broadcast_len, const world::changes::ServerChanges& changes);
    // The phases of `playing_step`, in the order they run.
    using Winners = std::variant<std::set<PlayerId>, std::set<TeamId>>;
    void keep_one_score_per_ship();
    void keep_team_scores();
    void eliminate_players(std::optional<double> timer_value, PostStep& result);
    std::optional<Winners> find_winners(std::optional<double> timer_value);
    void announce_winners(const Winners& winners, std::size_t broadcast_len);
    void end_game(PostStep& result);
    // Writes the lobby's countdown as the running timer (none when counted
    // out or enough are ready).
    void write_lobby_timer();
};

}  // namespace skarvelons::rules
