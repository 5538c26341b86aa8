/*
 * Tests the per-block request limiter with a clock the fixture moves by hand. Each request class
 * has its own capacity and drain rate, refused requests do not raise the level, and drained
 * buckets are garbage-collected. Addresses group into blocks: IPv6 by its first 48 bits, IPv4 per
 * address, and mapped IPv4 as plain IPv4. Also checks IpBlock ordering and text, and
 * canonical_endpoint.
 */
#include "net/server/endpoint/rate_limiter.hpp"

#include <gtest/gtest.h>

#include "net/address/ip_classify.hpp"

#include <chrono>
#include <string>

namespace {
using namespace skarvelons::net::server::endpoint;
using ip_block::IpBlock;
using rate_limiter::RateLimiter;
using rate_limiter::RequestClass;
using namespace std::chrono_literals;

// Builds the block key the limiter counts by from an address given as text.
IpBlock block(const std::string& text) { return IpBlock::from(asio::ip::make_address(text)); }

class RateLimiterTest : public testing::Test {
protected:
    // Starts 1000 hours after the clock's epoch, so tests that move it back an hour stay after the
    // epoch.
    RateLimiter::Clock::time_point now{std::chrono::hours(1000)};
    RateLimiter limiter{[this] { return now; }};

    // Counts how many of requests consecutive calls are allowed, adding each bool result as 0 or
    // 1.
    int admitted(const std::string& addr, RequestClass cls, int requests) {
        int n = 0;
        for (int i = 0; i < requests; ++i) n += limiter.allow(block(addr), cls);
        return n;
    }
};

TEST_F(RateLimiterTest, BurstsThenRefillPerClass) {
    struct Case {
        RequestClass cls;
        int burst;
        std::chrono::milliseconds refill;  // time for one more request
    };
    // Each row fills a class's burst, sees the next request refused, and is still refused one
    // millisecond short of the refill time. At the full refill time exactly one more request
    // passes. For example, Play allows 16 at once and one more every 4000 ms.
    for (const Case& c : {Case{RequestClass::Play, 16, 4000ms}, Case{RequestClass::Discover, 48, 500ms},
                          Case{RequestClass::Publish, 4, 8000ms}}) {
        SCOPED_TRACE(static_cast<int>(c.cls));
        // The address comes from the class's enum value, so each row uses its own bucket.
        std::string addr = "198.51.100." + std::to_string(static_cast<int>(c.cls) + 4);
        EXPECT_EQ(admitted(addr, c.cls, c.burst), c.burst);
        EXPECT_FALSE(limiter.allow(block(addr), c.cls));
        now += c.refill - 1ms;
        EXPECT_FALSE(limiter.allow(block(addr), c.cls));
        now += 1ms;
        EXPECT_TRUE(limiter.allow(block(addr), c.cls));
        EXPECT_FALSE(limiter.allow(block(addr), c.cls));
    }
}

// Each admitted Play request adds 4.0 to the level, which drains by 1.0 per second. Sixteen
// requests reach 64.0, and the refused tries at 1, 2 and 3 s add nothing, so at 4 s the level has
// drained to 60.0 and one more request fits.
TEST_F(RateLimiterTest, RefusedRequestsDoNotRaiseTheLevel) {
    EXPECT_EQ(admitted("198.51.100.4", RequestClass::Play, 16), 16);  // level 64.0, exactly the capacity
    for (int i = 0; i < 3; ++i) {
        now += 1s;
        EXPECT_FALSE(limiter.allow(block("198.51.100.4"), RequestClass::Play));
    }
    now += 1s;  // 4 s after the last admitted one
    EXPECT_TRUE(limiter.allow(block("198.51.100.4"), RequestClass::Play));
}

TEST_F(RateLimiterTest, ClassesHaveSeparateBuckets) {
    // The 17th Play request is refused, yet Discover and Publish requests from the same block
    // still pass.
    EXPECT_EQ(admitted("198.51.100.4", RequestClass::Play, 17), 16);
    EXPECT_TRUE(limiter.allow(block("198.51.100.4"), RequestClass::Discover));
    EXPECT_TRUE(limiter.allow(block("198.51.100.4"), RequestClass::Publish));
}

TEST_F(RateLimiterTest, AddressesShareBucketsByBlock) {
    struct Case {
        std::string first, second;
        bool shared;
    };
    // Each row uses a fresh limiter and fills the first address's Play bucket. The second address
    // is then refused exactly when both map to one block: IPv6 addresses sharing their first 48
    // bits do, two distinct IPv4 addresses never do, and a mapped IPv4 address counts as the plain
    // one.
    for (const Case& c : {
             Case{"2001:db8:1:aaaa::1", "2001:db8:1:bbbb::2", true},
             Case{"2001:db8:1:aaaa::1", "2001:db8:2::1", false},
             Case{"192.0.2.1", "192.0.2.2", false},
             Case{"192.0.2.1", "::ffff:192.0.2.1", true},  // IPv4 peer on the dual-stack socket
             Case{"::ffff:192.0.2.1", "::ffff:192.0.2.9", false},
         }) {
        SCOPED_TRACE(c.first + " / " + c.second);
        RateLimiter fresh{[this] { return now; }};
        for (int i = 0; i < 16; ++i) ASSERT_TRUE(fresh.allow(block(c.first), RequestClass::Play));
        EXPECT_EQ(fresh.allow(block(c.second), RequestClass::Play), !c.shared);
    }
}

// Collection runs from within allow every few calls, not on each one. Three Play buckets at level
// 4.0 are empty after 5 s, and the four Discover calls bring the countdown to a collection, which
// drops them and keeps only the bucket it just updated.
TEST_F(RateLimiterTest, GarbageCollectionDropsDrainedBuckets) {
    for (const char* addr : {"192.0.2.1", "192.0.2.2", "2001:db8::1"}) limiter.allow(block(addr), RequestClass::Play);
    EXPECT_EQ(limiter.bucket_count(), 3u);  // the collections so far found nothing drained
    now += 5s;                              // each level is 4.0: drained after 4 s
    for (int i = 0; i < 4; ++i) limiter.allow(block("203.0.113.7"), RequestClass::Discover);
    // Only the bucket just updated is left: it survives its own collection.
    EXPECT_EQ(limiter.bucket_count(), 1u);
}

// After exactly 4 s a level of 4.0 has drained to zero, and a bucket at exactly zero must count as
// drained.
TEST_F(RateLimiterTest, ABucketDrainedToExactlyZeroIsCollected) {
    limiter.allow(block("192.0.2.1"), RequestClass::Play);  // level 4.0
    limiter.allow(block("192.0.2.2"), RequestClass::Play);
    limiter.allow(block("192.0.2.3"), RequestClass::Play);  // collection here; countdown re-armed to 3
    now += 4s;
    for (int i = 0; i < 4; ++i) limiter.allow(block("203.0.113.7"), RequestClass::Play);
    EXPECT_EQ(limiter.bucket_count(), 1u);
}

// Moving the clock back drains nothing, so the full Publish bucket stays full and the fifth
// request is refused.
TEST_F(RateLimiterTest, AClockGoingBackwardsDrainsNothing) {
    EXPECT_EQ(admitted("192.0.2.1", RequestClass::Publish, 4), 4);
    now -= 1h;
    EXPECT_FALSE(limiter.allow(block("192.0.2.1"), RequestClass::Publish));
}

// IPv4 blocks sort before every IPv6 block, and blocks compare by their bytes. IPv6 addresses that
// differ only past the first 48 bits are one block, and a mapped IPv4 address prints as plain
// IPv4.
TEST(IpBlock, OrdersIpv4BeforeIpv6AndBytewise) {
    auto b = [](const char* s) { return IpBlock::from(asio::ip::make_address(s)); };
    EXPECT_LT(b("255.255.255.255"), b("::"));
    EXPECT_LT(b("10.0.0.2"), b("10.0.1.1"));
    EXPECT_LT(b("2001:db8:1::"), b("2001:db8:2::"));
    EXPECT_EQ(b("2001:db8:1:ffff:1::"), b("2001:db8:1::"));
    EXPECT_EQ(b("::ffff:10.1.2.3").to_string(), "10.1.2.3");
    EXPECT_EQ(b("2001:db8:1:aaaa::1").to_string(), "2001:db8:1::/48");
}

// canonical_endpoint turns a mapped IPv4 endpoint into the plain IPv4 one and keeps the port. It
// leaves other addresses as they are, except that it drops an IPv6 scope id, as the fe80::1%1 row
// shows.
TEST(CanonicalAddress, MapsIpv4MappedToIpv4Only) {
    auto ep = [](const char* s, unsigned short port) { return asio::ip::udp::endpoint(asio::ip::make_address(s), port); };
    EXPECT_EQ(canonical_endpoint(ep("::ffff:192.0.2.7", 4080)), ep("192.0.2.7", 4080));
    EXPECT_EQ(canonical_endpoint(ep("2001:db8::7", 9)), ep("2001:db8::7", 9));
    EXPECT_EQ(canonical_endpoint(ep("192.0.2.7", 1)), ep("192.0.2.7", 1));
    EXPECT_EQ(canonical_endpoint(ep("fe80::1%1", 1)), ep("fe80::1", 1));
    EXPECT_TRUE(skarvelons::net::address::unmap(asio::ip::make_address("::ffff:127.0.0.1")).is_v4());
}

}  // namespace
