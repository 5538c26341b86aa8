#pragma once
// Leaky buckets per (address block, request class): each admitted request
// pours its cost in, a bucket drains one unit per second, and a request that
// would overflow its bucket is refused. Info requests are never limited.
// Not locked itself: the endpoint keeps it behind one mutex.

#include "net/server/endpoint/ip_block.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace skarvelons::net::server::endpoint::rate_limiter {

enum class RequestClass : std::uint8_t { Play = 0, Discover = 1, Publish = 2 };

struct ClassLimits {
    float cost;
    float capacity;
};
ClassLimits limits(RequestClass cls);

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    RateLimiter() : RateLimiter([] { return Clock::now(); }) {}
    explicit RateLimiter(Now now) : now_(std::move(now)) {}

    // Reads the clock once; true when the request is admitted.
    bool allow(const ip_block::IpBlock& block, RequestClass cls);

    std::size_t bucket_count() const { return buckets_.size(); }

private:
    struct Bucket {
        Clock::time_point last;
        float level;
    };

    void collect_garbage(Clock::time_point now);

    Now now_;
    std::map<std::pair<ip_block::IpBlock, std::uint8_t>, Bucket> buckets_;
    std::size_t gc_countdown_ = 0;
};

}  // namespace skarvelons::net::server::endpoint::rate_limiter
