// One world step on the server: the clients' inputs, the world step with the
// server's rules around its core (the events chosen before and after it, the
// scoring of what happened, the end-of-step rules), and an update message for
// every client.

#include <iterator>
#include <utility>

#include "log/log.hpp"
#include "utils/debug/debug.hpp"

#include "rules/scoring/step_events.hpp"
#include "rules/server.hpp"
#include "world/event/apply.hpp"
#include "world/time_step.hpp"
#include "world/update.hpp"

namespace skarvelons::rules {

namespace {
constexpr std::string_view LOG_TARGET = "skarvelons::world::update";
}  // namespace

using world::changes::ServerChanges;
using world::event::WorldEvent;

// The server's side of the world step (see world::step): it chooses the
// events before and after the core, scores what the core did and runs the
// end-of-step rules. The events it applies are kept for the step's update.
struct Server::StepRules {
    Server& server;
    std::vector<wire::message::Message>& broadcast;
    std::vector<WorldEvent>& pending_events;
    const Joined& joined;
    const world::InputMap& inputs;
    bool first_step;
    std::vector<WorldEvent> pre{};   // applied before the core, in order
    std::vector<WorldEvent> post{};  // applied after it, in order

    void pre_events(world::World& world, ServerChanges& changes) {
        server.events.place_items(world, server.blocks, pre);
        add_joins_and_pending(world, changes);
    }

    void after_core(const world::World& world, const ServerChanges& changes) {
        warn_of_missing_players(world, changes);
        score(world, changes);
    }

    void post_events(world::World& world, ServerChanges& changes) {
        PostStep step = server.get_post_events(broadcast, changes);
        post = std::move(step.events);
        change_who_plays(world, step.spectating, changes);
    }

private:
    // The first step's joins and the tick's pending events, after the items.
    void add_joins_and_pending(world::World& world, ServerChanges& changes) {
        const auto& chooser = server.move_chooser();
        std::vector<WorldEvent> list;
        if (first_step) {
            for (const auto& [id, state] : joined) {
                const auto add = [&](const auto& s) {
                    list.push_back(world::event::NewPlayer{id, s.style, s.team});
                    server.events.reset_player(id, s.team, world, server.blocks, chooser, list);
                };
                if (const auto* s = std::get_if<join_state::NewPlaying>(&state)) add(*s);
                if (const auto* s = std::get_if<join_state::StartsPlaying>(&state)) add(*s);
            }
        }
        std::move(pending_events.begin(), pending_events.end(), std::back_inserter(list));
        pending_events.clear();
        world::apply_events(world, list, changes);
        std::move(list.begin(), list.end(), std::back_inserter(pre));
    }

    void warn_of_missing_players(const world::World& world, const ServerChanges& changes) const {
        if (changes.missing_players.empty()) return;
        std::vector<PlayerId> input_ids;
        for (const auto& [id, _] : inputs) input_ids.push_back(id);
        std::vector<PlayerId> present;
        for (const auto& [id, _] : world.players) present.push_back(id);
        log::warn(LOG_TARGET, "players in update (ids {}) don't match players the world (ids {})",
                  utils::debug::to_string(input_ids), utils::debug::to_string(present));
    }

    void score(const world::World& world, const ServerChanges& changes) {
        rules::scoring::Scoring& scoring = server.scoring;
        scoring.event(rules::scoring::event::Time{world::DT});
        for (const auto& e : rules::scoring::death_events(changes, world)) scoring.event(e);
        // Without zones an occupation scores 0, and adding 0 only clamps a
        // score that the time event has just clamped: nothing to do.
        if (scoring.has_zones()) {
            for (const auto& [id, ship] : world.players) {
                scoring.event(rules::scoring::event::Occupation{ship.team, id, ship.pos, world::DT});
            }
        }
    }

    // Who starts or stops playing, as the end-of-step rules decided.
    void change_who_plays(world::World& world, const std::map<PlayerId, std::optional<SpectatingMode>>& spectating,
                          ServerChanges& changes) {
        std::vector<WorldEvent> queued;
        for (const auto& [id, mode] : spectating) {
            auto it = server.clients.find(id);
            if (it == server.clients.end()) continue;
            Client& client = it->second;
            const bool before = client.playing();
            const bool after = !mode.has_value();
            if (before && !after) {
                queued.push_back(world::event::RemovePlayer{id});
            } else if (!before && after) {
                queued.push_back(world::event::NewPlayer{id, client.style, client.team});
                // The rules may just have ended or started the lobby.
                server.events.reset_player(id, client.team, world, server.blocks, server.move_chooser(), queued);
            }
            client.spectating = mode;
        }
        world::apply_events(world, queued, changes);
        std::move(queued.begin(), queued.end(), std::back_inserter(post));
    }
};

void Server::update_world(std::vector<wire::message::Message>& broadcast, std::vector<WorldEvent>& pending_events,
                          const Joined& joined, bool first_step) {
    world::InputMap inputs = take_inputs(joined);
    ServerChanges changes;
    StepRules rules{*this, broadcast, pending_events, joined, inputs, first_step};
    world::step(world, blocks, inputs, step_scratch, changes, rules);
    send_update(world::WorldUpdate{std::move(rules.pre), std::move(inputs), std::move(rules.post)}, broadcast.size());
}

// One input per client; only players' enter the step. No client is added or
// removed before the step's update goes out (send_update).
world::InputMap Server::take_inputs(const Joined& joined) {
    world::InputMap inputs;
    inputs.reserve(clients.size());
    update_acks.clear();
    for (auto& [id, client] : clients) {
        auto [step, number] = client.update_queue.take();
        if (client.playing()) inputs.emplace(id, step);
        update_acks.push_back(UpdateAck{&client, number, false});
    }
    // Clients that connected in this tick get the whole world instead.
    if (!joined.empty()) {
        auto ack = update_acks.begin();
        for (const auto& [id, _] : clients) {
            auto join = joined.find(id);
            ack->skip = join != joined.end() && connected_now(join->second);
            ++ack;
        }
    }
    return inputs;
}

// One update per client, except those that get the whole world.
void Server::send_update(const world::WorldUpdate& update, std::size_t broadcast_len) {
    for (const UpdateAck& ack : update_acks) {
        if (ack.skip) continue;
        ack.client->push_update(broadcast_len, update, ack.acked_steps);
        ack.client->reading.acknowledged(ack.acked_steps, steps_run);
    }
}

}  // namespace skarvelons::rules
