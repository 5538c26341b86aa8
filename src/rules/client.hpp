#pragma once
// What a game server keeps for each admitted connection, and the lists that
// the steps of one tick share.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "wire/message/message.hpp"
#include "wire/message_stream/message_stream.hpp"

#include "rules/player_update_queue.hpp"
#include "rules/reading_watch.hpp"
#include "world/colour.hpp"
#include "world/player/id.hpp"
#include "world/player/style.hpp"
#include "world/player/update.hpp"
#include "world/team.hpp"

namespace skarvelons::rules {

using world::player::id::PlayerId;
using world::player::style::PlayerStyle;
using world::team::TeamId;

// A client's input steps; a new client starts from the neutral step (no
// thrust, direction 0).
class PlayerUpdateQueue : public BasicPlayerUpdateQueue<world::player::PlayerUpdate> {
public:
    PlayerUpdateQueue();
};

enum class SpectatingMode : std::uint8_t {
    Manual = 0,     // asked to spectate; stays a spectator across games
    Automatic = 1,  // spectates until the running game ends
};

// "None", "Some(Manual)" or "Some(Automatic)", as log lines write it.
std::string_view spectating_text(std::optional<SpectatingMode> mode);

inline constexpr float initial_chat_tokens = 10.0f;

// A message for one client, with the number of broadcast messages of the tick
// that must reach the client before it.
struct PendingMessage {
    std::size_t index = 0;
    wire::message::Message message;
};

struct Client {
    // Emptied by every fan-out.
    std::vector<PendingMessage> pending;
    PlayerUpdateQueue update_queue;
    std::optional<TeamId> team;  // none when the world has no teams
    PlayerStyle style;
    wire::BoxedMessageStream stream;  // never used once `leaving` is set
    float chat_tokens = initial_chat_tokens;
    bool leaving = false;  // removed at the next removal pass
    std::optional<SpectatingMode> spectating;  // none: plays
    // The block the cap on clients per address counts this client in.
    std::optional<std::string> address_block;
    // Whether a playing client over the network still reads its updates.
    ReadingWatch reading;

    bool playing() const { return !spectating.has_value(); }

    // Queues a message for this client alone, after the `broadcast_len`
    // broadcast messages the tick holds now.
    void push(std::size_t broadcast_len, wire::message::Message message) {
        pending.push_back(PendingMessage{broadcast_len, std::move(message)});
    }
    // The same for one step's update, built in its place.
    void push_update(std::size_t broadcast_len, const world::WorldUpdate& update, std::uint64_t acked_steps) {
        pending.emplace_back(broadcast_len,
                             wire::message::Message(std::in_place_type<wire::message::WorldMessage>,
                                              std::in_place_type<wire::message::world_message::Update>, update, acked_steps));
    }
};

namespace join_state {
// Connected in this tick and plays.
struct NewPlaying {
    std::optional<TeamId> team;
    PlayerStyle style;
};
// A spectator that starts to play.
struct StartsPlaying {
    std::optional<TeamId> team;
    PlayerStyle style;
};
// Connected in this tick and spectates.
struct NewSpectating {};
}  // namespace join_state

using JoinState = std::variant<join_state::NewPlaying, join_state::StartsPlaying, join_state::NewSpectating>;

// Whether the client connected in this tick (it gets the whole world with its
// welcome messages instead of the tick's updates).
inline bool connected_now(const JoinState& state) {
    return !std::holds_alternative<join_state::StartsPlaying>(state);
}

// The joins of one tick.
using Joined = std::map<PlayerId, JoinState>;

// Name and colour changes asked for in one tick.
struct StyleChange {
    std::optional<world::player::style::PlayerName> name;
    std::optional<world::Colour> colour;
};
using ChangeMap = std::map<PlayerId, StyleChange>;

// Team changes asked for in one tick.
using TeamChangeMap = std::map<PlayerId, TeamId>;

}  // namespace skarvelons::rules
