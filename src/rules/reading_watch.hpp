#pragma once
// Whether a player's client keeps reading what its game sends it. Every
// world update tells a client which of its input steps the world has
// applied (the acknowledgement), and with its inputs a playing client sends
// back the oldest step it has not yet seen acknowledged (the first step of
// its BulkUpdate). That number moves on only while the client reads the
// updates, whatever its transport's window: a client that leaves an
// acknowledgement unseen, or sends no such number at all, for longer than
// the limit has stopped reading. A client stopped for a while (a stalled
// process) sends nothing while stopped and is acknowledged nothing new;
// once it runs again it reads and catches up.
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

    // Watches from `now` on, forgetting what came before (a client that
    // joined as a player, or a spectator that starts to play).
    void start(std::uint64_t now) {
        *this = ReadingWatch();
        watching_ = true;
        heard_ = now;
    }
    // Not watched (a spectator: its client sends no acknowledgement).
    void stop() { *this = ReadingWatch(); }
    bool watching() const { return watching_; }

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
        while (!unseen_.empty() && unseen_.front().acked <= seen) unseen_.pop_front();
    }

    // Whether the client has stopped reading by `now`: for `limit` steps it
    // said nothing of what it saw, or left an acknowledgement unseen.
    bool stopped_reading(std::uint64_t now, std::uint64_t limit) const {
        if (!watching_) return false;
        if (now - heard_ > limit) return true;
        return !unseen_.empty() && now - unseen_.front().since > limit;
    }

private:
    struct Unseen {
        std::uint64_t since = 0;  // when the bucket's first was sent
        std::uint64_t acked = 0;  // its last
    };
    bool watching_ = false;
    std::uint64_t heard_ = 0;  // when the client last said what it saw
    std::uint64_t acked_ = 0;  // the most sent
    std::deque<Unseen> unseen_;  // oldest first
};

}  // namespace skarvelons::rules
