// The console's ways of ending a dedicated server that has clients, repeated:
// a fault in the order of the shut-down (a task, timer or thread that
// outlives the runtime it uses) shows only now and then, so each way runs
// many times. SKARVELONS_SHUTDOWN_ROUNDS sets the rounds per way (a few by
// default); scripts/shutdown-stress.sh runs the whole set hundreds of times
// in parallel on two cores.

#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "net/quic/endpoint.hpp"
#include "support/dedicated_server.hpp"
#include "support/klev_client.hpp"
#include "support/temp_dir.hpp"

namespace {

using skarvelons::test::DedicatedServer;
using skarvelons::test::KlevClient;
using skarvelons::test::TempDir;
namespace quic = skarvelons::net::quic;

int rounds() {
    const char* text = std::getenv("SKARVELONS_SHUTDOWN_ROUNDS");
    if (!text) return 3;
    const int n = std::atoi(text);
    return n > 0 ? n : 1;
}

// What a sanitizer prints when it finds a fault (the process may still exit
// with the expected status when the sanitizer only reports).
std::optional<std::string_view> sanitizer_report(const std::string& err) {
    for (std::string_view mark : {"runtime error:", "AddressSanitizer", "LeakSanitizer", "ThreadSanitizer"}) {
        if (err.find(mark) != std::string::npos) return mark;
    }
    return std::nullopt;
}

enum class Way { Exit, EndOfInput, CtrlC };

struct Case {
    const char* name;
    Way way;
    bool clients;
    int status;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ConsoleShutdown : public ::testing::TestWithParam<Case> {};

// One server with a game and, with clients, two players in it and a client
// still silent in the intake; then the console ends it. Without clients the
// end comes fastest, which is when a late thread is most likely caught.
void one_round(const Case& c, int round) {
    SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
    TempDir dir;
    const std::string config = dir.file("arena.ron");
    std::ofstream(config) << "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), "
                             "ops: [Constant(0.0)]), discovery: (name: \"A\", desc: \"\"), max_clients: Some(5))";
    DedicatedServer server({"default:" + config});
    KlevClient client;
    std::vector<KlevClient::Joined> players;
    for (int i = 0; i < (c.clients ? 2 : 0); ++i) {
        auto joined = client.play(server.v4(), "default");
        ASSERT_TRUE(joined) << joined.error() << "\n" << server.child().err();
        players.push_back(std::move(*joined));
    }
    quic::Connection silent;
    if (c.clients) {
        silent = client.run([&]() -> asio::awaitable<quic::Connection> {
            auto transport = quic::new_insecure(quic::TransportMode::Normal);
            auto conn = co_await client.endpoint().connect(server.v6(), *transport, "localhost");
            co_return conn ? *conn : quic::Connection();
        }());
        ASSERT_TRUE(silent);
    }

    switch (c.way) {
        case Way::Exit: server.child().write_stdin("exit\n"); break;
        case Way::EndOfInput: server.child().close_stdin(); break;
        case Way::CtrlC:
            for (int left = 3; left >= 1; --left) {
                server.child().signal(SIGINT);
                const std::string line =
                    "Ctrl+C intercepted, repeat " + std::to_string(left) + " more time(s) to forcefully exit";
                ASSERT_TRUE(server.child().wait_for_err(line)) << server.child().err();
            }
            server.child().signal(SIGINT);
            break;
    }
    const std::optional<int> status = server.child().wait();
    const std::string err = server.child().err();
    ASSERT_EQ(status, c.status) << err;
    const auto report = sanitizer_report(err);
    ASSERT_FALSE(report) << *report << "\n" << err;
    if (c.way == Way::CtrlC || !c.clients) return;

    // A graceful end closes every connection: the players' by their game or
    // by the endpoint, whichever comes first; the silent one by the endpoint.
    for (const auto& player : players) EXPECT_TRUE(client.wait_closed(player.connection, std::chrono::seconds(20)));
    auto reason = client.wait_closed(silent, std::chrono::seconds(20));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, quic::CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(reason->reason, "server shutting down");
}

TEST_P(ConsoleShutdown, EndsCleanlyEveryTime) {
    const int n = rounds();
    for (int round = 0; round < n; ++round) {
        one_round(GetParam(), round);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ConsoleShutdown,
                         ::testing::Values(Case{"exit", Way::Exit, true, 0}, Case{"exit alone", Way::Exit, false, 0},
                                           Case{"end of input", Way::EndOfInput, true, 0},
                                           Case{"end of input alone", Way::EndOfInput, false, 0},
                                           Case{"Ctrl+C four times", Way::CtrlC, true, 1},
                                           Case{"Ctrl+C four times alone", Way::CtrlC, false, 1}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             switch (info.param.way) {
                                 case Way::Exit: name = "Exit"; break;
                                 case Way::EndOfInput: name = "EndOfInput"; break;
                                 case Way::CtrlC: name = "CtrlCFourTimes"; break;
                             }
                             return name + (info.param.clients ? "WithClients" : "WithoutClients");
                         });

}  // namespace
