// Load on a dedicated server: 64 clients join one game over loopback and
// send their inputs every frame (60 a second, on the stream and in a
// datagram) for 20 s, each from its own loopback address, reading everything the server sends. Prints the
// server process's CPU share of one core and its memory.
//
//   bench_server_load [seconds] [clients] [server executable]
//
// Runs the built skarvelons executable (or the one given, such as a copy of
// another build's) on a port the system chooses.

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "net/message_stream/networked/client.hpp"
#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/runtime.hpp"
#include "net/socket/udp.hpp"
#include "support/arena_server.hpp"
#include "support/child.hpp"
#include "support/paths.hpp"
#include "wire/message/message.hpp"

namespace {

// Sanitizer reports and aborts of the server show in its standard error,
// which is otherwise not printed.
void report_server_faults(const skarvelons::test::Child& server) {
    const std::string err = server.err();
    for (const char* mark : {"Sanitizer", "runtime error", "Assertion", "corrupted", "terminate called"}) {
        if (err.find(mark) != std::string::npos) {
            std::fprintf(stderr, "server fault (%s):\n%s\n", mark, err.c_str());
            return;
        }
    }
}

namespace quic = skarvelons::net::quic;
namespace message = skarvelons::wire::message;
using skarvelons::net::message_stream::networked::ClientMessageStream;
using Clock = std::chrono::steady_clock;

constexpr auto frame = std::chrono::microseconds(16'667);

// A free-for-all arena with room for everybody and no lobby wait.
constexpr std::string_view arena = R"((
    max_clients: None,
    world: (size: (160.0, 160.0)),
    blocks: (block_size: 2, grid_size: (80, 80), ops: [
        ValueNoise(seed: 7, levels: Fractal(min: 4, scale: 2, octaves: 3)), Constant(0.62), Sub,
        Circle((0.0, 0.0)), Constant(12.0), Sub, Min, Threshold, FillHoles,
    ]),
    discovery: (name: "load", desc: "load test"),
    lobby: (time: 0.0, min_players: 1),
))";

// User and system time the process has used, in seconds.
struct CpuTimes {
    double user = 0;
    double system = 0;
};
std::optional<CpuTimes> cpu_seconds(int pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    std::vector<std::string> all;
    while (fields >> f) all.push_back(f);
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    if (all.size() < 13) return std::nullopt;
    const auto tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return CpuTimes{std::stod(all[11]) / tick, std::stod(all[12]) / tick};
}

std::string status_line(int pid, const std::string& key) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + ":")) return line.substr(key.size() + 1);
    }
    return "?";
}

struct Totals {
    std::atomic<std::uint64_t> joined{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> sent{0};
};

asio::awaitable<void> one_client(quic::Endpoint& endpoint, asio::ip::udp::endpoint server, int index,
                                 Clock::time_point until, Totals& totals) {
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) {
        ++totals.failed;
        co_return;
    }
    auto connection = co_await endpoint.connect(server, *config, "localhost");
    if (!connection) {
        ++totals.failed;
        co_return;
    }
    skarvelons::wire::PlayRequest request;
    request.game_id = "default";
    auto started = co_await ClientMessageStream::try_new(*connection, skarvelons::wire::Security::Local,
                                                          std::move(request));
    if (!started) {
        std::fprintf(stderr, "client %d: %s\n", index, started.error().c_str());
        ++totals.failed;
        co_return;
    }
    ++totals.joined;
    auto stream = std::move(started->stream);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::uint64_t step = 0;
    for (auto next = Clock::now(); next < until;) {
        // Turn slowly, thrust, shoot now and then: 4 steps of 1/240 s a frame.
        skarvelons::world::player::PlayerUpdate update;
        update.dir = skarvelons::world::player::direction::Direction(
            static_cast<std::uint16_t>((index * 64 + step) % 4096));
        update.input_state = skarvelons::world::player::input_state::InputState::from_parts(
            0, 1, step % 64 < 8, false);
        (void)stream->send(message::Message(message::InputPair{update, 4}));
        (void)stream->send(message::Message(message::BulkUpdate{step, {message::InputRun{update, 4}}}));
        step += 4;
        if (!stream->flush()) break;
        ++totals.sent;
        for (;;) {
            auto got = stream->receive();
            if (!got || !*got) break;
            ++totals.received;
        }
        next += frame;
        timer.expires_at(next);
        co_await timer.async_wait(asio::use_awaitable);
    }
    skarvelons::wire::message_stream::close(std::move(stream));
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 64;
    const std::string exe = argc > 3 ? std::string(argv[3]) : skarvelons::test::exe_path();
    skarvelons::bench::ArenaServer arena_server("load", "load.ron", arena, exe);
    if (!arena_server.address()) return 1;
    const asio::ip::udp::endpoint addr = *arena_server.address();
    skarvelons::test::Child& server = arena_server.child();

    skarvelons::net::runtime::Runtime runtime;
    // Each client comes from an address of its own (127.0.1.1, 127.0.1.2,
    // ...): joins are limited per address.
    std::vector<quic::Endpoint> endpoints;
    for (int i = 0; i < clients; ++i) {
        const auto local = asio::ip::make_address_v4(fmt::format("127.0.{}.{}", 1 + i / 250, i % 250 + 1));
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), {local, 0});
        if (!socket) return 1;
        auto endpoint = quic::Endpoint::client(std::move(*socket));
        if (!endpoint) {
            std::fprintf(stderr, "client endpoint: %s\n", endpoint.error().c_str());
            return 1;
        }
        endpoints.push_back(std::move(*endpoint));
    }

    Totals totals;
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(seconds) + std::chrono::seconds(2);
    std::vector<std::future<void>> running;
    for (int i = 0; i < clients; ++i) {
        running.push_back(
            asio::co_spawn(runtime.executor(), one_client(endpoints[i], addr, i, until, totals), asio::use_future));
    }
    // Measure once everybody has had two seconds to join.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto cpu0 = cpu_seconds(server.pid());
    const auto t0 = Clock::now();
    for (auto& r : running) {
        // A client that never got its first message would wait for ever.
        if (r.wait_until(until + std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "clients still running after the end; joined = %llu\n",
                         static_cast<unsigned long long>(totals.joined.load()));
            report_server_faults(server);
            std::fflush(stderr);
            server.signal(SIGKILL);
            (void)server.wait(std::chrono::seconds(10));
            std::_Exit(1);
        }
    }
    const auto cpu1 = cpu_seconds(server.pid());
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();

    std::printf("clients joined = %llu of %d, failed = %llu\n", static_cast<unsigned long long>(totals.joined.load()),
                clients, static_cast<unsigned long long>(totals.failed.load()));
    std::printf("frames sent = %llu, messages received = %llu\n", static_cast<unsigned long long>(totals.sent.load()),
                static_cast<unsigned long long>(totals.received.load()));
    if (cpu0 && cpu1) {
        const double user = cpu1->user - cpu0->user;
        const double system = cpu1->system - cpu0->system;
        std::printf("server cpu = %.1f%% of one core over %.1f s (user %.1f%%, system %.1f%%)\n",
                    100.0 * (user + system) / wall, wall, 100.0 * user / wall, 100.0 * system / wall);
    }
    std::printf("server memory: rss =%s, peak rss =%s\n", status_line(server.pid(), "VmRSS").c_str(),
                status_line(server.pid(), "VmHWM").c_str());

    arena_server.stop();
    report_server_faults(server);
    return totals.failed.load() == 0 ? 0 : 1;
}
