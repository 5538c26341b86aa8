#include "client/shell/endpoint_container.hpp"
#include "support/eventually.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace {

TEST(EndpointContainer, MadeOnFirstUseThenSharedAndTakenOutAtTheEnd) {
    asio::io_context io;
    skarvelons::client::shell::EndpointContainer container(io.get_executor());
    EXPECT_FALSE(container.holds());
    EXPECT_FALSE(container.take().has_value());
    auto first = container.get();
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = container.get();
    ASSERT_TRUE(second.has_value());
    // The same endpoint: one local socket for every request.
    EXPECT_EQ(first->local_address(), second->local_address());
    auto taken = container.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(container.holds());
    taken->close(0, "");
    // The close runs on the endpoints' own thread.
    EXPECT_TRUE(skarvelons::test::eventually([&] {
        io.poll();
        return second->is_closed();
    }));
    // Empty again: the next request makes a new one.
    auto third = container.get();
    ASSERT_TRUE(third.has_value());
    EXPECT_FALSE(third->is_closed());
    third->close(0, "");
    io.poll();
}

}  // namespace
