#pragma once
// Address blocks refused for a while after one of their clients was
// removed for misconduct: it stopped reading what its game sends, or sent
// an item beyond a client's limits. Without it a squatter whose clients
// never read holds every slot its blocks may take, rejoining the moment
// each is removed; with it, each removal costs the block minutes in which
// players from anywhere else take the slots.
//
// The first removal refuses the block for COOL_DOWN_FIRST; each further one
// while the block is remembered doubles that, up to COOL_DOWN_MAX. A block
// is forgotten once COOL_DOWN_MEMORY has passed since its cool-down ended.
// Removals during a block's cool-down (its other clients, admitted before)
// change nothing. Per process: a block refused by one game is refused by
// every game of the server. Thread-safe.

#include "net/address/block.hpp"
#include "net/message_stream/networked/server.hpp"
#include "net/runtime/clock.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace skarvelons::net::server::endpoint::cool_down {

using message_stream::networked::Misconduct;

inline constexpr std::chrono::seconds COOL_DOWN_FIRST{300};
inline constexpr std::chrono::seconds COOL_DOWN_MAX{3600};
inline constexpr std::chrono::seconds COOL_DOWN_MEMORY{3600};
// Blocks remembered at most: past it, the one forgotten soonest goes first.
inline constexpr std::size_t MAX_BLOCKS = 16384;

// "5 minutes", "1 minute", "40 seconds": a wait, rounded up.
std::string wait_text(std::chrono::nanoseconds wait);

// The refusal a cooling block is answered with.
std::string refusal_text(Misconduct why, std::chrono::nanoseconds wait);

class CoolDowns {
public:
    using TimePoint = runtime::clock::Clock::time_point;
    using Now = std::function<TimePoint()>;

    explicit CoolDowns(Now now) : now_(std::move(now)) {}

    // A client of `block` was removed for `why`.
    void removed(const net::address::Block& block, Misconduct why);
    // The refusal text while `block` cools down; none otherwise.
    std::optional<std::string> refusal(const net::address::Block& block);

    std::size_t size() const;

private:
    struct Entry {
        TimePoint until;      // refused until then
        unsigned offences = 0;
        Misconduct why = Misconduct::NotReading;  // the last offence's
        TimePoint forget_at() const { return until + COOL_DOWN_MEMORY; }
    };
    void make_room(TimePoint now);

    Now now_;
    mutable std::mutex mutex_;
    std::map<net::address::Block, Entry> blocks_;
};

}  // namespace skarvelons::net::server::endpoint::cool_down
