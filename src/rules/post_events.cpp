// The end-of-step rules: the lobby with its ready votes and the start of a
// game, and while a game is played the score upkeep, eliminations, the win
// check and the game end.

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "rules/server.hpp"
#include "rules/win_messages.hpp"
#include "world/time_step.hpp"

namespace skarvelons::rules {

namespace {

using wire::message::Message;
using world::event::WorldEvent;

// Wraps text as a notice message. The ready lines and every winner text go out through it.
Message notice(std::string text) {
    return wire::message::MiscMessage{
        wire::message::misc_message::TextOutput{wire::message::text_output::Notice{wire::message::Text::new_truncate(std::move(text))}}};
}

// Wraps a sound cue as a world message: the start cue, and each client's winner cue.
Message sound(wire::message::GameSoundKind kind) {
    return wire::message::WorldMessage{wire::message::world_message::GameSound{kind}};
}

// ceil(players × threshold) in 32-bit floats, as a count: negative or NaN
// gives 0, too large the largest count.
std::uint64_t ready_count(std::size_t players, float threshold) {
    // With 7 players at a threshold of 0.5, the product is 3.5, which rounds up to 4.
    const float c = std::ceil(static_cast<float>(players) * threshold);
    if (!(c > 0.0f)) return 0;
    // This constant is 2^64, one past the largest uint64. Casting a float that large would be
    // undefined, so the count is clamped.
    if (c >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(c);
}

template <class Id>
std::optional<std::set<Id>> evaluate(rules::scoring::condition::Condition<Id>& cond, const std::map<Id, wire::scores::Score>& table,
                                     std::optional<double> timer) {
    return cond.satisfying(table, timer);
}

}  // namespace

// Runs once per world step. The lobby appends its notices to the broadcast directly. A game in
// play passes only the broadcast's current length, which the winner texts are pushed to each
// client with.
PostStep Server::get_post_events(std::vector<Message>& broadcast, const world::changes::ServerChanges& changes) {
    if (in_lobby()) return lobby_step(broadcast, changes);
    return playing_step(broadcast.size(), changes);
}

void Server::write_lobby_timer() {
    // No countdown is shown once enough players are ready or the time is up. Either case starts
    // the game on the lobby step that finds it.
    if (lobby.enough_ready || lobby.countdown <= 0.0) {
        timer.reset();
    } else {
        Timer t;
        t.now = lobby.countdown;
        t.limit = 0.0;
        t.counting = wire::timer::Counting::Down;
        // The timer shows as paused while the countdown sits at its full length, as it does while
        // there are too few players.
        t.paused = lobby.countdown == lobby.time;
        t.format = wire::timer::Format::Hmmss;
        t.precision = wire::timer::Precision::Centi;
        timer = t;
    }
    timer_changed = true;
}

PostStep Server::lobby_step(std::vector<Message>& broadcast, const world::changes::ServerChanges& changes) {
    const double previous = lobby.countdown;
    // The countdown is decremented before anything is checked. This step's tick counts toward the
    // start.
    lobby.countdown -= static_cast<double>(world::DT);

    lobby.ready.insert(lobby.new_ready.begin(), lobby.new_ready.end());
    // Only ships in the world count as ready.
    for (auto it = lobby.ready.begin(); it != lobby.ready.end();) {
        // A vote from a ship that has left is dropped from both sets, so it is neither counted nor
        // announced.
        if (!world.players.contains(*it)) {
            lobby.new_ready.erase(*it);
            it = lobby.ready.erase(it);
        } else {
            ++it;
        }
    }
    // With 3 ships, min_players 2 and a threshold of 0.5, ceil(1.5) is 2 and max(2, 2) is 2. Two
    // ready votes then start the game.
    const std::uint64_t needed =
        std::max<std::uint64_t>(lobby.min_players, ready_count(world.players.size(), lobby.ready_threshold));
    // The number that the first new vote of this step is announced with. With 5 ready, 2 of them
    // new, the notices read 4/needed and 5/needed.
    const std::uint64_t first = lobby.ready.size() - lobby.new_ready.size() + 1;
    // With min_players 0 and a threshold of 0, needed would be 0. The non-empty check keeps an
    // empty lobby from starting.
    lobby.enough_ready = lobby.ready.size() >= needed && !lobby.ready.empty();

    // Taking the set empties new_ready, so each vote is announced only once.
    const std::set<PlayerId> votes = std::exchange(lobby.new_ready, {});
    std::uint64_t k = 0;
    for (const PlayerId& id : votes) {
        auto client = clients.find(id);
        const std::string name = client == clients.end() ? "[unknown]" : std::string(client->second.style.name.view());
        broadcast.push_back(notice(fmt::format("{} is ready [{}/{}]", name, first + k, needed)));
        ++k;
    }

    // On the first step after the countdown was at full length, the timer is rewritten. The
    // decrement has already happened, so it now shows as running.
    if (previous == lobby.time) write_lobby_timer();

    // With too few ships, the countdown is held at full length and does not run down.
    if (world.players.size() < lobby.min_players) {
        lobby.countdown = lobby.time;
        write_lobby_timer();
    } else if (lobby.countdown <= 0.0 || lobby.enough_ready) {
        // Starting play swaps in the configured timer. The world's end-of-step events are not
        // applied on this step; the reset's events take their place.
        transition_playing();
        broadcast.push_back(sound(wire::message::GameSoundKind::Start));
        return PostStep{reset(), {}};
    }

    // The lobby uses its own move chooser, whose centre enter_lobby draws.
    auto post = events.get_and_apply_post_events(world, blocks, lobby.move_chooser, changes);
    // Nothing scores in the lobby: the captures are dropped.
    return PostStep{std::move(post.events), {}};
}

// Play always starts from reset scores and from the configured timer, which may be none.
void Server::transition_playing() {
    scoring.reset_for_play();
    timer = config_timer;
    timer_changed = true;
}

void Server::enter_lobby() { enter_lobby(world::event::thread_rng()); }

// The countdown, votes and timer are all reset, so a lobby entered after a game starts fresh.
void Server::enter_lobby(world::event::ThreadRng& rng) {
    lobby.countdown = lobby.time;
    lobby.ready.clear();
    lobby.new_ready.clear();
    lobby.enough_ready = false;
    auto& chooser = lobby.move_chooser;
    // Up to 256 draws. If none yields a place, the chooser keeps its previous centre.
    for (int i = 0; i < 256; ++i) {
        if (auto centre = world::event::move_chooser::draw_spawn_place(chooser.limit, blocks, rng)) {
            chooser.centre = *centre;
            break;
        }
    }
    write_lobby_timer();
}

// The order matters. Flag captures score first. The score tables are then trimmed to the ships and
// teams present, and eliminations remove scores before the win condition reads them. So a player
// eliminated this step cannot win this step.
PostStep Server::playing_step(std::size_t broadcast_len, const world::changes::ServerChanges& changes) {
    PostStep result;
    // The world's own end-of-step events; flag captures score.
    auto post = events.get_and_apply_post_events(world, blocks, playing_move_chooser, changes);
    result.events = std::move(post.events);
    // Each capture becomes a Flag scoring event for the capturing team.
    for (const auto& capture : post.captures) scoring.event(rules::scoring::event::Flag{capture.flag, capture.team});

    // What the conditions see of the timer.
    const std::optional<double> timer_value = timer ? std::optional{timer->value()} : std::nullopt;
    // The conditions must see exactly one score per ship present, or a ship that left could still
    // win.
    keep_one_score_per_ship();
    keep_team_scores();
    eliminate_players(timer_value, result);
    const std::optional<Winners> winners = find_winners(timer_value);
    // A win ends the game. So does an empty world when reset_if_no_players is set and the lobby
    // has a countdown.
    if (winners) {
        announce_winners(*winners, broadcast_len);
    } else if (!(world.players.empty() && lobby.reset_if_no_players && lobby.time > 0.0)) {
        // The game goes on, unless everybody left.
        return result;
    }
    end_game(result);
    return result;
}

// Every ship has a player score, and only ships do. Both are in id order:
// one walk over the two.
void Server::keep_one_score_per_ship() {
    auto& players = scoring.scores.players.scores;
    auto score = players.begin();
    // World ids {1, 3} against scores {1, 2, 5}: 1 is kept, 2 is erased, 3 is inserted before 5
    // with the initial score, and 5 goes at the tail.
    for (const auto& [id, _] : world.players) {
        while (score != players.end() && score->first < id) score = players.erase(score);
        if (score != players.end() && score->first == id) {
            ++score;
        } else {
            players.emplace_hint(score, id, scoring.controller.player.init);
        }
    }
    players.erase(score, players.end());
}

// Team scores for the teams that count.
void Server::keep_team_scores() {
    const auto& players = scoring.scores.players.scores;
    auto& teams = scoring.scores.teams.scores;
    const auto& controller = scoring.controller;
    // Only teams that have a player are kept. A team that empties loses its score, and a team that
    // fills again starts from the initial score.
    if (controller.remove_empty_teams) {
        const std::set<TeamId> live = rules::scoring::Controller::non_empty_teams(players, world);
        std::erase_if(teams, [&](const auto& e) { return !live.contains(e.first); });
        for (const TeamId& id : live) teams.try_emplace(id, controller.team.init);
    } else {
        // Otherwise every configured team has a score, keyed 0 to n − 1. Existing scores are kept,
        // because try_emplace adds only missing teams.
        const auto n = static_cast<std::uint32_t>(world.teams.size());
        std::erase_if(teams, [&](const auto& e) { return e.first.value >= n; });
        for (std::uint32_t i = 0; i < n; ++i) teams.try_emplace(TeamId{i}, controller.team.init);
    }
}

// Players the elimination condition names lose their score and spectate.
void Server::eliminate_players(std::optional<double> timer_value, PostStep& result) {
    auto& players = scoring.scores.players.scores;
    auto& teams = scoring.scores.teams.scores;
    // No decision means nobody is eliminated. A Team condition eliminates the ships of the teams
    // it names; a ship with no team is never eliminated by it.
    std::optional<std::set<PlayerId>> eliminated = std::visit(
        [&](auto& c) -> std::optional<std::set<PlayerId>> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, rules::scoring::condition::any::Player>) {
                return evaluate(c.cond, players, timer_value);
            } else {
                auto out = evaluate(c.cond, teams, timer_value);
                if (!out) return std::nullopt;
                std::set<PlayerId> ids;
                for (const auto& [id, ship] : world.players) {
                    if (ship.team && out->contains(*ship.team)) ids.insert(id);
                }
                return ids;
            }
        },
        static_cast<std::variant<rules::scoring::condition::any::Player, rules::scoring::condition::any::Team>&>(scoring.elimination));
    if (!eliminated) return;
    for (const PlayerId& id : *eliminated) players.erase(id);
    // Removing eliminated players can leave a team empty. Its score goes now, before the win check
    // reads the team table.
    if (scoring.controller.remove_empty_teams) {
        const std::set<TeamId> live = rules::scoring::Controller::non_empty_teams(players, world);
        std::erase_if(teams, [&](const auto& e) { return !live.contains(e.first); });
    }
    // Each eliminated player is moved to automatic spectating in the step's result.
    for (const PlayerId& id : *eliminated) result.spectating.insert_or_assign(id, SpectatingMode::Automatic);
}

// Any decision counts as a win, even one naming no ids, and the game then ends.
std::optional<Server::Winners> Server::find_winners(std::optional<double> timer_value) {
    auto& players = scoring.scores.players.scores;
    auto& teams = scoring.scores.teams.scores;
    return std::visit(
        [&](auto& c) -> std::optional<Winners> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, rules::scoring::condition::any::Player>) {
                if (auto w = evaluate(c.cond, players, timer_value)) return Winners{*w};
            } else {
                if (auto w = evaluate(c.cond, teams, timer_value)) return Winners{*w};
            }
            return std::nullopt;
        },
        static_cast<std::variant<rules::scoring::condition::any::Player, rules::scoring::condition::any::Team>&>(scoring.win));
}

// Every client's text and cue.
void Server::announce_winners(const Winners& winners, std::size_t broadcast_len) {
    auto player_name = [&](PlayerId id) {
        auto it = clients.find(id);
        return it == clients.end() ? std::string("[unknown]") : std::string(it->second.style.name.view());
    };
    auto team_name = [&](TeamId id) {
        // A team id outside the configured teams is announced as unknown.
        return id.value < world.teams.size() ? std::string(world.teams[id.value].name.view()) : std::string("unknown");
    };
    // Winners holds either player ids or team ids; each client gets its own text and sound.
    if (const auto* w = std::get_if<std::set<PlayerId>>(&winners)) {
        const std::string general = win_messages::players_won(*w, player_name);
        for (auto& [id, client] : clients) {
            auto t = win_messages::player_text(*w, world.players.size(), id, client.playing(), player_name, general);
            // Messages go into each client's own queue with the broadcast's length, not into the
            // shared broadcast.
            client.push(broadcast_len, notice(std::move(t.text)));
            client.push(broadcast_len, sound(t.sound));
        }
    } else {
        const auto& tw = std::get<std::set<TeamId>>(winners);
        const std::string general = win_messages::teams_won(tw, team_name);
        for (auto& [id, client] : clients) {
            auto t = win_messages::team_text(tw, world.teams.size(), client.team, client.playing(), team_name, general);
            client.push(broadcast_len, notice(std::move(t.text)));
            client.push(broadcast_len, sound(t.sound));
        }
    }
}

// Back to the lobby, or straight into the next game.
void Server::end_game(PostStep& result) {
    // Each client that did not choose to spectate is taken out of spectating, so it plays in the
    // next lobby or game.
    enter_lobby();
    for (const auto& [id, client] : clients) {
        if (client.spectating != SpectatingMode::Manual) result.spectating.insert_or_assign(id, std::nullopt);
    }
    // A lobby time of zero or less means no lobby: the next game starts at once, with fresh scores
    // and timer.
    if (!(lobby.countdown > 0.0)) {
        transition_playing();
    } else {
        // In the lobby nothing scores, so both tables are emptied. Play refills them.
        scoring.scores.players.scores.clear();
        scoring.scores.teams.scores.clear();
    }
    auto reset_events = reset();
    // The reset's events come after the step's own events.
    std::move(reset_events.begin(), reset_events.end(), std::back_inserter(result.events));
}

}  // namespace skarvelons::rules
