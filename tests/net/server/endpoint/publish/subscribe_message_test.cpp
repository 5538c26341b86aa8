/*
 * Checks the subscribe-message wire format and the helpers built on it. It covers byte-exact
 * encoding and decoding of a Batch, refusal of malformed input, debug text, the change list
 * computed between two server states, and the splitting of large lists into batches no larger than
 * MAX_BATCH_BYTES. The helpers at the top build DiscoveryServer records with a fixed port of 4080,
 * so expected bytes and text stay stable. Each test compares against literal hex or strings, so
 * any change to field order or encoding fails here.
 */
#include "net/server/endpoint/publish/subscribe_message.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "utils/encoding/encoding.hpp"

namespace {
using namespace skarvelons::net::server::endpoint::publish;
namespace sm = subscribe_message;
namespace enc = skarvelons::utils::encoding;

// Renders bytes as upper-case hex, two digits per byte with no separator, so expected encodings
// can be written as concatenated literals; for example {0x04, 0xFB} gives "04FB".
std::string hex(const std::vector<std::uint8_t>& b) {
    std::string out;
    for (auto x : b) out += fmt::format("{:02X}", x);
    return out;
}

// Dereferences the result of try_new without checking it, so callers pass only short ids the type
// accepts.
GameId id(std::string_view text) { return *GameId::try_new(text); }

// The description is desc_len copies of 'd', which lets a test inflate a record's encoded size
// without touching its id or counts. The name and description go through their max-length types
// and are dereferenced unchecked, as in id.
DiscoveryServer record(std::string_view game_id, std::uint64_t players = 0, std::uint64_t spectators = 0,
                       std::string_view name = "", std::size_t desc_len = 0) {
    DiscoveryServer s;
    s.port = 4080;
    s.player_count = players;
    s.spectator_count = spectators;
    s.game_id = id(game_id);
    s.name = *skarvelons::utils::max_len::MaxLenArcStr<64>::try_new(name);
    s.desc = *skarvelons::utils::max_len::MaxLenArcStr<512>::try_new(std::string(desc_len, 'd'));
    return s;
}

// Puts one message of each of the four variants into a single batch. The batch must encode to
// exactly the expected hex, decode back equal, and have an encoded_size equal to the real length.
TEST(SubscribeMessage, BatchEncodingIsByteExactAndReadsBack) {
    Batch batch{
        sm::Init{{record("a", 2, 1)}},
        sm::Add{record("b")},
        sm::Remove{id("c")},
        sm::UpdateClientCount{id("a"), 300, 0},
    };
    // a and b are the encodings of record("a", 2, 1) and record("b"). They are split off so the
    // full expectation below reads as the batch's parts in order.
    const std::string a = "0004FBF00F0201000161" "0000";
    const std::string b = "0004FBF00F0000000162" "0000";
    EXPECT_EQ(hex(enc::encode(batch)), "04" "0001" + a + "01" + b + "020163" "030161FB2C0100");
    auto back = enc::decode<Batch>(enc::encode(batch));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, batch);
    // expect_fits below checks the size limit through encoded_size, so encoded_size has to agree
    // with the real encoding.
    EXPECT_EQ(encoded_size(batch), enc::encode(batch).size());
}

// Each malformed input must fail to decode with exactly the given message: an unknown variant
// index, a game id longer than its maximum, and bytes left over after a complete batch.
TEST(SubscribeMessage, ReaderRefusesBadBatches) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The case name calls this a game id of 65 bytes. The 65 appended 'x' bytes supply that many
    // bytes, so the refusal comes from the length limit and not from input running out.
    std::vector<std::uint8_t> long_id{1, 2, 65};
    long_id.insert(long_id.end(), 65, 'x');
    std::vector<Case> cases{
        {"variant index 4", {1, 4}, "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {"game id of 65 bytes", long_id, "string too long"},
        {"trailing byte", {1, 2, 1, 'a', 0}, "Slice had bytes remaining after deserialization"},
    };
    for (const auto& c : cases) {
        auto got = enc::decode<Batch>(c.bytes);
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().message, c.error) << c.name;
    }
}

// Variants print as their name followed by positional fields, and DiscoveryServer prints as a
// braced list of every field. The Add case pins values that record never sets: protocol_type,
// protocol_version and an absent max_clients.
TEST(SubscribeMessage, DebugTextNamesVariantsAndFields) {
    EXPECT_EQ(debug_string(sm::Remove{id("a")}), "Remove(MaxLenArcStr(\"a\"))");
    EXPECT_EQ(debug_string(sm::UpdateClientCount{id("a"), 4, 1}), "UpdateClientCount(MaxLenArcStr(\"a\"), 4, 1)");
    EXPECT_EQ(debug_string(sm::Init{}), "Init([])");
    EXPECT_EQ(debug_string(sm::Add{record("g", 1, 0, "N")}),
              "Add(DiscoveryServer { protocol_type: Vu30(0), protocol_version: Vu30(4), port: 4080, player_count: 1, "
              "spectator_count: 0, max_clients: None, game_id: MaxLenArcStr(\"g\"), name: MaxLenArcStr(\"N\"), "
              "desc: MaxLenArcStr(\"\") })");
}

// changes(before, after) must give nothing for equal states and UpdateClientCount when only the
// counts differ. When anything else differs, such as the name, it must resend the whole record as
// Add. All Removes come before all Adds, each group in ascending id order.
TEST(SubscribeMessage, ChangesBetweenTwoStates) {
    struct Case {
        std::string name;
        std::vector<DiscoveryServer> before;
        std::vector<DiscoveryServer> after;
        Batch want;
    };
    std::vector<Case> cases{
        {"nothing changed", {record("a", 1)}, {record("a", 1)}, {}},
        {"only the player count", {record("a", 3, 1)}, {record("a", 4, 1)}, {sm::UpdateClientCount{id("a"), 4, 1}}},
        {"only the spectators", {record("a", 3, 1)}, {record("a", 3, 0)}, {sm::UpdateClientCount{id("a"), 3, 0}}},
        {"the name: the whole record", {record("a", 1, 0, "x")}, {record("a", 2, 0, "y")},
         {sm::Add{record("a", 2, 0, "y")}}},
        {"removed and added: Remove first", {record("z")}, {record("a")}, {sm::Remove{id("z")}, sm::Add{record("a")}}},
        {"ids ascending", {record("b"), record("d")}, {record("a"), record("c", 1)},
         {sm::Remove{id("b")}, sm::Remove{id("d")}, sm::Add{record("a")}, sm::Add{record("c", 1)}}},
        {"from nothing", {}, {record("a")}, {sm::Add{record("a")}}},
    };
    for (const auto& c : cases) {
        // to_state converts each list into the form changes compares; the name labels which table
        // row failed.
        EXPECT_EQ(changes(to_state(c.before), to_state(c.after)), c.want) << c.name;
    }
}

// Every batch fits what the receiver reads, and together they say the same.
void expect_fits(const std::vector<Batch>& batches, std::size_t limit) {
    // Checks that no batch is empty, that each one encodes within limit and that each decodes
    // again. Callers check the combined content themselves.
    for (const Batch& b : batches) {
        EXPECT_FALSE(b.empty());
        EXPECT_LE(encoded_size(b), limit);
        auto back = enc::decode<Batch>(enc::encode(b));
        EXPECT_TRUE(back.has_value());
    }
}

// Two hundred records with 512-byte descriptions do not fit in one Init. initial_batches must send
// a first batch holding only an Init with a leading slice of the list, then carry the rest as Adds
// in later batches, so that concatenating them restores the list in order.
TEST(SubscribeMessage, LargeFirstListIsSplitIntoInitAndAdds) {
    std::vector<DiscoveryServer> servers;
    // Zero-padded ids from game000 to game199 make the list order match the id order.
    for (int i = 0; i < 200; ++i) servers.push_back(record(fmt::format("game{:03}", i), 0, 0, "n", 512));
    // Guards the premise: if the whole list fit in one batch, the split path would go untested.
    ASSERT_GT(encoded_size(Batch{sm::Init{servers}}), MAX_BATCH_BYTES);

    auto batches = initial_batches(servers);
    ASSERT_GE(batches.size(), 2u);
    expect_fits(batches, MAX_BATCH_BYTES);
    // The first batch is one Init; the rest are Adds, in order.
    ASSERT_EQ(batches[0].size(), 1u);
    const auto* init = std::get_if<sm::Init>(&batches[0][0]);
    ASSERT_NE(init, nullptr);
    std::vector<DiscoveryServer> seen = init->servers;
    for (std::size_t i = 1; i < batches.size(); ++i) {
        for (const auto& m : batches[i]) {
            const auto* add = std::get_if<sm::Add>(&m);
            ASSERT_NE(add, nullptr);
            seen.push_back(add->server);
        }
    }
    EXPECT_EQ(seen, servers);

    // A list that fits, and an empty one, stay one Init.
    auto small = initial_batches({record("a"), record("b")});
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0], (Batch{sm::Init{{record("a"), record("b")}}}));
    // An empty list still yields one batch holding an empty Init, so a publisher without games
    // still sends its Init.
    auto none = initial_batches({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], (Batch{sm::Init{}}));
}

// 150 Removes followed by 150 large Adds must be cut into consecutive, non-empty pieces within
// MAX_BATCH_BYTES whose concatenation is the original batch. An empty batch gives no pieces, and a
// one-message batch gives exactly one.
TEST(SubscribeMessage, LargeChangeBatchIsSplitInOrder) {
    Batch batch;
    for (int i = 0; i < 150; ++i) batch.emplace_back(sm::Remove{id(fmt::format("old{:03}", i))});
    for (int i = 0; i < 150; ++i) batch.emplace_back(sm::Add{record(fmt::format("new{:03}", i), 0, 0, "", 512)});
    auto parts = split_batch(batch);
    ASSERT_GE(parts.size(), 2u);
    expect_fits(parts, MAX_BATCH_BYTES);
    Batch joined;
    for (auto& p : parts) joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, batch);

    EXPECT_TRUE(split_batch({}).empty());
    EXPECT_EQ(split_batch({sm::Remove{id("a")}}).size(), 1u);
}

}  // namespace
