/*
 * Admits or refuses requests with one leaky bucket per address block and request class. allow
 * drains the bucket by the seconds since its last admission, adds the class's cost, and refuses
 * when the sum passes the class's capacity, leaving a refused request's bucket untouched. After a
 * number of admissions equal to the map's size at the last sweep, buckets that have fully drained
 * are erased.
 */
#include "net/server/endpoint/rate_limiter.hpp"

#include "log/log.hpp"

#include <algorithm>

namespace skarvelons::net::server::endpoint::rate_limiter {

namespace {
constexpr std::string_view target = "skarvelons::net::server::endpoint::rate_limiter";

// Seconds as a 32-bit float, whole seconds and nanoseconds converted apart;
// a clock that went backwards counts as no time.
float seconds_since(RateLimiter::Clock::time_point now, RateLimiter::Clock::time_point then) {
    if (now <= then) return 0.0f;
    auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(now - then);
    auto secs = d.count() / 1'000'000'000;
    auto nanos = d.count() % 1'000'000'000;
    return static_cast<float>(secs) + static_cast<float>(nanos) / 1e9f;
}
}  // namespace

ClassLimits limits(RequestClass cls) {
    switch (cls) {
        // From an empty bucket, 16 Play requests pass at once (16 × 4 = 64); after that, one more
        // passes every 4 seconds.
        case RequestClass::Play: return {4.0f, 64.0f};
        case RequestClass::Discover: return {0.5f, 24.0f};
        case RequestClass::Publish: return {8.0f, 32.0f};
    }
    return {0.0f, 0.0f};
}

bool RateLimiter::allow(const ip_block::IpBlock& block, RequestClass cls) {
    Clock::time_point now = now_();
    auto [it, inserted] = buckets_.try_emplace({block, static_cast<std::uint8_t>(cls)}, Bucket{now, 0.0f});
    Bucket& bucket = it->second;
    ClassLimits lim = limits(cls);
    float elapsed = seconds_since(now, bucket.last);
    float level = std::max(bucket.level - elapsed, 0.0f) + lim.cost;
    if (level > lim.capacity) return false;
    bucket.last = now;
    bucket.level = level;
    // The first admission sweeps at once, since the countdown starts at 0; each sweep resets it to
    // the remaining bucket count.
    if (gc_countdown_ == 0) {
        collect_garbage(now);
        gc_countdown_ = buckets_.size();
    } else {
        --gc_countdown_;
    }
    return true;
}

void RateLimiter::collect_garbage(Clock::time_point now) {
    std::size_t previous = buckets_.size();
    std::erase_if(buckets_, [&](const auto& entry) { return !(entry.second.level > seconds_since(now, entry.second.last)); });
    log::debug(target, "collected garbage, bucket count = {} (previous count = {})", buckets_.size(), previous);
}

}  // namespace skarvelons::net::server::endpoint::rate_limiter
