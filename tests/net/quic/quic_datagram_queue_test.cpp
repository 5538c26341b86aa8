// The engine's queue of received datagrams, against a plain model: first in,
// first out across growth and wrap-around, and the oldest dropped when full.
#include "net/quic/detail/engine.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace skarvelons::test {
namespace {

namespace detail = net::quic::detail;

TEST(QuicDatagramQueue, KeepsOrderAndDropsTheOldestLikeABoundedQueue) {
    struct Phase {
        const char* what;
        int steps;
        unsigned push_per_8;  // pushes out of every 8 steps; the rest pop
    };
    const Phase phases[] = {
        {"grows from empty while popping now and then", 200, 6},
        {"past its limit: the oldest go", 400, 8},
        {"drains, wrapping around", 300, 2},
        {"refills and wraps again", 500, 5},
    };
    detail::DatagramQueue q;
    std::deque<std::vector<std::uint8_t>> model;
    std::uint32_t x = 12345;
    std::uint32_t serial = 0;
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.what);
        for (int i = 0; i < p.steps; ++i) {
            x = x * 1664525u + 1013904223u;
            if ((x >> 8) % 8 < p.push_per_8) {
                // Sizes vary (empty ones too), so a reused buffer that kept
                // stale bytes or length shows.
                std::vector<std::uint8_t> d((x >> 16) % 40);
                for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<std::uint8_t>(serial + k);
                ++serial;
                q.push_back(d);
                model.push_back(d);
                if (model.size() > detail::datagram_queue_limit) model.pop_front();
            } else if (!model.empty()) {
                const auto f = q.front();
                ASSERT_EQ(std::vector<std::uint8_t>(f.begin(), f.end()), model.front());
                if (x & 1) {
                    q.pop_front();
                } else {
                    EXPECT_EQ(q.take_front(), model.front());
                }
                model.pop_front();
            }
            ASSERT_EQ(q.size(), model.size());
            ASSERT_EQ(q.empty(), model.empty());
        }
    }
    q.clear();
    EXPECT_TRUE(q.empty());
    const std::vector<std::uint8_t> last{1, 2, 3};
    q.push_back(last);
    const auto f = q.front();
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.end()), last);
}

}  // namespace
}  // namespace skarvelons::test
