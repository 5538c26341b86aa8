/*
 * Exercises Client::build, which turns the first message read from a stream into a JoinedMatch or
 * an error string, and Client::singleplayer, which starts a built-in local game. init_world makes
 * an InitWorld with chosen counts, grid size and run data. build_client feeds it through a
 * ScriptedStream whose shared state records whether the client closed the stream. The tests cover
 * the order in which limits are checked, how runs fill the grid, the refusal of any other first
 * message, and the shape of the singleplayer world.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blocks/compressed.hpp"
#include "net/client/client.hpp"
#include "support/scripted_stream.hpp"
#include "support/world_builder.hpp"

namespace {
using namespace skarvelons;
namespace msg = skarvelons::wire::message;
using skarvelons::net::client::Client;

// Only areas, teams, width, height and runs vary. The player id 3 and block size 2 are fixed so
// the tests can check that they pass through unchanged.
msg::world_message::InitWorld init_world(std::size_t areas, std::size_t teams, std::uint32_t w, std::uint32_t h,
                                         std::vector<std::uint8_t> runs) {
    msg::world_message::InitWorld init;
    init.id = world::PlayerId(3);
    init.world = test::world_of_size(10, 10);
    init.world.special_areas.resize(areas);
    init.world.teams.resize(teams);
    init.block_size = utils::NonZeroU32::must(2);
    init.width = w;
    init.height = h;
    init.runs = std::move(runs);
    return init;
}

// Pairs the build result with the stream's closed flag, read after build has returned.
struct BuiltClient {
    std::expected<skarvelons::net::client::JoinedMatch, std::string> joined;
    bool closed = false;
};

BuiltClient build_client(msg::Message first) {
    // The state is shared with the stream, so the closed flag stays readable after the stream has
    // been moved into the client.
    auto state = std::make_shared<test_support::StreamState>();
    auto joined = Client::build(std::move(first), std::make_unique<test_support::ScriptedStream>(state), true);
    return {std::move(joined), state->closed};
}

TEST(ClientBuild, LimitsOfTheFirstMessageAreCheckedInOrderAndCloseTheStream) {
    struct Case {
        std::size_t areas, teams;
        std::uint32_t w, h;
        std::string error;  // empty: accepted
    };
    // At 4096 areas, 1024 teams and a 1024x1024 grid the message is accepted, and one more of any
    // of them fails. When several limits are broken at once, areas are reported before teams and
    // teams before blocks.
    for (const Case& c : std::vector<Case>{
             {4096, 1024, 1024, 1024, ""},
             {4097, 1024, 1024, 1024, "too many special areas in world"},
             {4097, 1025, 1025, 1024, "too many special areas in world"},
             {0, 1025, 1025, 1024, "too many teams"},
             {0, 0, 1025, 1024, "too many blocks"},
             {0, 0, 65536, 65536, "too many blocks"},  // the product wraps to 0 in 32 bits
             {0, 0, 0, 0, ""},
         }) {
        SCOPED_TRACE(c.error);
        auto b = build_client(msg::WorldMessage{init_world(c.areas, c.teams, c.w, c.h, {})});
        if (c.error.empty()) {
            ASSERT_TRUE(b.joined.has_value()) << b.joined.error();
            // Multiplied in size_t so the expected cell count cannot wrap the way a 32-bit product
            // would.
            EXPECT_EQ(b.joined->blocks.cells.size(), std::size_t{c.w} * c.h);
            EXPECT_FALSE(b.closed);
        } else {
            ASSERT_FALSE(b.joined.has_value());
            EXPECT_EQ(b.joined.error(), c.error);
            EXPECT_TRUE(b.closed);
        }
    }
}

TEST(ClientBuild, RunsFillTheGridAndTheRestTakesTheNextRunsValue) {
    struct Case {
        std::vector<std::uint8_t> runs;
        std::vector<std::uint8_t> cells;  // empty: "too many elements"
    };
    // On a 5x2 grid of 10 cells, runs alternate starting from value 0. {3, 2} gives three 0s and
    // two 1s, and the five cells left over take the value of the next run, which is 0. {0, 4}
    // gives four 1s followed by six 0s. Runs that add up to 11, as {6, 5} does, overflow the grid.
    for (const Case& c : std::vector<Case>{
             {{3, 2}, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
             {{0, 4}, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
             {{}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             {{10}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
             {{6, 5}, {}},
         }) {
        auto b = build_client(msg::WorldMessage{init_world(0, 0, 5, 2, c.runs)});
        if (c.cells.empty()) {
            ASSERT_FALSE(b.joined.has_value());
            EXPECT_EQ(b.joined.error(), "too many elements");
            continue;
        }
        ASSERT_TRUE(b.joined.has_value()) << b.joined.error();
        EXPECT_EQ(b.joined->blocks.cells, c.cells);
        EXPECT_EQ(b.joined->blocks.block_size, 2u);
        EXPECT_EQ(b.joined->id, world::PlayerId(3));
        // The true passed to build in build_client shows up here as sanity_checks.
        EXPECT_TRUE(b.joined->client.sanity_checks);
        EXPECT_FALSE(b.joined->client.spectator_count.has_value());
    }
}

TEST(ClientBuild, AnyOtherFirstMessageIsRefused) {
    // A world message other than InitWorld, a misc message and an input pair all give the same
    // error and close the stream.
    for (msg::Message first : std::vector<msg::Message>{
             msg::WorldMessage{msg::world_message::GameSound{}},
             msg::MiscMessage{msg::misc_message::SpectatorCount{1}},
             msg::InputPair{},
         }) {
        auto b = build_client(std::move(first));
        ASSERT_FALSE(b.joined.has_value());
        EXPECT_EQ(b.joined.error(), "expected InitWorld message, got something else");
        EXPECT_TRUE(b.closed);
    }
}

TEST(ClientSingleplayer, JoinsTheBuiltInGameAsAShipOrAsASpectator) {
    // With spectate set, the player id is not in the world's players; otherwise it is.
    for (bool spectate : {false, true}) {
        skarvelons::wire::PlayRequest request;
        request.spectate = spectate;
        request.style.name = *world::player::style::PlayerName::try_new(std::string_view("Solo"));
        auto joined = Client::singleplayer(request, true);
        EXPECT_EQ(joined.world.players.contains(joined.id), !spectate);
        EXPECT_EQ(joined.blocks.grid_size, (world::UVec2{256, 256}));
        EXPECT_EQ(joined.blocks.block_size, 3u);
        EXPECT_FALSE(joined.client.stream->is_networked());
        EXPECT_EQ(joined.client.stream->security(), skarvelons::wire::Security::Secure);
        // About one block in ten is solid.
        std::size_t solid = 0;
        for (auto c : joined.blocks.cells) solid += c;
        // Bounds the solid count between 3276 and 13107, which is one in twenty to one in five of
        // the 65536 cells.
        EXPECT_GT(solid, 256u * 256u / 20u);
        EXPECT_LT(solid, 256u * 256u / 5u);
        // The singleplayer world's x size is infinite.
        EXPECT_TRUE(std::isinf(joined.world.config.size.x));
    }
}

}  // namespace
