// One tick of a game server: admissions (admit_connections.cpp), reading,
// removals, world steps, score changes and the fan-out of the tick's messages.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "log/log.hpp"
#include "rules/server.hpp"
#include "world/update.hpp"

namespace skarvelons::rules {

namespace {

constexpr std::string_view TARGET = "skarvelons::net::server::update";

using wire::message::Message;
using wire::message::MiscMessage;
using wire::message::WorldMessage;

std::size_t spectator_count(const std::map<PlayerId, Client>& clients) {
    return static_cast<std::size_t>(
        std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c.second.playing(); }));
}

Message notice(std::string_view text) {
    return MiscMessage{wire::message::misc_message::TextOutput{
        wire::message::text_output::Notice{wire::message::Text::new_truncate(std::string(text))}}};
}

// Sends the client its pending messages interleaved with the broadcast list,
// then flushes. The first failure ends the client's share of the tick.
// `pending` is left with moved-from messages, for the caller to clear.
std::expected<void, wire::MsError> fan_out(wire::MessageStream& stream, std::vector<PendingMessage>& pending,
                                     const std::vector<wire::SharedMessage>& broadcast) {
    std::size_t next = 0;
    for (std::size_t k = 0; k < broadcast.size(); ++k) {
        for (; next < pending.size() && pending[next].index <= k; ++next) {
            if (auto r = stream.send(std::move(pending[next].message)); !r) return r;
        }
        if (auto r = stream.send_shared(broadcast[k]); !r) return r;
    }
    for (; next < pending.size(); ++next) {
        if (auto r = stream.send(std::move(pending[next].message)); !r) return r;
    }
    return stream.flush();
}

// A client's list keeps its room from tick to tick (a few updates each), but
// not the room of a burst.
constexpr std::size_t kept_pending_room = 64;

void clear_pending(std::vector<PendingMessage>& pending) {
    if (pending.capacity() > kept_pending_room) {
        std::vector<PendingMessage>().swap(pending);
    } else {
        pending.clear();
    }
}

}  // namespace

bool Server::update(float dt, std::vector<AdminText> admin) {
    std::vector<Message> messages;
    messages.reserve(admin.size());
    for (auto& text : admin) {
        messages.emplace_back(MiscMessage{wire::message::misc_message::TextOutput{wire::message::text_output::Admin{std::move(text)}}});
    }
    return update_with(dt, std::move(messages));
}

bool Server::update_with(float dt, std::vector<Message> messages) {
    const std::uint32_t steps = count_due_steps(dt, messages);
    if (steps == 0) return false;
    const float step_time = static_cast<float>(steps) * world::DT;

    std::vector<Message> broadcast = std::exchange(held_broadcast, {});
    std::move(messages.begin(), messages.end(), std::back_inserter(broadcast));
    messages.clear();

    const std::size_t spectators_before = spectator_count(clients);
    Joined joined;
    if (admit_connections(joined)) return true;
    std::vector<world::event::WorldEvent> pending_events = receive_client_messages(broadcast, joined, step_time);
    watch_readers();
    remove_leaving_clients();
    trim_input_queues(step_time);
    run_world_steps(steps, broadcast, pending_events, joined);
    queue_client_messages(broadcast.size(), joined, spectators_before);
    queue_sanity_check(broadcast, step_time);
    queue_timer(broadcast);
    send_to_clients(broadcast);
    return false;
}

std::uint32_t Server::count_due_steps(float dt, std::vector<Message>& messages) {
    step_timer -= dt;
    const float due = std::floor(1.0f - step_timer / step_period);
    if (!(due > 0.0f)) {
        // No step: what is meant for everybody waits for the next tick.
        std::move(messages.begin(), messages.end(), std::back_inserter(held_broadcast));
        return 0;
    }
    if (due > static_cast<float>(max_catch_up_steps)) {
        step_timer = step_period;
        log::warn(TARGET, "world steps skipped, due = {}, run = {}", static_cast<double>(due), max_catch_up_steps);
        return max_catch_up_steps;
    }
    step_timer += due * step_period;
    return static_cast<std::uint32_t>(due);
}

void Server::watch_readers() {
    for (auto& [id, client] : clients) {
        if (client.leaving || !client.stream) continue;
        // Only a player's client sends what it has seen, and only over the
        // network does it read at its own pace.
        const bool watched = client.playing() && client.stream->is_networked();
        if (watched != client.reading.watching()) {
            if (watched) {
                client.reading.start(steps_run);
            } else {
                client.reading.stop();
            }
            client.stream->set_reading_watched(watched);
        }
        const ReadingWatch::Lapse lapse = client.reading.lapse(steps_run, READING_LIMIT_STEPS);
        if (lapse == ReadingWatch::Lapse::None) continue;
        // Said as measured: silence is no input, an acknowledgement left
        // unseen a lag, whatever the client read.
        using Cause = wire::Removal::Cause;
        const wire::Removal why{lapse == ReadingWatch::Lapse::NoInput ? Cause::NoInput : Cause::FellBehind,
                                READING_LIMIT};
        log::warn(TARGET, "player (id = {}) {}", id.value, wire::message_stream::removal_reason(why));
        client.leaving = true;
        client.stream->mark_removed(why);
    }
}

void Server::remove_leaving_clients() {
    for (auto it = clients.begin(); it != clients.end();) {
        if (it->second.leaving) {
            log::info(TARGET, "player (id = {}) left", it->first.value);
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::trim_input_queues(float step_time) {
    for (auto& [_, client] : clients) client.update_queue.trim(step_time);
}

// The events read from the clients go into the first step only.
void Server::run_world_steps(std::uint32_t steps, std::vector<Message>& broadcast,
                             std::vector<world::event::WorldEvent>& pending_events, const Joined& joined) {
    std::vector<world::event::WorldEvent> no_events;
    for (std::uint32_t i = 0; i < steps; ++i) {
        ++steps_run;
        update_world(broadcast, i == 0 ? pending_events : no_events, joined, i == 0);
        if (timer) timer->step();
    }
}

void Server::queue_client_messages(std::size_t broadcast_len, const Joined& joined, std::size_t spectators_before) {
    const std::size_t spectators_after = spectator_count(clients);
    std::optional<Message> score_message;
    if (auto changes = scoring.take_changes()) {
        score_message = Message{WorldMessage{wire::message::world_message::DScores{std::move(*changes)}}};
    }
    const std::size_t b = broadcast_len;
    for (auto& [id, client] : clients) {
        auto join = joined.find(id);
        const bool connected = join != joined.end() && connected_now(join->second);
        if (connected) {
            wire::message::world_message::InitWorld init;
            init.id = id;
            init.world = world.clone();
            init.block_size = utils::NonZeroU32::must(compressed_blocks.block_size);
            init.width = compressed_blocks.width;
            init.height = compressed_blocks.height;
            init.runs = compressed_blocks.runs;
            std::vector<PendingMessage> welcome;
            welcome.push_back(PendingMessage{0, WorldMessage{std::move(init)}});
            welcome.push_back(PendingMessage{0, WorldMessage{wire::message::world_message::Timer{timer}}});
            welcome.push_back(
                PendingMessage{0, WorldMessage{wire::message::world_message::Scores{scoring.scores_for_client()}}});
            client.pending.insert(client.pending.begin(), std::make_move_iterator(welcome.begin()),
                                  std::make_move_iterator(welcome.end()));
            if (instructions) client.push(b, notice(instructions->view()));
        } else if (score_message) {
            client.push(b, *score_message);
        }
        if (spectators_after != spectators_before || connected) {
            client.push(b, MiscMessage{wire::message::misc_message::SpectatorCount{spectators_after}});
        }
    }
}

void Server::queue_sanity_check(std::vector<Message>& broadcast, float step_time) {
    sanity_check_timer -= step_time;
    if (sanity_check_timer <= 0.0f) {
        sanity_check_timer += sanity_check_period;
        broadcast.emplace_back(WorldMessage{wire::message::world_message::SanityCheck{world.clone()}});
    }
}

void Server::queue_timer(std::vector<Message>& broadcast) {
    if (timer_changed) {
        broadcast.emplace_back(WorldMessage{wire::message::world_message::Timer{timer}});
        timer_changed = false;
    }
}

// Each client gets its own list interleaved with the broadcast; a failed
// send marks the client as leaving.
void Server::send_to_clients(const std::vector<Message>& broadcast) {
    // Every client's flush of the tick reaches the transport at once.
    wire::message_stream::FlushBatch batch;
    const std::vector<wire::SharedMessage> shared(broadcast.begin(), broadcast.end());
    for (auto& [id, client] : clients) {
        if (!client.leaving && client.stream) {
            if (auto r = fan_out(*client.stream, client.pending, shared); !r) {
                client.leaving = true;
                if (const auto why = client.stream->removal()) {
                    // The stream removed it (held back too long): said as the game says its own.
                    log::warn(TARGET, "player (id = {}) {}", id.value, wire::message_stream::removal_reason(*why));
                } else if (r.error().kind() == wire::MsError::Kind::Other) {
                    log::warn(TARGET, "player (id = {}) disconnected with an error: {}", id.value,
                              r.error().to_string());
                }
            }
        }
        clear_pending(client.pending);
    }
}

void Server::close_clients() {
    std::map<PlayerId, Client> taken = std::exchange(clients, {});
    for (auto& [_, client] : taken) wire::message_stream::close(std::move(client.stream));
}

}  // namespace skarvelons::rules
