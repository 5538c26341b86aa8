// The wire forms of the message families and their limits.
#include <gtest/gtest.h>

#include "support/hex.hpp"
#include "utils/debug/debug.hpp"
#include "utils/encoding/encoding.hpp"
#include "wire/message/message.hpp"

namespace skarvelons::test {
namespace {

namespace msg = wire::message;
namespace enc = skarvelons::utils::encoding;

// Decodes the bytes as T, records a failure if decoding succeeds, and returns the error message,
// or an empty string when there was none to compare.
template <class T>
std::string fault(const std::vector<std::uint8_t>& bytes) {
    auto r = enc::decode<T>(bytes);
    EXPECT_FALSE(r.has_value()) << to_hex(bytes);
    return r ? std::string() : r.error().message;
}

TEST(MessageFamilies, ByteExactItems) {
    // Each family encodes its variant index as one byte, then the payload. A Timer with default
    // fields fits in one more zero byte.
    EXPECT_EQ(to_hex(enc::encode(msg::WorldMessage(msg::world_message::GameSound{msg::GameSoundKind::Start}))), "06 00");
    EXPECT_EQ(to_hex(enc::encode(msg::WorldMessage(msg::world_message::Timer{}))), "03 00");
    // 300 does not fit one varint byte, so the spectator count becomes the 0xfb marker and two
    // little-endian bytes.
    EXPECT_EQ(to_hex(enc::encode(msg::MiscMessage(msg::misc_message::SpectatorCount{300}))), "01 fb 2c 01");
    EXPECT_EQ(to_hex(enc::encode(msg::ClientTextInput(msg::text_input::Command{msg::Text::new_truncate("help")}))),
              "01 04 68 65 6c 70");
    EXPECT_EQ(to_hex(enc::encode(msg::ClientTextInput(
                  msg::text_input::Chat{msg::ChatKind::Team, msg::Text::new_truncate("gg")}))),
              "00 00 02 67 67");
    msg::InputPair pair;
    pair.update.dir = world::player::direction::Direction(4095);
    pair.update.input_state = world::player::input_state::InputState(0x14);
    pair.count = 0;  // legal: applies no step
    // Direction 4095 needs the two-byte form: fb ff 0f. The input state is one byte, and the count
    // of 0 is one more.
    EXPECT_EQ(to_hex(enc::encode(pair)), "fb ff 0f 14 00");
    // A relayed chat line: kind, style (name, three colour bytes), text.
    msg::text_output::Chat chat{msg::ChatKind::Global,
                                world::player::style::PlayerStyle{*world::player::style::PlayerName::try_new("Ada"),
                                                                  world::colour::Colour(1, 2, 3)},
                                msg::Text::new_truncate("hi")};
    // The bytes are: TextOutput index, Chat index, Global, the name "Ada" with length 3, colour
    // bytes 1 2 3, then "hi" with length 2.
    EXPECT_EQ(to_hex(enc::encode(msg::MiscMessage(msg::misc_message::TextOutput{chat}))),
              "00 00 01 03 41 64 61 01 02 03 02 68 69");
}

TEST(MessageFamilies, EveryItemReadsBack) {
    msg::world_message::InitWorld init;
    init.id = world::PlayerId(9);
    init.block_size = utils::NonZeroU32::must(24);
    init.width = 3;
    init.height = 5;
    init.runs = {1, 2, 3};
    init.world.teams.resize(2);
    msg::world_message::Update update;
    update.acked_steps = 77;
    update.update.players[world::PlayerId(4)] = msg::PlayerUpdate{world::player::direction::Direction(12),
                                                 world::player::input_state::InputState(5)};
    wire::timer::Timer timer;
    timer.now = 1.5;
    timer.limit = 90.0;
    timer.counting = wire::timer::Counting::Down;
    timer.format = wire::timer::Format::Mss;
    msg::world_message::DScores d;
    d.changes.players[world::PlayerId(3)] = 5;
    d.changes.teams[world::TeamId(1)] = std::nullopt;
    // Eight items, as many as the variant indexes the WorldMessage decoder accepts. Nested fields
    // are filled in so map entries, optional team scores and timer settings all round-trip.
    const std::vector<msg::WorldMessage> world_items = {
        init,
        update,
        msg::world_message::SanityCheck{},
        msg::world_message::Timer{timer},
        msg::world_message::Scores{},
        d,
        msg::world_message::GameSound{msg::GameSoundKind::Win},
        msg::world_message::Extension{{9, 9}},
    };
    for (const auto& m : world_items) {
        auto back = enc::decode<msg::WorldMessage>(enc::encode(m));
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, m) << skarvelons::utils::debug::to_string(m);
    }
}

TEST(MessageFamilies, Limits) {
    // A text of exactly 4096 bytes is accepted; 4097 is refused.
    auto chat_of = [](std::size_t n) {
        // The bytes start with the Chat variant index and Global, then a length-prefixed text of n
        // bytes written by the same encoding Writer.
        std::vector<std::uint8_t> b = {0x00, 0x01};  // Chat, Global
        enc::Writer w(b);
        w.string(std::string(n, 'x'));
        return b;
    };
    EXPECT_TRUE(enc::decode<msg::ClientTextInput>(chat_of(4096)).has_value());
    EXPECT_EQ(fault<msg::ClientTextInput>(chat_of(4097)), "string too long");
    // Each family refuses a variant index at or past its count: 8 for WorldMessage, 3 for
    // MiscMessage and ClientTextInput, 2 for chat kinds, and 3 for game sounds.
    EXPECT_EQ(fault<msg::WorldMessage>(from_hex("08")), "invalid value: integer `8`, expected variant index 0 <= i < 8");
    EXPECT_EQ(fault<msg::MiscMessage>(from_hex("03")), "invalid value: integer `3`, expected variant index 0 <= i < 3");
    EXPECT_EQ(fault<msg::ClientTextInput>(from_hex("03")),
              "invalid value: integer `3`, expected variant index 0 <= i < 3");
    EXPECT_EQ(fault<msg::ClientTextInput>(from_hex("00 02 00")),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");
    EXPECT_EQ(fault<msg::WorldMessage>(from_hex("06 03")), "invalid value: integer `3`, expected variant index 0 <= i < 3");
    // fb 00 10 is direction 4096, one past 4095 in ByteExactItems, and it is refused with its own
    // message.
    EXPECT_EQ(fault<msg::InputPair>(from_hex("fb 00 10 00 01")), "invalid direction");
    // Variant 2 here is complete after its first payload byte, so the last 00 is left over and the
    // whole decode fails.
    EXPECT_EQ(fault<msg::MiscMessage>(from_hex("02 00 00")), "Slice had bytes remaining after deserialization");
    // A name over 100 bytes in a relayed chat line.
    std::vector<std::uint8_t> long_name = {0x00, 0x00, 0x01, 101};
    long_name.insert(long_name.end(), 101, 'n');
    EXPECT_EQ(fault<msg::MiscMessage>(long_name), "string too long");
}

TEST(MessageFamilies, InitWorldRefusesBlockSizeZeroAndKeepsAnyExtension) {
    msg::world_message::InitWorld init;
    init.block_size = utils::NonZeroU32::must(1);
    init.extension = {1, 2, 3};
    auto bytes = enc::encode(msg::WorldMessage(init));
    EXPECT_TRUE(enc::decode<msg::WorldMessage>(bytes).has_value());
    // The block size follows the variant index, the id and the world.
    auto world_len = enc::encode(init.world).size();
    // One byte for the variant index and one for the default id, then the world's own encoding, so
    // the block size's first byte sits at 2 + world_len.
    const std::size_t at = 2 + world_len;
    ASSERT_EQ(bytes[at], 1);
    bytes[at] = 0;
    EXPECT_EQ(fault<msg::WorldMessage>(bytes), "invalid value: integer `0`, expected a nonzero u32");
}

}  // namespace
}  // namespace skarvelons::test
