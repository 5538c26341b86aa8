#pragma once
// Whether a player's client keeps reading what its game sends it. Every
// world update tells a client which of its input steps the world has
// applied (the acknowledgement), and with its inputs a playing client sends
// back the oldest step it has not yet seen acknowledged (the first step of
// its BulkUpdate). That number moves on only while the client reads the
// updates, whatever its transport's window: a client that leaves an
// acknowledgement unseen, or says nothing of what it saw, for longer than
// the limit has stopped reading or fallen that far behind; one that sends
// nothing at all for that long has stopped sending input. A client stopped
// for a while (a stalled process) sends nothing while stopped and is
// acknowledged nothing new; once it runs again it reads and catches up.
//
// Time is counted in world steps, so a game that itself stalled does not
// count the stall against its clients. The acknowledgements not yet seen
// are kept a bucket of BUCKET_STEPS at a time: a client that lags behind
// by the limit holds at most limit / BUCKET_STEPS of them, and its lag is
// over-estimated by at most one bucket.

#include <cstdint>
#include <deque>

namespace skarvelons::rules {

class ReadingWatch {
public:
    static constexpr std::uint64_t BUCKET_STEPS = 24;  // 0.1 s
    // How long after an acknowledgement went out a client that goes on
    // sending input must have said it saw it (a round trip and a frame,
    // with room): one that fell silent before then left it unseen for
    // want of input, and is judged by that.
    static constexpr std::uint64_t ANSWER_STEPS = 240;  // 1 s

    // What the watch found by a time.
    enum class Lapse : std::uint8_t {
        None,
        NoInput,  // nothing arrived from the client for the limit
        Unseen,   // it sent input, but left an acknowledgement unseen (or
                  // said nothing of what it saw) for the limit
    };

    // Watches from `now` on, forgetting what came before (a client that
    // joined as a player, or a spectator that starts to play).
    void start(std::uint64_t now) {
        *this = ReadingWatch();
        watching_ = true;
        heard_ = now;
        reported_ = now;
    }
    // Not watched (a spectator: its client sends no acknowledgement).
    void stop() { *this = ReadingWatch(); }
    bool watching() const { return watching_; }

    // The client sent input steps at `now`.
    void heard(std::uint64_t now) {
        if (watching_) heard_ = now;
    }

    // The world acknowledged the client's inputs up to `acked` in an update
    // sent at `now`.
    void acknowledged(std::uint64_t acked, std::uint64_t now) {
        if (!watching_ || acked <= acked_) return;
        acked_ = acked;
        if (!unseen_.empty() && now - unseen_.back().since < BUCKET_STEPS) {
            unseen_.back().acked = acked;
        } else {
            unseen_.push_back(Unseen{now, acked});
        }
    }

    // The client has seen the acknowledgements up to `seen` (a BulkUpdate's
    // first step less one) by `now`; a claim beyond what was sent counts as
    // all of it.
    void seen(std::uint64_t seen, std::uint64_t now) {
        if (!watching_) return;
        heard_ = now;
        reported_ = now;
        while (!unseen_.empty() && unseen_.front().acked <= seen) unseen_.pop_front();
    }

    // What the client has failed to do for `limit` steps by `now`.
    Lapse lapse(std::uint64_t now, std::uint64_t limit) const {
        if (!watching_) return Lapse::None;
        if (now - heard_ > limit) return Lapse::NoInput;
        // Unseen since `since` while it went on sending input.
        const auto unseen_since = [&](std::uint64_t since) {
            return now - since > limit && heard_ > since + ANSWER_STEPS;
        };
        if (unseen_since(reported_)) return Lapse::Unseen;
        if (!unseen_.empty() && unseen_since(unseen_.front().since)) return Lapse::Unseen;
        return Lapse::None;
    }

private:
    struct Unseen {
        std::uint64_t since = 0;  // when the bucket's first was sent
        std::uint64_t acked = 0;  // its last
    };
    bool watching_ = false;
    std::uint64_t heard_ = 0;     // when the client last sent anything
    std::uint64_t reported_ = 0;  // when it last said what it saw
    std::uint64_t acked_ = 0;     // the most sent
    std::deque<Unseen> unseen_;   // oldest first
};

}  // namespace skarvelons::rules
