// Reading what every client sent since the previous tick: inputs into its
// queue, chat lines through the rate limit, command lines to the commands.

#include <utility>
#include <variant>

#include "log/log.hpp"
#include "rules/commands.hpp"
#include "rules/server.hpp"

namespace skarvelons::rules {

namespace {

constexpr std::string_view LOG_TARGET = "skarvelons::net::server::update";
constexpr float CHAT_REFILL_PER_SECOND = 2.0f;
constexpr float CHAT_TOKENS_CAP = 10.0f;

std::string_view kind_word(wire::message::ChatKind k) { return k == wire::message::ChatKind::Team ? "team" : "global"; }

wire::message::Message text_message(wire::message::ServerTextOutput output) {
    return wire::message::MiscMessage{wire::message::misc_message::TextOutput{std::move(output)}};
}

}  // namespace

namespace commands {
wire::message::Message rate_limit_notice() {
    return text_message(wire::message::text_output::Notice{wire::message::Text::new_truncate(std::string(commands::RATE_LIMIT_TEXT))});
}
}  // namespace commands

// What reading the clients of one tick gathers for after the last client.
struct Server::TickReading {
    std::vector<wire::message::Message>& broadcast;
    Joined& joined;
    bool can_play_now;  // in the lobby, or joining mid-game allowed
    ChangeMap changes{};
    TeamChangeMap team_changes{};
    std::vector<std::pair<TeamId, wire::message::Message>> team_chat{};  // in the order read
};

std::vector<world::event::WorldEvent> Server::receive_client_messages(std::vector<wire::message::Message>& broadcast,
                                                                      Joined& joined, float step_time) {
    TickReading tick{broadcast, joined, in_lobby() || can_join_midgame};
    for (auto& [id, client] : clients) {
        if (client.leaving || !client.stream) continue;
        client.chat_tokens = std::min(client.chat_tokens + CHAT_REFILL_PER_SECOND * step_time, CHAT_TOKENS_CAP);
        read_client(id, client, tick);
    }
    received_messages.clear();
    deliver_team_chat(tick);
    return change_events(tick);
}

// Everything the client sent since the last tick, taken at once. The first
// error or forbidden message marks it as leaving and ends its reading.
void Server::read_client(PlayerId id, Client& client, TickReading& tick) {
    using namespace wire::message;
    std::vector<Message>& received = received_messages;
    received.clear();
    const auto ended = client.stream->receive_all(received);
    for (Message& m : received) {
        if (is_from_server(m)) {
            log::warn(LOG_TARGET, "player (id = {}) violated the protocol, sending an invalid message", id.value);
            client.leaving = true;
            return;
        }
        if (auto* pair = std::get_if<InputPair>(&m)) {
            client.update_queue.push_stream(pair->update, pair->count);
            client.reading.heard(steps_run);
        } else if (auto* bulk = std::get_if<BulkUpdate>(&m)) {
            client.update_queue.push_datagram(bulk->runs, bulk->first_step);
            // Its first step is the oldest the client has not seen acknowledged.
            client.reading.seen(bulk->first_step > 0 ? bulk->first_step - 1 : 0, steps_run);
        } else if (auto* text = std::get_if<ClientTextInput>(&m)) {
            if (auto* chat = std::get_if<text_input::Chat>(text)) {
                relay_chat(id, client, *chat, tick);
            } else if (auto* command = std::get_if<text_input::Command>(text)) {
                commands::CommandContext ctx{*this,        id,           client,           tick.broadcast.size(),
                                             tick.joined, tick.changes, tick.team_changes, tick.can_play_now};
                commands::run_line(ctx, command->text.view());
            }
            // Extensions carry nothing yet.
        }
    }
    if (!ended) {
        client.leaving = true;
        if (ended.error().kind() == wire::MsError::Kind::Other) {
            log::warn(LOG_TARGET, "player (id = {}) disconnected with an error: {}", id.value,
                      ended.error().to_string());
        }
    }
}

// A chat line through the sender's allowance: to everybody, or kept for its
// team until every client is read.
void Server::relay_chat(PlayerId id, Client& client, const wire::message::text_input::Chat& chat, TickReading& tick) {
    using wire::message::ChatKind;
    if (client.chat_tokens < 1.0f) {
        client.push(tick.broadcast.size(), commands::rate_limit_notice());
        return;
    }
    const ChatKind dest = chat.kind == ChatKind::Global || !client.team ? ChatKind::Global : ChatKind::Team;
    log::info(LOG_TARGET, "player (id = {}) sent chat message (requested {}, destination {}): {}", id.value,
              kind_word(chat.kind), kind_word(dest), chat.text.view());
    wire::message::Message line = text_message(wire::message::text_output::Chat{dest, client.style, chat.text});
    if (dest == ChatKind::Global) {
        tick.broadcast.push_back(std::move(line));
    } else {
        tick.team_chat.emplace_back(*client.team, std::move(line));
    }
    client.chat_tokens -= 1.0f;
}

// Team lines reach their team (spectators and the sender included) after
// every global line of the tick.
void Server::deliver_team_chat(const TickReading& tick) {
    for (const auto& [team, line] : tick.team_chat) {
        for (auto& [id, client] : clients) {
            if (client.team == team) client.push(tick.broadcast.size(), line);
        }
    }
}

// The name, colour and team changes of the tick's commands as world events.
std::vector<world::event::WorldEvent> Server::change_events(const TickReading& tick) {
    std::vector<world::event::WorldEvent> events;
    for (const auto& [id, change] : tick.changes) {
        if (change.name) {
            log::info(LOG_TARGET, "player (id = {}) changed name to \"{}\"", id.value, change.name->view());
            events.push_back(world::event::PlayerName{id, *change.name});
        }
        if (change.colour) events.push_back(world::event::PlayerColour{id, *change.colour});
    }
    for (const auto& [id, team] : tick.team_changes) events.push_back(world::event::PlayerTeam{id, team});
    return events;
}

}  // namespace skarvelons::rules
