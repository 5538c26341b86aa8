#include "net/server/endpoint/publish/publishing.hpp"

#include <gtest/gtest.h>

namespace {
using namespace skarvelons::net::server::endpoint::publish::publishing;

Key key(std::uint8_t first) {
    Key k;
    k.bytes.fill(7);
    k.bytes[0] = first;
    return k;
}

TEST(PublishingState, FailedAttemptsBackOffUpToThirtyMinutes) {
    State state;
    std::vector<std::uint64_t> delays;
    auto next = state.pub_init();
    while (next && delays.size() < 12) {
        delays.push_back(*next);
        EXPECT_EQ(state.phase(), Phase::Initiating);
        next = state.init_result(std::unexpected(std::string("connection refused")));
    }
    EXPECT_EQ(delays, (std::vector<std::uint64_t>{0, 30, 60, 120, 240, 480, 960, 1800, 1800, 1800, 1800, 1800}));
    // While an attempt runs, no second one starts.
    EXPECT_EQ(state.pub_init(), std::nullopt);
    // A success without a subscription is retried too (at the next wait).
    EXPECT_EQ(state.init_result({}), std::optional<std::uint64_t>(1800));
}

TEST(PublishingState, SubscribeChecksKeyThenSubscriber) {
    State state;
    (void)state.pub_init();
    // No key yet.
    EXPECT_EQ(state.check_subscribe(key(1)), std::unexpected(SubscribeError::IncorrectKey));
    state.new_key(key(1));
    EXPECT_EQ(state.check_subscribe(key(2)), std::unexpected(SubscribeError::IncorrectKey));
    EXPECT_TRUE(state.check_subscribe(key(1)).has_value());
    EXPECT_EQ(state.phase(), Phase::Subscribed);
    EXPECT_EQ(state.check_subscribe(key(1)), std::unexpected(SubscribeError::AlreadySubscribed));
    // A wrong key is refused as such even while subscribed.
    EXPECT_EQ(state.check_subscribe(key(3)), std::unexpected(SubscribeError::IncorrectKey));
    // The attempt's own answer changes nothing once subscribed.
    EXPECT_EQ(state.init_result({}), std::nullopt);
    EXPECT_EQ(state.init_result(std::unexpected(std::string("late"))), std::nullopt);
    EXPECT_EQ(state.phase(), Phase::Subscribed);
    EXPECT_EQ(state.pub_init(), std::nullopt);
}

TEST(PublishingState, EndedSubscriptionRetriesAtOnceAndWaitsStartOver) {
    State state;
    (void)state.pub_init();
    (void)state.init_result(std::unexpected(std::string("x")));  // next waits 30
    (void)state.init_result(std::unexpected(std::string("x")));  // next waits 60
    state.new_key(key(9));
    ASSERT_TRUE(state.check_subscribe(key(9)).has_value());
    EXPECT_EQ(state.subscriber_dropped(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(state.phase(), Phase::Initiating);
    EXPECT_EQ(state.init_result(std::unexpected(std::string("x"))), std::optional<std::uint64_t>(30));
    // A drop notice without a subscription is ignored.
    EXPECT_EQ(state.subscriber_dropped(), std::nullopt);
}

TEST(PublishingState, RefusalTexts) {
    EXPECT_EQ(to_string(SubscribeError::AlreadySubscribed), "publish-subscribe connection already exists");
    EXPECT_EQ(to_string(SubscribeError::IncorrectKey), "incorrect key");
    EXPECT_EQ(to_string(SubscribeError::Disabled), "publish-subscribe requests disabled");
}

}  // namespace
