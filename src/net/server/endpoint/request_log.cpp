/*
 * Counts the kinds of request that anybody may send without limit in a summariser guarded by one
 * mutex. note returns the level to log at, and when a summary becomes owed it starts a single
 * timer task on the log's own strand. That task writes each summary as it comes due and ends once
 * none is owed or the log is closed. waiting_ keeps it to one such task at a time, and close
 * writes the last summary once.
 */
#include "net/server/endpoint/request_log.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <optional>
#include <utility>

namespace skarvelons::net::server::endpoint {

namespace {

constexpr std::string_view log_target = "skarvelons::net::server::endpoint";
constexpr std::size_t KINDS = 4;

// Each Kind's underlying value (0 to 3) indexes one of the summariser's KINDS counters.
std::size_t index(RequestLog::Kind kind) { return static_cast<std::size_t>(std::to_underlying(kind)); }

}  // namespace

// The timer needs its handlers one at a time: a strand of its own.
RequestLog::RequestLog(const asio::any_io_executor& executor, log::SummaryLimits limits)
    : strand_(asio::make_strand(executor)), clock_(runtime::clock::Clock::of(executor)), summariser_(KINDS, limits) {}

log::Level RequestLog::note(Kind kind) {
    bool loud = false;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        loud = summariser_.note(index(kind), clock_->now());
        // A task is started only while the log is open, none is running and a summary is owed;
        // setting waiting_ under the lock keeps concurrent notes from starting a second one.
        if (!closed_ && !waiting_ && summariser_.summary_due()) start = waiting_ = true;
    }
    // shared_from_this keeps the log alive for the task, so a RequestLog must be owned by a
    // shared_ptr when note is called.
    if (start) asio::co_spawn(strand_, write_when_due(shared_from_this()), asio::detached);
    return loud ? log::Level::Info : log::Level::Debug;
}

std::string RequestLog::text(const log::Summariser::Summary& s) {
    return fmt::format(
        "in the last {:.1f} s: {} Info requests, {} Discover requests, {} requests refused by the rate limiter, {} "
        "connections without a valid request; the lines of {} of these logged at debug level only",
        s.seconds(), s.events[index(Kind::Info)], s.events[index(Kind::Discover)], s.events[index(Kind::RateLimited)],
        s.events[index(Kind::NoRequest)], s.all_demoted());
}

void RequestLog::write_summary(bool end) {
    std::optional<log::Summariser::Summary> summary;
    {
        std::lock_guard lock(mutex_);
        // The summary is taken under the lock but logged after it is released; with nothing kept
        // back there is none to write.
        summary = summariser_.take_summary(clock_->now(), end);
    }
    if (summary) log::info(log_target, "{}", text(*summary));
}

void RequestLog::close() {
    {
        std::lock_guard lock(mutex_);
        // closed_ also ends the timer task at its next check.
        if (closed_) return;
        closed_ = true;
    }
    write_summary(true);
}

asio::awaitable<void> RequestLog::write_when_due(std::shared_ptr<RequestLog> self) {
    runtime::clock::Timer timer(co_await asio::this_coro::executor);
    for (;;) {
        std::optional<log::Summariser::Clock::time_point> due;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->closed_) due = self->summariser_.summary_due();
            // Decided under the lock: an event that makes a summary owed
            // after this starts a new task.
            if (!due) {
                self->waiting_ = false;
                break;
            }
        }
        co_await timer.wait_until(*due);
        // After writing, the loop checks again whether another summary is owed before waiting.
        self->write_summary(false);
    }
}

}  // namespace skarvelons::net::server::endpoint
