#pragma once
// The task that drives one game of a server process: 96 ticks a second it
// publishes the game's client counts, hands pending admin texts to the game
// and runs the game's tick, until the game reports that its connection
// listener has closed; then it closes the remaining clients.
//
// A game is any type with the four operations of `TickedGame`; the game
// server (`Server`) is the one the process runs.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "net/runtime/channel.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/notify.hpp"
#include "utils/max_len.hpp"

namespace skarvelons::net::server {

// One administrator's text for the players of a game.
using ServerMessage = skarvelons::utils::max_len::MaxLenString<4096>;
inline constexpr std::size_t ADMIN_CHANNEL_CAPACITY = 256;
using AdminSender = skarvelons::net::runtime::channel::Sender<ServerMessage>;
using AdminReceiver = skarvelons::net::runtime::channel::Receiver<ServerMessage>;

// A game's live client counts: written by its task only, read by whoever
// reports them (console, discovery, publication) without a lock.
struct ClientCounts {
    std::atomic<std::size_t> players{0};     // clients with a player in the world
    std::atomic<std::size_t> spectators{0};  // the other clients
};

// What a game's task owns for publishing its counts: the shared counters, the
// process-wide change notification and a token allowance that limits how
// often a change wakes the notification's waiters.
struct ClientCountNotify {
    static constexpr float MAX_ALLOWANCE = 8.0f;
    static constexpr float REFILL_PER_SECOND = 0.5f;

    std::shared_ptr<ClientCounts> counts;
    std::shared_ptr<skarvelons::net::runtime::notify::Notify> notify;
    float allowance = MAX_ALLOWANCE;

    // Refills the allowance by the previous tick's length; with a whole token
    // left, stores the counts and, when either changed, wakes every waiter
    // and spends the token. True when the waiters were woken.
    bool publish(std::size_t players, std::size_t spectators, float previous_tick);
};

inline constexpr std::chrono::nanoseconds TICK_PERIOD{10'416'667};

// Seconds between two clock readings; 0 when the clock went backwards.
float tick_length(std::chrono::nanoseconds between);
// How long to sleep after a tick whose work took `elapsed`: the rest of the
// period; nothing when the period is used up or a second or more went by; the
// whole period when the clock went backwards (negative `elapsed`).
std::chrono::nanoseconds sleep_after(std::chrono::nanoseconds elapsed);

// Logs "client count = {n}" when the count differs from the last logged one
// (which is updated even when the line is filtered out).
void log_client_count(std::size_t& last_logged, std::size_t clients);

// Takes every admin text already queued, in order, without waiting.
std::vector<ServerMessage> drain_admin(AdminReceiver& admin);

template <class G>
concept TickedGame = requires(G& game, float dt, std::vector<ServerMessage> admin) {
    { game.player_count() } -> std::convertible_to<std::size_t>;
    { game.client_count() } -> std::convertible_to<std::size_t>;
    // Runs one tick with the elapsed seconds and this tick's admin texts;
    // true once the game's connection listener has closed.
    { game.update(dt, std::move(admin)) } -> std::same_as<bool>;
    // Takes the clients out in player id order and closes each stream.
    game.close_clients();
};

// The task body; it owns the game, the admin receiver and the counts.
template <TickedGame G>
asio::awaitable<void> run_game(G game, AdminReceiver admin, ClientCountNotify counts) {
    // The context's clock, which tests move to run ticks without waiting.
    skarvelons::net::runtime::clock::Timer timer(co_await asio::this_coro::executor);
    const auto& clock = timer.clock();
    auto last = clock.now();
    float previous_tick = 0.0f;
    std::size_t last_logged = 0;
    for (;;) {
        const std::size_t clients = game.client_count();
        const std::size_t players = game.player_count();
        counts.publish(players, clients > players ? clients - players : 0, previous_tick);

        std::vector<ServerMessage> texts = drain_admin(admin);

        const auto now = clock.now();
        previous_tick = tick_length(now - last);
        last = now;

        if (game.update(previous_tick, std::move(texts))) break;

        log_client_count(last_logged, clients);

        const auto sleep = sleep_after(clock.now() - now);
        if (sleep.count() > 0) {
            co_await timer.wait_until(clock.now() + sleep);
        } else {
            // A late tick is not made up for, but the thread is still shared.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        }
    }
    game.close_clients();
}

// Where each new game's task runs: called once per game started. The
// dedicated server gives each game a thread of its own in turn, so that a
// game's ticks never hop between threads and several games use several
// cores.
using GameExecutors = std::function<asio::any_io_executor()>;

// Logs a game task that ended by an exception (never expected).
void report_game_task_end(std::exception_ptr error);

// Spawns the task detached on the executor's runtime.
template <TickedGame G>
void spawn_game(const asio::any_io_executor& executor, G game, AdminReceiver admin, ClientCountNotify counts) {
    asio::co_spawn(executor, run_game(std::move(game), std::move(admin), std::move(counts)),
                   [](std::exception_ptr error) { report_game_task_end(error); });
}

}  // namespace skarvelons::net::server
