// One world step on the server: the clients' inputs, the shared step, the
// scoring of what happened, the end-of-step rules, and an update message for
// every client.

#include <ranges>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "log/log.hpp"

#include "rules/scoring/step_events.hpp"
#include "rules/server.hpp"
#include "world/event/apply.hpp"
#include "world/time_step.hpp"
#include "world/update.hpp"

namespace skarvelons::rules {

namespace {
constexpr std::string_view LOG_TARGET = "skarvelons::net::server::update";
}  // namespace

using world::event::EventChooser;
using world::event::WorldEvent;

void Server::update_world(std::vector<wire::message::Message>& broadcast, std::vector<WorldEvent>& pending_events,
                          const Joined& joined, bool first_step) {
    // 1. One input per client; only players' enter the step. No client is
    // added or removed before the step's updates go out (step 10).
    world::InputMap inputs;
    inputs.reserve(clients.size());
    std::vector<UpdateAck>& acks = update_acks;
    acks.clear();
    for (auto& [id, client] : clients) {
        auto [step, number] = client.update_queue.take();
        if (client.playing()) inputs.emplace(id, step);
        acks.push_back(UpdateAck{&client, number, false});
    }
    // Clients that connected in this tick get the whole world instead.
    if (!joined.empty()) {
        auto ack = acks.begin();
        for (const auto& [id, _] : clients) {
            auto join = joined.find(id);
            ack->skip = join != joined.end() && connected_now(join->second);
            ++ack;
        }
    }

    world::changes::ServerChanges changes;

    // 2.-3. Items, joins and the tick's pending events, before the core.
    std::vector<WorldEvent> pre_events;
    events.place_items(world, blocks, pre_events);
    {
        const auto& chooser = move_chooser();
        std::vector<WorldEvent> list;
        if (first_step) {
            for (const auto& [id, state] : joined) {
                const auto add = [&](const auto& s) {
                    list.push_back(world::event::NewPlayer{id, s.style, s.team});
                    events.reset_player(id, s.team, world, blocks, chooser, list);
                };
                if (const auto* s = std::get_if<join_state::NewPlaying>(&state)) add(*s);
                if (const auto* s = std::get_if<join_state::StartsPlaying>(&state)) add(*s);
            }
        }
        std::move(pending_events.begin(), pending_events.end(), std::back_inserter(list));
        pending_events.clear();
        world::apply_events(world, list, changes);
        std::move(list.begin(), list.end(), std::back_inserter(pre_events));
    }

    // 4. Ships of clients that stopped playing or left.
    world::remove_absent_players(world, inputs, changes);

    // 5.-6. The shared step.
    world::update(world, blocks, inputs, step_scratch, changes);
    if (!changes.missing_players.empty()) {
        log::warn(LOG_TARGET, "players in update (ids {}) don't match players in the world",
                  fmt::join(changes.missing_players | std::views::transform([](PlayerId id) { return id.value; }), ", "));
    }

    // 7. Scoring.
    scoring.event(rules::scoring::event::Time{world::DT});
    for (const auto& e : rules::scoring::death_events(changes, world)) scoring.event(e);
    // Without zones an occupation scores 0, and adding 0 only clamps a score
    // that the time event has just clamped: nothing to do.
    if (scoring.has_zones()) {
        for (const auto& [id, ship] : world.players) {
            scoring.event(rules::scoring::event::Occupation{ship.team, id, ship.pos, world::DT});
        }
    }

    // 8. End-of-step rules.
    PostStep post = get_post_events(broadcast, changes);

    // 9. Who starts or stops playing.
    {
        std::vector<WorldEvent> queued;
        for (const auto& [id, mode] : post.spectating) {
            auto it = clients.find(id);
            if (it == clients.end()) continue;
            Client& client = it->second;
            const bool before = client.playing();
            const bool after = !mode.has_value();
            if (before && !after) {
                queued.push_back(world::event::RemovePlayer{id});
            } else if (!before && after) {
                queued.push_back(world::event::NewPlayer{id, client.style, client.team});
                // The rules may just have ended or started the lobby.
                events.reset_player(id, client.team, world, blocks, move_chooser(), queued);
            }
            client.spectating = mode;
        }
        world::apply_events(world, queued, changes);
        std::move(queued.begin(), queued.end(), std::back_inserter(post.events));
    }

    // 10. One update per client, except those that get the whole world.
    world::WorldUpdate update{std::move(pre_events), std::move(inputs), std::move(post.events)};
    const std::size_t broadcast_len = broadcast.size();
    for (const UpdateAck& ack : acks) {
        if (!ack.skip) ack.client->push_update(broadcast_len, update, ack.acked_steps);
    }
}

}  // namespace skarvelons::rules
