// A dedicated server under a flood of QUIC Initials from a thousand
// loopback addresses: players already in the game keep receiving their
// updates, and a new player joins while the flood goes on. (The memory
// figures of the same flood: bench_quic_flood.)

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/dedicated_server.hpp"
#include "support/initial_flood.hpp"
#include "support/temp_dir.hpp"

namespace {

using skarvelons::test::DedicatedServer;
using skarvelons::test::Flood;
using skarvelons::test::Player;
using skarvelons::test::TempDir;

constexpr std::string_view arena =
    "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
    "discovery: (name: \"flooded\", desc: \"under a flood\"), lobby: (time: 0.0, min_players: 1))";

TEST(InitialFlood, PlayersKeepPlayingAndANewPlayerJoinsDuringTwentyThousandInitials) {
    TempDir dir;
    std::ofstream(dir.file("arena.ron")) << arena;
    DedicatedServer server({dir.file("arena.ron")});

    Player player(server.v4(), 11);
    ASSERT_FALSE(player.join_error()) << *player.join_error();

    constexpr std::size_t total = 20'000;
    auto initials = skarvelons::test::capture_initials(total);
    ASSERT_EQ(initials.size(), total);

    const std::uint64_t before = player.received();
    // The newcomer joins once three quarters are out; the rest waits for it.
    Flood flood(std::move(initials), {.server = server.v4(), .sources = 1000, .per_second = 5000, .hold_at = 15'000});
    while (flood.sent() < total / 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    Player newcomer(server.v4(), 12);
    EXPECT_FALSE(newcomer.join_error()) << *newcomer.join_error();
    EXPECT_LT(flood.sent(), total) << "the join was meant to happen during the flood";
    flood.release();
    flood.wait();
    EXPECT_EQ(flood.sent(), total);

    const std::uint64_t during = player.received() - before;
    EXPECT_GT(during, 0u) << "the connected player received nothing during the flood";
    EXPECT_EQ(player.error(), std::nullopt);
    EXPECT_EQ(newcomer.error(), std::nullopt);

    // Both still play after the flood.
    const std::uint64_t after_flood = player.received();
    const std::uint64_t newcomer_after_flood = newcomer.received();
    for (int i = 0; i < 500 && (player.received() == after_flood || newcomer.received() == newcomer_after_flood); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(player.received(), after_flood);
    EXPECT_GT(newcomer.received(), newcomer_after_flood);
    EXPECT_EQ(player.error(), std::nullopt);
}

}  // namespace
