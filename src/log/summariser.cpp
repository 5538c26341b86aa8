/*
 * Counts events per kind in intervals and decides which events may have their own line. An
 * interval opens with its first event, and roll closes it once its length has passed, or early at
 * the end of the stream. A closed interval is kept in owed_ only if it demoted something, and
 * take_summary hands out those owed counts and clears them.
 */
#include "log/summariser.hpp"

#include <numeric>

namespace skarvelons::log {

std::size_t Summariser::Summary::all_demoted() const {
    return std::accumulate(demoted.begin(), demoted.end(), std::size_t{0});
}

Summariser::Summariser(std::size_t kinds, SummaryLimits limits) : limits_(limits), kinds_(kinds) {
    // Sizes the count vectors to kinds_; the first note sets the real start time.
    reset(Clock::time_point{});
}

void Summariser::reset(Clock::time_point start) {
    current_ = Interval{.start = start,
                        .length = {},
                        .events = std::vector<std::size_t>(kinds_),
                        .loud = std::vector<std::size_t>(kinds_),
                        .demoted = std::vector<std::size_t>(kinds_),
                        .demoted_total = 0};
}

void Summariser::roll(Clock::time_point now, bool early) {
    if (!started_) return;
    // Rolling happens only during note or take_summary, so an idle interval stays open past its
    // length until the next call.
    const bool over = now - current_.start >= limits_.interval;
    if (!over && !early) return;
    if (current_.demoted_total > 0) {
        // An interval closed on time is recorded as exactly one interval long, however late the
        // call. For example, with a 1 s interval started at 10 s and noticed at 13 s, the length
        // is 1 s. An early close uses the time actually elapsed.
        current_.length = over ? limits_.interval : now - current_.start;
        if (owed_) {
            // Not taken in time: one summary covers both.
            for (std::size_t k = 0; k < kinds_; ++k) {
                owed_->events[k] += current_.events[k];
                owed_->demoted[k] += current_.demoted[k];
            }
            owed_->demoted_total += current_.demoted_total;
            // The merged length runs from the owed interval's start to this interval's end,
            // including any gap between them; loud counts are not carried.
            owed_->length = current_.start + current_.length - owed_->start;
        } else {
            owed_ = std::move(current_);
        }
    }
    started_ = false;
    // An interval that demoted nothing is simply discarded here.
    reset(Clock::time_point{});
}

bool Summariser::note(std::size_t kind, Clock::time_point now, bool loud) {
    // Out-of-range kinds are neither counted nor let out.
    if (kind >= kinds_) return false;
    // Rolling before counting makes an event past the interval's end open a new interval instead
    // of joining the old one.
    roll(now);
    if (!started_) {
        started_ = true;
        current_.start = now;
    }
    ++current_.events[kind];
    if (!loud) return false;
    // With info_lines 3, the first three loud events of a kind return true and every later one in
    // that interval is demoted.
    if (current_.loud[kind] < limits_.info_lines) {
        ++current_.loud[kind];
        return true;
    }
    ++current_.demoted[kind];
    ++current_.demoted_total;
    return false;
}

std::optional<Summariser::Clock::time_point> Summariser::summary_due() const {
    if (owed_) return owed_->start + owed_->length;
    // While the interval still runs, the summary is due at its planned end; a take_summary at or
    // after that time rolls it into owed_.
    if (started_ && current_.demoted_total > 0) return current_.start + limits_.interval;
    return std::nullopt;
}

std::optional<Summariser::Summary> Summariser::take_summary(Clock::time_point now, bool end) {
    // With end set, roll closes the running interval at now even if its length has not passed.
    roll(now, end);
    if (!owed_) return std::nullopt;
    Summary summary{.events = std::move(owed_->events), .demoted = std::move(owed_->demoted), .length = owed_->length};
    owed_.reset();
    return summary;
}

}  // namespace skarvelons::log
