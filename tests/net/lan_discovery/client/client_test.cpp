// The client half of LAN discovery against a real Discover server: which
// answers start requests, and what a failed request leaves behind.
#include "net/lan_discovery/client/client.hpp"

#include "../../info/request/answer_server.hpp"
#include "net/runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace skarvelons::test {
namespace {

namespace lan = net::lan_discovery;

net::discovery::DiscoveryMessage one_arena(std::uint16_t port) {
    net::discovery::DiscoveryServer own;
    own.port = port;
    own.game_id = *utils::max_len::MaxLenArcStr<64>::try_new("default");
    own.name = *utils::max_len::MaxLenArcStr<64>::try_new("Arena");
    return net::discovery::DiscoveryMessage::build({own}, {});
}

// Refuses the first Discover request, answers the second.
asio::awaitable<void> refuse_then_answer(quic::Endpoint server, Answer second) {
    Answer refusal{std::string("busy"), {}};
    auto first = serve_once(server, std::move(refusal));
    co_await std::move(first);
    auto then = serve_once(server, std::move(second));
    co_await std::move(then);
}

// A request that failed is forgotten: the next answer from the same address
// asks again, and this time the games are listed.
TEST(LanDiscoveryClient, AFailedRequestIsAskedAgainAtTheNextAnswer) {
    net::runtime::Runtime rt(2);
    auto server = make_server(rt.executor());
    const std::uint16_t game_port = server.local_address().port();
    auto serving = asio::co_spawn(rt.executor(), refuse_then_answer(server, {std::nullopt, framed(one_arena(game_port))}),
                                  asio::use_future);
    auto endpoint = quic::client_endpoint(rt.executor());
    ASSERT_TRUE(endpoint) << endpoint.error();

    // The search never runs out of time here, and sends no probes: the
    // answers come from a stand-in responder on the server's address.
    lan::client::LanDiscoveryClient search;
    lan::client::socket::Socket::Options options;
    options.bind_address = asio::ip::make_address("127.0.0.1");
    options.port = 0;
    options.targets = [] { return std::vector<asio::ip::udp::endpoint>{}; };
    const auto start = lan::client::socket::Socket::Clock::now();
    options.now = [start] { return start; };
    ASSERT_TRUE(search.start(rt.executor(), options));
    asio::io_context io;
    asio::ip::udp::socket responder(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const lan::ServerId id = 77;
    const auto answer_bytes = lan::answer(id, game_port);
    const auto send_answer = [&] { responder.send_to(asio::buffer(answer_bytes), search.socket->local_endpoint()); };

    // Polls frames until `done`, at most 20 s; the games found meanwhile.
    std::vector<lan::client::Found> found;
    const auto poll_until = [&](auto done) {
        for (int frame = 0; frame < 2000 && !done(); ++frame) {
            for (auto& f : search.poll(rt.executor(), *endpoint)) found.push_back(std::move(f));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };

    send_answer();
    ASSERT_TRUE(poll_until([&] { return search.states.contains(id); }));
    ASSERT_TRUE(poll_until([&] { return search.states.at(id).waiting.empty(); })) << "the refused request is kept";
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(search.states.at(id).answered);

    send_answer();
    ASSERT_TRUE(poll_until([&] { return !found.empty(); }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
    EXPECT_EQ(found[0].game_addr, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), game_port));
    ASSERT_EQ(found[0].servers.size(), 1u);
    EXPECT_EQ(found[0].servers[0].name.view(), "Arena");
    EXPECT_TRUE(search.states.at(id).answered);

    EXPECT_EQ(serving.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    search.close();
    endpoint->close(0, "");
    server.close(0, "");
}

}  // namespace
}  // namespace skarvelons::test
