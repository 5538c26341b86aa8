/*
 * Maps the responder's four events onto the four counters of a `log::Summariser` and turns its
 * interval counts into one readable line. `note` passes the summariser's verdict straight back.
 * `take_summary` formats the counts, adding the send-failure part only when some send failed.
 */
#include "net/lan_discovery/probe_log.hpp"

#include <fmt/format.h>

#include <utility>

namespace skarvelons::net::lan_discovery::server {

namespace {
// The summariser's kinds: an answer to a new source, any other answer, a
// dropped probe, an answer not sent.
enum Kind : std::size_t { NEW_SOURCE, REPEAT, DROPPED, SEND_FAILED };
}  // namespace

bool ProbeLog::note(Event event, Clock::time_point now) {
    switch (event) {
        case Event::AnsweredFirst: return summariser_.note(NEW_SOURCE, now);
        case Event::Answered: return summariser_.note(REPEAT, now, false);
        case Event::Dropped: return summariser_.note(DROPPED, now, false);
        case Event::SendFailed: return summariser_.note(SEND_FAILED, now);
    }
    // Reached only for an `Event` value outside the four named ones.
    return false;
}

std::optional<std::string> ProbeLog::take_summary(Clock::time_point now, bool end) {
    auto s = summariser_.take_summary(now, end);
    if (!s) return std::nullopt;
    std::string text = fmt::format(
        "answered {} LAN discovery messages and rate limited {} in the last {:.1f} s; {} new sources, {} of "
        "them logged at debug level only",
        s->events[NEW_SOURCE] + s->events[REPEAT], s->events[DROPPED], s->seconds(), s->events[NEW_SOURCE],
        s->demoted[NEW_SOURCE]);
    // Without failed sends the line says nothing about sending.
    if (s->events[SEND_FAILED] > 0) {
        text += fmt::format("; failed sending {} answers, {} of those warnings logged at debug level only",
                            s->events[SEND_FAILED], s->demoted[SEND_FAILED]);
    }
    return text;
}

}  // namespace skarvelons::net::lan_discovery::server
