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

std::vector<world::event::WorldEvent> Server::receive_client_messages(std::vector<wire::message::Message>& broadcast,
                                                                      Joined& joined, float step_time) {
    using namespace wire::message;
    const bool can_play_now = in_lobby() || can_join_midgame;
    ChangeMap changes;
    TeamChangeMap team_changes;
    std::vector<std::pair<TeamId, Message>> team_chat;

    for (auto& [id, client] : clients) {
        if (client.leaving || !client.stream) continue;
        client.chat_tokens = std::min(client.chat_tokens + CHAT_REFILL_PER_SECOND * step_time, CHAT_TOKENS_CAP);
        // Everything the client sent since the last tick, taken at once.
        std::vector<Message>& received = received_messages;
        received.clear();
        const auto ended = client.stream->receive_all(received);
        bool violated = false;
        for (Message& m : received) {
            if (is_from_server(m)) {
                log::warn(LOG_TARGET, "player (id = {}) violated the protocol, sending an invalid message", id.value);
                client.leaving = true;
                violated = true;
                break;
            }
            if (auto* pair = std::get_if<InputPair>(&m)) {
                client.update_queue.push_stream(pair->update, pair->count);
            } else if (auto* bulk = std::get_if<BulkUpdate>(&m)) {
                client.update_queue.push_datagram(bulk->runs, bulk->first_step);
            } else if (auto* text = std::get_if<ClientTextInput>(&m)) {
                if (auto* chat = std::get_if<wire::message::text_input::Chat>(text)) {
                    if (client.chat_tokens < 1.0f) {
                        client.push(broadcast.size(), commands::rate_limit_notice());
                        continue;
                    }
                    ChatKind dest = chat->kind == ChatKind::Global || !client.team ? ChatKind::Global : ChatKind::Team;
                    log::info(LOG_TARGET, "player (id = {}) sent chat message (requested {}, destination {}): {}",
                              id.value, kind_word(chat->kind), kind_word(dest), chat->text.view());
                    Message line = text_message(wire::message::text_output::Chat{dest, client.style, chat->text});
                    if (dest == ChatKind::Global) {
                        broadcast.push_back(std::move(line));
                    } else {
                        team_chat.emplace_back(*client.team, std::move(line));
                    }
                    client.chat_tokens -= 1.0f;
                } else if (auto* command = std::get_if<wire::message::text_input::Command>(text)) {
                    commands::CommandContext ctx{*this,  id,      client,       broadcast.size(),
                                                 joined, changes, team_changes, can_play_now};
                    commands::run_line(ctx, command->text.view());
                }
                // Extensions carry nothing yet.
            }
        }
        if (!ended && !violated) {
            client.leaving = true;
            if (ended.error().kind() == wire::MsError::Kind::Other) {
                log::warn(LOG_TARGET, "player (id = {}) disconnected with an error: {}", id.value,
                          ended.error().to_string());
            }
        }
    }
    received_messages.clear();

    for (auto& [team, line] : team_chat) {
        for (auto& [id, client] : clients) {
            if (client.team == team) client.push(broadcast.size(), line);
        }
    }

    std::vector<world::event::WorldEvent> events;
    for (auto& [id, change] : changes) {
        if (change.name) {
            log::info(LOG_TARGET, "player (id = {}) changed name to \"{}\"", id.value, change.name->view());
            events.push_back(world::event::PlayerName{id, *change.name});
        }
        if (change.colour) events.push_back(world::event::PlayerColour{id, *change.colour});
    }
    for (auto& [id, team] : team_changes) events.push_back(world::event::PlayerTeam{id, team});
    return events;
}

}  // namespace skarvelons::rules
