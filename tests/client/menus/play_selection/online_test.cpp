// The online servers screen's search without a display, against a one-shot
// discovery server on loopback: what a failed and a later successful search
// leave in the error window and the list.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <memory>
#include <thread>

#include "../../../net/info/request/answer_server.hpp"
#include "client/menus/play_selection/online.hpp"
#include "net/discovery/discovery.hpp"
#include "net/runtime/runtime.hpp"
#include "support/headless_context.hpp"

namespace skarvelons::online_test {
namespace {

namespace online = client::menus::play_selection::online;
namespace discovery = net::discovery;
using namespace std::chrono_literals;

discovery::DiscoveryMessage one_game() {
    discovery::DiscoveryServer own;
    own.port = 4080;
    own.player_count = 2;
    own.game_id = *utils::max_len::MaxLenArcStr<64>::try_new("default");
    own.name = *utils::max_len::MaxLenArcStr<64>::try_new("Arena");
    return discovery::DiscoveryMessage::build({own}, {});
}

// Answers the searches in turn: a refusal, then the list, twice. (The
// answers are named locals: g++ 12 destroys some temporaries of a co_await
// expression twice.)
asio::awaitable<void> answer(net::quic::Endpoint server) {
    test::Answer refusal{std::string("rate limited"), {}};
    auto refused = co_await test::serve_once(server, std::move(refusal));
    (void)refused;
    for (int i = 0; i < 2; ++i) {
        test::Answer list{std::nullopt, test::framed(one_game())};
        auto listed = co_await test::serve_once(server, std::move(list));
        (void)listed;
    }
}

TEST(OnlineServers, ASuccessfulSearchClosesTheErrorWindowOfAnEarlierFailedOne) {
    net::runtime::Runtime runtime{1};
    auto server = test::make_server(runtime.executor());
    asio::co_spawn(runtime.executor(), answer(server), asio::detached);
    client::shell::GameContext ctx = test::headless_context(runtime.executor());
    {
        auto settings = ctx.settings->borrow_mut();
        settings->online_discovery.host = "127.0.0.1";
        settings->online_discovery.port = server.local_address().port();
    }
    online::PsOnline screen;
    // One search to its end, as the screen's passes take it (bounded).
    auto search = [&] {
        screen.start_search(ctx);
        for (int i = 0; i < 2000 && screen.searching(); ++i) {
            std::this_thread::sleep_for(10ms);
            screen.take_search_result();
        }
        ASSERT_FALSE(screen.searching());
    };

    search();
    ASSERT_TRUE(screen.common().error);
    EXPECT_EQ(screen.common().error->rfind(online::SEARCH_FAILED, 0), 0u) << *screen.common().error;
    EXPECT_FALSE(screen.servers());

    search();
    ASSERT_TRUE(screen.servers());
    EXPECT_EQ(screen.servers()->list.size(), 1u);
    EXPECT_FALSE(screen.common().error) << *screen.common().error;

    // A failed join is no search's: a later list leaves it shown.
    screen.common().set_error("failed starting multiplayer: connection timed out");
    search();
    ASSERT_TRUE(screen.servers());
    EXPECT_EQ(screen.common().error, "failed starting multiplayer: connection timed out");

    if (auto endpoint = ctx.endpoints.take()) endpoint->close(0, "");
    server.close(0, "");
}

}  // namespace
}  // namespace skarvelons::online_test
