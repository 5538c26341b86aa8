#pragma once
// How much of the intake of the requests that anybody may send without
// limit reaches the log: Info and Discover requests, and connections that
// never make a request. Each is a few info lines ("received request, ...",
// "sending success response, ..."); past the first few of each kind a second
// they go to debug level, and once the second is over one info line sums up
// what was kept back (log::Summariser), also when nothing more arrives. Play
// and Publish requests that get past the rate limiter are not counted here:
// their lines stay as they are.
//
// Shared by every connection's task; read by the clock of the endpoint's
// runtime, so that tests let the interval pass at once. Nothing waits while
// no summary is owed.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "log/log.hpp"
#include "log/summariser.hpp"
#include "net/runtime/clock.hpp"

namespace skarvelons::net::server::endpoint {

class RequestLog : public std::enable_shared_from_this<RequestLog> {
public:
    enum class Kind : std::uint8_t {
        Info,
        Discover,
        // A Discover, Play or Publish request that the rate limiter refused:
        // a refusal costs a stranger as little as an Info request.
        RateLimited,
        // A connection whose request did not come or could not be read.
        NoRequest,
    };

    // Reads the clock of `executor`'s context, and waits for summaries there.
    RequestLog(const asio::any_io_executor& executor, log::SummaryLimits limits);

    // Counts one event of `kind`: the level of its lines, Info for the first
    // few of the interval, Debug after them. The first event kept back in an
    // interval starts a task that writes the summary when it is due.
    log::Level note(Kind kind);

    // Writes the summary of the interval so far, if it kept lines back; no
    // summary after it. A second call changes nothing.
    void close();

    // The summary of the counts, as it is logged.
    static std::string text(const log::Summariser::Summary& summary);

private:
    // Writes each summary when it comes due, for as long as one is owed.
    // Holds the log, never held by it: a runtime that stops drops its timer.
    static asio::awaitable<void> write_when_due(std::shared_ptr<RequestLog> self);
    // Takes and writes the summary that is due (with `end`, the one of the
    // interval so far).
    void write_summary(bool end);

    asio::any_io_executor strand_;
    std::shared_ptr<runtime::clock::Clock> clock_;
    std::mutex mutex_;
    log::Summariser summariser_;
    bool closed_ = false;
    // A write_when_due task is running.
    bool waiting_ = false;
};

}  // namespace skarvelons::net::server::endpoint
