// A join by address takes the host as typed: an empty one names no server,
// even with one listening on this machine, and the player reads why in the
// error window.

#include <gtest/gtest.h>

#include <thread>

#include "client/menus/play_selection/common.hpp"
#include "net/runtime/runtime.hpp"
#include "support/headless_context.hpp"
#include "support/loopback.hpp"

namespace skarvelons::enter_address_host_test {
namespace {

namespace c = client::menus::play_selection::common;
using namespace std::chrono_literals;

TEST(EnterAddressHost, AnEmptyHostFailsInTheNameLookupAndIsShownInTheErrorWindow) {
    net::runtime::Runtime runtime{1};
    client::shell::GameContext ctx = test::headless_context(runtime.executor());
    auto server = test::make_server(runtime.executor());
    c::Common common;
    auto starter = common.starter();
    ASSERT_TRUE(starter);
    starter->connect(runtime.executor(), ctx.endpoints.get(), "", server.local_address().port(), wire::PlayRequest{});
    for (int i = 0; i < 500 && common.connection; ++i) {
        (void)c::after_pass(common, ctx, false);
        if (common.connection) std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(common.connection);
    EXPECT_EQ(common.error,
              "failed starting multiplayer: failed DNS resolution of host \"\": Host not found (authoritative)");
    EXPECT_EQ(server.connection_count(), 0u);
    server.close(0, "");
}

}  // namespace
}  // namespace skarvelons::enter_address_host_test
