#pragma once
// Address blocks refused for a while after their clients were removed: on
// the second removal within REPEAT_WINDOW, and at once for a client that
// sent more than a client may. A first removal of any other kind never
// refuses: the server cannot tell a client that froze, lagged or read
// through a window too wide to show it from one that never read, and the
// others behind its address (a household, a /48) may join again at once.
// Squatters rejoining the moment they are removed come back within the
// window and are refused from then on, and players from anywhere else take
// the slots.
//
// Every removal is remembered for REPEAT_WINDOW. The first cool-down
// refuses the block for COOL_DOWN_FIRST; each further one while the block
// is remembered doubles that, up to COOL_DOWN_MAX. A block is forgotten
// once COOL_DOWN_MEMORY has passed since its cool-down ended and
// REPEAT_WINDOW since its last removal. Removals during a block's cool-down
// (its other clients, admitted before) change nothing. Per process: a block
// refused by one game is refused by every game of the server. Thread-safe.

#include "net/address/block.hpp"
#include "net/runtime/clock.hpp"
#include "wire/message_stream/message_stream.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace skarvelons::net::server::endpoint::cool_down {

using wire::Removal;

inline constexpr std::chrono::seconds COOL_DOWN_FIRST{300};
inline constexpr std::chrono::seconds COOL_DOWN_MAX{3600};
inline constexpr std::chrono::seconds COOL_DOWN_MEMORY{3600};
// How long a removal makes the next one from its block a repeat.
inline constexpr std::chrono::seconds REPEAT_WINDOW{600};
// Blocks remembered at most: past it, the one forgotten soonest goes first.
inline constexpr std::size_t MAX_BLOCKS = 16384;

// "5 minutes", "1 minute", "40 seconds": a wait, rounded up.
std::string wait_text(std::chrono::nanoseconds wait);

// The refusal a cooling block is answered with.
std::string refusal_text(const Removal& why, std::chrono::nanoseconds wait);

class CoolDowns {
public:
    using TimePoint = runtime::clock::Clock::time_point;
    using Now = std::function<TimePoint()>;

    explicit CoolDowns(Now now) : now_(std::move(now)) {}

    // A client of `block` was removed for `why`.
    void removed(const net::address::Block& block, const Removal& why);
    // The refusal text while `block` cools down; none otherwise.
    std::optional<std::string> refusal(const net::address::Block& block);

    std::size_t size() const;

private:
    struct Entry {
        TimePoint until{};         // refused until then (never cooled: the start of the clock)
        TimePoint last_removal{};  // cooled or not
        unsigned offences = 0;     // cool-downs given
        Removal why;               // the last cool-down's
        TimePoint forget_at() const {
            const TimePoint cooled = offences > 0 ? until + COOL_DOWN_MEMORY : TimePoint{};
            return std::max(cooled, last_removal + REPEAT_WINDOW);
        }
    };
    void make_room(TimePoint now);

    Now now_;
    mutable std::mutex mutex_;
    std::map<net::address::Block, Entry> blocks_;
};

}  // namespace skarvelons::net::server::endpoint::cool_down
