/*
 * Limits how often one source address is answered, using a drained-over-time bucket per source
 * kept in a map keyed by the address's 16-byte IPv6 form. `check` asks `refilled` for a bucket's
 * current fill and forgets buckets that have drained to zero. When the table is at `max_sources`,
 * `check` calls `collect` to sweep drained entries, at most once a second. Each bucket has its own
 * `dropping` flag and the whole table has `full_dropping_`, so the first drop of a run can be told
 * apart from the drops after it.
 */
#include "net/lan_discovery/probe_limiter.hpp"

#include <algorithm>

namespace skarvelons::net::lan_discovery::server {

namespace {

// An IPv4 source and the same source seen through a dual-stack socket are
// one key.
std::array<std::uint8_t, 16> key_of(const asio::ip::address& source) {
    if (source.is_v4()) return asio::ip::make_address_v6(asio::ip::v4_mapped, source.to_v4()).to_bytes();
    return source.to_v6().to_bytes();
}

}  // namespace

double ProbeLimiter::refilled(const Bucket& b, Clock::time_point now) const {
    // If the clock reads earlier than `at`, or the same instant, no time has passed and nothing
    // refills. Example: used 16, 2 s elapsed, 4 per second, leaves 8.
    const double elapsed = now > b.at ? std::chrono::duration<double>(now - b.at).count() : 0.0;
    return std::max(0.0, b.used - elapsed * limits_.per_second);
}

void ProbeLimiter::collect(Clock::time_point now) {
    // A default `collected_at_` means no sweep has run yet, so the first call always sweeps
    // whatever time `now` is.
    if (now - collected_at_ < std::chrono::seconds(1) && collected_at_ != Clock::time_point{}) return;
    collected_at_ = now;
    std::erase_if(buckets_, [&](const auto& entry) { return refilled(entry.second, now) <= 0.0; });
}

ProbeLimiter::Verdict ProbeLimiter::check(const asio::ip::address& source, Clock::time_point now) {
    const Key key = key_of(source);
    auto it = buckets_.find(key);
    if (it != buckets_.end() && refilled(it->second, now) <= 0.0) {
        // Refilled completely: as good as new.
        buckets_.erase(it);
        it = buckets_.end();
    }
    if (it == buckets_.end()) {
        if (buckets_.size() >= limits_.max_sources) collect(now);
        // A burst below 1 could never answer anything, so new sources are dropped like a full
        // table.
        if (buckets_.size() >= limits_.max_sources || limits_.burst < 1.0) {
            const bool first = !full_dropping_;
            full_dropping_ = true;
            return first ? Verdict::DropFirst : Verdict::Drop;
        }
        full_dropping_ = false;
        // A new bucket counts the probe being answered now.
        buckets_.emplace(key, Bucket{1.0, now, false});
        return Verdict::AnswerFirst;
    }
    Bucket& b = it->second;
    const double used = refilled(b, now);
    // Example: burst 16, used 15.5 gives 16.5 > 16 and a drop; used 15 gives exactly 16, which is
    // answered and leaves the bucket full.
    if (used + 1.0 > limits_.burst) {
        // The bucket keeps its time: what refills counts from there.
        const bool first = !b.dropping;
        b.dropping = true;
        return first ? Verdict::DropFirst : Verdict::Drop;
    }
    b.used = used + 1.0;
    b.at = now;
    b.dropping = false;
    return Verdict::Answer;
}

}  // namespace skarvelons::net::lan_discovery::server
