// What a stranger's Info requests write to the operator's log: peers from
// many loopback addresses make Info requests as fast as they can against a
// dedicated server for a few seconds. Prints the requests answered and the
// server's log lines a second (on average, and the most in any one second
// by the lines' time stamps) and bytes a second.
//
//   bench_info_log_rate [seconds] [addresses] [peers per address] [server executable]
//
// Runs the built skarvelons executable (or the one given, such as a copy of
// another build's) on a port the system chooses, logging at its default
// level. Every request goes to 127.0.0.1, from 127.0.3.1, 127.0.3.2, ...

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/arena_server.hpp"
#include "support/klev_client.hpp"
#include "support/paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view arena =
    "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
    "discovery: (name: \"asked\", desc: \"asked for its build\"), lobby: (time: 0.0, min_players: 1))";

// The whole lines of `text` from byte `from` on.
std::vector<std::string_view> lines_from(std::string_view text, std::size_t from) {
    std::vector<std::string_view> out;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        if (end == std::string_view::npos) break;
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int addresses = argc > 2 ? std::atoi(argv[2]) : 16;
    const int peers = argc > 3 ? std::atoi(argv[3]) : 4;
    const std::string exe = argc > 4 ? std::string(argv[4]) : skarvelons::test::exe_path();
    if (seconds < 1 || seconds > 120 || addresses < 1 || addresses > 250 || peers < 1 || peers > 64) {
        std::fprintf(stderr, "usage: bench_info_log_rate [1-120 seconds] [1-250 addresses] [1-64 peers] [exe]\n");
        return 2;
    }
    skarvelons::bench::ArenaServer server("info_log", "asked.ron", arena, exe);
    if (!server.address()) return 1;
    const asio::ip::udp::endpoint addr = *server.address();

    std::vector<std::unique_ptr<skarvelons::test::KlevClient>> clients;
    for (int a = 0; a < addresses; ++a) {
        const auto local = asio::ip::make_address_v4(fmt::format("127.0.3.{}", a + 1));
        clients.push_back(std::make_unique<skarvelons::test::KlevClient>(asio::ip::udp::endpoint(local, 0)));
    }

    std::atomic<std::uint64_t> answered{0};
    std::atomic<std::uint64_t> failed{0};
    // One second of warm-up, then the measured seconds.
    const auto measure_from = Clock::now() + std::chrono::seconds(1);
    const auto until = measure_from + std::chrono::seconds(seconds);
    std::size_t err_at_start = 0;
    std::uint64_t answered_at_start = 0;
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        for (int p = 0; p < peers; ++p) {
            threads.emplace_back([&, c = client.get()] {
                while (Clock::now() < until) {
                    auto info = c->info(addr);
                    ++(info ? answered : failed);
                }
            });
        }
    }
    std::this_thread::sleep_until(measure_from);
    err_at_start = server.child().err().size();
    answered_at_start = answered.load();
    std::this_thread::sleep_until(until);
    const std::string err = server.child().err();
    const std::uint64_t answered_in = answered.load() - answered_at_start;
    for (auto& t : threads) t.join();

    // Lines by the second of their time stamps ("[2025-03-14T09:26:53.589Z ...").
    const auto lines = lines_from(err, err_at_start);
    std::map<std::string_view, std::size_t> per_second;
    std::size_t bytes = 0;
    for (auto line : lines) {
        bytes += line.size() + 1;
        if (line.size() > 20 && line[0] == '[') ++per_second[line.substr(1, 19)];
    }
    std::size_t most = 0;
    for (const auto& [second, n] : per_second) most = std::max(most, n);
    std::printf("Info requests answered = %.0f/s (%llu failed in all) from %d addresses x %d peers\n",
                static_cast<double>(answered_in) / seconds, static_cast<unsigned long long>(failed.load()), addresses,
                peers);
    std::printf("server log = %.1f lines/s, at most %zu in one second, %.0f bytes/s over %d s\n",
                static_cast<double>(lines.size()) / seconds, most, static_cast<double>(bytes) / seconds, seconds);

    clients.clear();
    server.stop();
    return 0;
}
