#pragma once
// How much of the LAN responder's work reaches the log at info level. A
// search from a LAN client is one info line, as before; a flood of probes
// from many sources is not one line per source: past a few new sources in an
// interval the lines go to debug level, and once the interval is over one
// info line sums up what it answered and dropped. So at most
// `info_lines` + 1 info lines come out per interval, whatever arrives.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace skarvelons::net::lan_discovery::server {

struct ProbeLogLimits {
    std::chrono::steady_clock::duration interval = std::chrono::seconds(1);
    // Info lines about new sources per interval.
    std::size_t info_lines = 3;
};

class ProbeLog {
public:
    using Clock = std::chrono::steady_clock;

    enum class Event : std::uint8_t { AnsweredFirst, Answered, Dropped };

    explicit ProbeLog(ProbeLogLimits limits = {}) : limits_(limits) {}

    // Counts one probe; true when its line goes out at info level (only
    // the first answer to a source can).
    bool note(Event event, Clock::time_point now);

    // When the summary of the current interval is owed: its end. Nothing
    // while every line of the interval went out at info level.
    std::optional<Clock::time_point> summary_due() const;

    // The summary of an interval that is over and kept lines from info
    // level, or, with `end`, of the interval still running (the responder
    // stops); nothing otherwise.
    std::optional<std::string> take_summary(Clock::time_point now, bool end = false);

private:
    struct Counts {
        std::size_t answered = 0;
        std::size_t new_sources = 0;
        std::size_t dropped = 0;
        std::size_t info = 0;     // lines let out at info level
        std::size_t demoted = 0;  // lines about new sources kept to debug level
        Clock::time_point start{};
        Clock::duration length{};  // once over
    };

    // Ends the interval when `now` is past it, setting its summary aside if
    // owed; with `early`, ends it at `now` in any case.
    void roll(Clock::time_point now, bool early = false);

    ProbeLogLimits limits_;
    bool started_ = false;
    Counts current_;
    std::optional<Counts> owed_;
};

}  // namespace skarvelons::net::lan_discovery::server
