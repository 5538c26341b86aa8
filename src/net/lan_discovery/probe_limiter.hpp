#pragma once
// How often the LAN responder answers one source address. An answer is
// larger than the probe it answers, so a responder that answered every probe
// would reflect a flood from forged sources at a greater size; and one log
// line at info level per probe would let anybody fill the server's log.
//
// Each source has a bucket of answers that refills at a steady rate; a
// search of the client (a burst of probes every 0.5 s for 3.5 s, to every
// broadcast address) fits in it with room to spare. A source whose bucket
// has refilled completely is forgotten, and the table of sources is capped,
// so forged sources cost a bounded amount of memory.

#include <asio/ip/address.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>

namespace skarvelons::net::lan_discovery::server {

struct ProbeLimits {
    // Answers one source gets at once, and how many a second after that.
    double burst = 16.0;
    double per_second = 4.0;
    // Sources remembered at once; a probe from a new source while the
    // table is full of sources still being limited is dropped.
    std::size_t max_sources = 1024;
};

class ProbeLimiter {
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict : std::uint8_t {
        AnswerFirst,  // answered; the source is new (or was forgotten)
        Answer,       // answered; the source was answered recently
        DropFirst,    // dropped; the first of a run of drops (from this source, or of new sources while full)
        Drop,         // dropped, as the probe before it
    };

    explicit ProbeLimiter(ProbeLimits limits = {}) : limits_(limits) {}

    Verdict check(const asio::ip::address& source, Clock::time_point now);

    std::size_t sources() const { return buckets_.size(); }

private:
    struct Bucket {
        double used = 0.0;  // answers not yet refilled, as of `at`
        Clock::time_point at;
        bool dropping = false;
    };
    using Key = std::array<std::uint8_t, 16>;

    double refilled(const Bucket& b, Clock::time_point now) const;
    // Forgets every source whose bucket has refilled; at most once a second.
    void collect(Clock::time_point now);

    ProbeLimits limits_;
    std::map<Key, Bucket> buckets_;
    Clock::time_point collected_at_{};
    bool full_dropping_ = false;
};

}  // namespace skarvelons::net::lan_discovery::server
