/*
 * Checks that the container makes no endpoint until the first get, then hands every later get that
 * same endpoint, down to a close seen through both handles.
 */
#include "game/endpoint_container.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace {

TEST(EndpointContainer, MadeOnFirstUseThenShared) {
    asio::io_context io;
    skarvelons::game::EndpointContainer container(io.get_executor());
    EXPECT_FALSE(container.made().has_value());
    auto first = container.get();
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = container.get();
    ASSERT_TRUE(second.has_value());
    // The same endpoint: one local socket for every request.
    EXPECT_EQ(first->local_address(), second->local_address());
    first->close(0, "");
    // The close is checked only after the io_context has run its ready handlers.
    io.poll();
    EXPECT_TRUE(second->is_closed());
}

}  // namespace
