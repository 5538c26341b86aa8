/*
 * Helpers for each game's tick task: publishing client counts under a token allowance, measuring
 * ticks and the sleep after them, logging count changes, draining admin texts, and logging a task
 * that ended by an exception.
 */
#include "net/server/game_loop.hpp"

#include <algorithm>

#include "log/log.hpp"

namespace skarvelons::net::server {

namespace {
constexpr std::string_view TARGET = "skarvelons::net::server";
}

bool ClientCountNotify::publish(std::size_t players, std::size_t spectators, float previous_tick) {
    // Refill is 0.5 a second, capped at 8: at 96 ticks a second that is about 0.0052 per tick, so
    // once the tokens are spent a change wakes waiters about every 2 seconds.
    allowance = std::min(allowance + REFILL_PER_SECOND * previous_tick, MAX_ALLOWANCE);
    if (!(allowance >= 1.0f)) return false;
    const std::size_t old_players = counts->players.exchange(players);
    const std::size_t old_spectators = counts->spectators.exchange(spectators);
    // With a token, the counts are stored even when unchanged; only a change spends it.
    if (old_players == players && old_spectators == spectators) return false;
    if (notify) notify->notify_waiters();
    allowance -= 1.0f;
    return true;
}

float tick_length(std::chrono::nanoseconds between) {
    if (between.count() < 0) return 0.0f;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(between);
    const auto nanos = between - seconds;
    return static_cast<float>(seconds.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

std::chrono::nanoseconds sleep_after(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() < 0) return TICK_PERIOD;
    if (elapsed >= std::chrono::seconds(1) || elapsed >= TICK_PERIOD) return std::chrono::nanoseconds(0);
    // Example: 4 ms of work leaves 6.416667 ms of sleep.
    return TICK_PERIOD - elapsed;
}

void log_client_count(std::size_t& last_logged, std::size_t clients) {
    if (clients == last_logged) return;
    last_logged = clients;
    log::info(TARGET, "client count = {}", clients);
}

std::vector<ServerMessage> drain_admin(AdminReceiver& admin) {
    std::vector<ServerMessage> texts;
    for (;;) {
        auto text = admin.try_receive();
        if (!text) break;  // empty, or every sender gone: the game goes on
        texts.push_back(std::move(*text));
    }
    return texts;
}

void report_game_task_end(std::exception_ptr error) {
    if (!error) return;
    try {
        // Rethrown only to read the message of a std::exception.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log::error(TARGET, "game server task failed: {}", e.what());
    } catch (...) {
        log::error(TARGET, "game server task failed");
    }
}

}  // namespace skarvelons::net::server
