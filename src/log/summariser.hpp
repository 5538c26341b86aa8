#pragma once
// Keeps a stream of like events, each worth a line or a few, from growing
// the log without bound. In each interval the first few events of a kind have
// their lines written as they are; the rest go to debug level only, and once
// the interval is over one info line sums up what it kept back (the user words
// it from the counts here). An interval that kept nothing back owes no
// summary. So at most `info_lines` events of each kind plus one summary reach
// the log per interval, whatever arrives.
//
// The time comes in with each call; not locked (a user that shares it
// between threads keeps it behind its own mutex).

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace skarvelons::log {

struct SummaryLimits {
    std::chrono::steady_clock::duration interval = std::chrono::seconds(1);
    // Events of each kind per interval whose lines go out as they are.
    std::size_t info_lines = 3;
};

class Summariser {
public:
    using Clock = std::chrono::steady_clock;

    // What an interval that kept lines back counted, by kind.
    struct Summary {
        std::vector<std::size_t> events;
        // Events whose lines went to debug level only.
        std::vector<std::size_t> demoted;
        Clock::duration length{};

        std::size_t all_demoted() const;
        double seconds() const { return std::chrono::duration<double>(length).count(); }
    };

    // Kinds are the numbers 0 .. kinds - 1.
    explicit Summariser(std::size_t kinds, SummaryLimits limits = {});

    // Counts one event of `kind`. With `loud` its lines are meant to go out as
    // they are: true when they may. An event that is not loud (its lines are
    // at debug level anyway) is only counted, and false.
    bool note(std::size_t kind, Clock::time_point now, bool loud = true);

    // When the summary of an interval is owed: its end. Nothing while no
    // event of the interval was kept back.
    std::optional<Clock::time_point> summary_due() const;

    // The summary of an interval that is over and kept lines back, or, with
    // `end`, of the interval still running (the stream stops); nothing
    // otherwise.
    std::optional<Summary> take_summary(Clock::time_point now, bool end = false);

    const SummaryLimits& limits() const { return limits_; }

private:
    struct Interval {
        Clock::time_point start{};
        Clock::duration length{};  // once over
        std::vector<std::size_t> events;
        std::vector<std::size_t> loud;  // let out as they are
        std::vector<std::size_t> demoted;
        std::size_t demoted_total = 0;
    };

    // Ends the interval when `now` is past it, setting its summary aside if
    // owed; with `early`, ends it at `now` in any case.
    void roll(Clock::time_point now, bool early = false);
    void reset(Clock::time_point start);

    SummaryLimits limits_;
    std::size_t kinds_;
    bool started_ = false;
    Interval current_;
    std::optional<Interval> owed_;
};

}  // namespace skarvelons::log
