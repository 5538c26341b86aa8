#include "net/lan_discovery/probe_log.hpp"

#include <fmt/format.h>

namespace skarvelons::net::lan_discovery::server {

void ProbeLog::roll(Clock::time_point now, bool early) {
    if (!started_) return;
    const bool over = now - current_.start >= limits_.interval;
    if (!over && !early) return;
    if (current_.demoted > 0) {
        current_.length = over ? limits_.interval : now - current_.start;
        if (owed_) {
            // Not taken in time: one summary covers both.
            owed_->answered += current_.answered;
            owed_->new_sources += current_.new_sources;
            owed_->dropped += current_.dropped;
            owed_->demoted += current_.demoted;
            owed_->length = current_.start + current_.length - owed_->start;
        } else {
            owed_ = current_;
        }
    }
    started_ = false;
    current_ = Counts{};
}

bool ProbeLog::note(Event event, Clock::time_point now) {
    roll(now);
    if (!started_) {
        started_ = true;
        current_.start = now;
    }
    switch (event) {
        case Event::AnsweredFirst:
            ++current_.answered;
            ++current_.new_sources;
            if (current_.info < limits_.info_lines) {
                ++current_.info;
                return true;
            }
            ++current_.demoted;
            return false;
        case Event::Answered: ++current_.answered; return false;
        case Event::Dropped: ++current_.dropped; return false;
    }
    return false;
}

std::optional<ProbeLog::Clock::time_point> ProbeLog::summary_due() const {
    if (owed_) return owed_->start + owed_->length;
    if (started_ && current_.demoted > 0) return current_.start + limits_.interval;
    return std::nullopt;
}

std::optional<std::string> ProbeLog::take_summary(Clock::time_point now, bool end) {
    roll(now, end);
    if (!owed_) return std::nullopt;
    const Counts c = *owed_;
    owed_.reset();
    return fmt::format(
        "answered {} LAN discovery messages and rate limited {} in the last {:.1f} s; {} new sources, {} of "
        "them logged at debug level only",
        c.answered, c.dropped, std::chrono::duration<double>(c.length).count(), c.new_sources, c.demoted);
}

}  // namespace skarvelons::net::lan_discovery::server
