// A flood of QUIC Initials against a dedicated server over loopback: a
// player plays throughout, a second one joins halfway; prints the server's
// resident memory before, at the peak and after, how long the join took and
// how many messages the player received per second before and during.
//
//   bench_quic_flood [initials] [per_second] [sources]
//
// Runs the built skarvelons executable (or the one SKARVELONS_FLOOD_EXE
// names, to compare builds) on a port the system chooses; every packet goes
// to 127.0.0.1 and stops with the flood.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/arena_server.hpp"
#include "support/child.hpp"
#include "support/initial_flood.hpp"
#include "support/paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view arena =
    "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
    "discovery: (name: \"flooded\", desc: \"under a flood\"), lobby: (time: 0.0, min_players: 1))";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20'000;
    const std::size_t per_second = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5'000;
    const std::size_t sources = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1'000;
    const char* other = std::getenv("SKARVELONS_FLOOD_EXE");
    skarvelons::bench::ArenaServer arena_server("flood", "arena.ron", arena,
                                                other ? std::string(other) : skarvelons::test::exe_path());
    if (!arena_server.address()) return 1;
    const asio::ip::udp::endpoint addr = *arena_server.address();
    skarvelons::test::Child& server = arena_server.child();

    skarvelons::test::Player player(addr, 11);
    if (player.join_error()) {
        std::fprintf(stderr, "player: %s\n", player.join_error()->c_str());
        return 1;
    }
    std::fprintf(stderr, "capturing %zu Initials...\n", total);
    auto initials = skarvelons::test::capture_initials(total);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = skarvelons::test::resident_kib(server.pid()).value_or(-1);
    const std::uint64_t received_before = player.received();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double rate_before = static_cast<double>(player.received() - received_before) / 2.0;

    long peak = before;
    const std::uint64_t at_start = player.received();
    const auto start = Clock::now();
    skarvelons::test::Flood flood(std::move(initials), {.server = addr, .sources = sources, .per_second = per_second});
    std::optional<double> join_seconds;
    std::optional<std::string> join_error;
    std::thread joiner([&] {
        while (flood.sent() < total / 2 && !flood.done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t0 = Clock::now();
        skarvelons::test::Player newcomer(addr, 12);
        if (newcomer.join_error())
            join_error = newcomer.join_error();
        else
            join_seconds = seconds(Clock::now() - t0);
    });
    while (!flood.done()) {
        peak = std::max(peak, skarvelons::test::resident_kib(server.pid()).value_or(-1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double flood_seconds = seconds(Clock::now() - start);
    const double rate_during = static_cast<double>(player.received() - at_start) / flood_seconds;
    joiner.join();
    // Past the handshake time-out every half-open connection is gone.
    for (int i = 0; i < 300; ++i) {
        peak = std::max(peak, skarvelons::test::resident_kib(server.pid()).value_or(-1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const long after = skarvelons::test::resident_kib(server.pid()).value_or(-1);

    std::printf("initials sent = %zu from %zu addresses in %.1f s\n", flood.sent(), sources, flood_seconds);
    std::printf("server rss: before = %ld KiB, peak = %ld KiB, after = %ld KiB\n", before, peak, after);
    if (join_seconds)
        std::printf("join during the flood took %.3f s\n", *join_seconds);
    else
        std::printf("join during the flood failed: %s\n", join_error.value_or("?").c_str());
    std::printf("player messages per second: before = %.1f, during = %.1f\n", rate_before, rate_during);
    if (auto e = player.error()) std::printf("player dropped: %s\n", e->c_str());
    player.stop();
    arena_server.stop();
    return join_seconds && !player.error() ? 0 : 1;
}
