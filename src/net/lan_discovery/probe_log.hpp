#pragma once
// How much of the LAN responder's work reaches the log at info and warn
// level. A search from a LAN client is one info line, as before; a flood of
// probes from many sources is not one line per source: past a few new sources
// in an interval the lines go to debug level, and so do the warnings about
// answers that could not be sent past the first few (a full neighbour table
// fails every send); once the interval is over one info line sums up what it
// answered, dropped and kept back (log::Summariser).

#include "log/summariser.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace skarvelons::net::lan_discovery::server {

using ProbeLogLimits = log::SummaryLimits;

class ProbeLog {
public:
    using Clock = log::Summariser::Clock;

    enum class Event : std::uint8_t { AnsweredFirst, Answered, Dropped, SendFailed };

    explicit ProbeLog(ProbeLogLimits limits = {}) : summariser_(KINDS, limits) {}

    // Counts one event; true when its line goes out as it is (only the
    // first answer to a source and a failed send can).
    bool note(Event event, Clock::time_point now);

    // When the summary of the current interval is owed: its end. Nothing
    // while every line of the interval went out as it is.
    std::optional<Clock::time_point> summary_due() const { return summariser_.summary_due(); }

    // The summary of an interval that is over and kept lines back, or, with
    // `end`, of the interval still running (the responder stops); nothing
    // otherwise.
    std::optional<std::string> take_summary(Clock::time_point now, bool end = false);

private:
    static constexpr std::size_t KINDS = 4;
    log::Summariser summariser_;
};

}  // namespace skarvelons::net::lan_discovery::server
