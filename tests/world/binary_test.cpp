/*
 * Tests the binary form of a whole world. It covers exact byte layouts for small worlds and single
 * fields, and round trips of a world with something in every container. It also covers the
 * reader's error texts, name caps, repeated player ids, truncated and trailing input, and the
 * debug text. The helpers build a plain player, a one-player world and a rich world.
 * decode_error_after patches bytes so each refusal is reached from an otherwise valid encoding. A
 * player's age is not encoded and reads back as zero.
 */
#include "world/binary.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "support/hex.hpp"

namespace {
using namespace skarvelons::world;
namespace enc = skarvelons::utils::encoding;
using skarvelons::test::from_hex;
using skarvelons::test::to_hex;

// The hex expectations below depend on these exact field values, so changing any field here
// changes those byte strings.
Player plain_player(std::string_view name = "a") {
    Player p;
    p.pos = {0.0f, 0.0f};
    p.vel = {0.0f, 0.0f};
    p.dir = Direction(0);
    p.health = 50.0f;
    p.cooldown = 0.0f;
    p.ammo = AmmoCount(10);
    p.input_state = InputState(4);
    p.style.name = *player::style::PlayerName::try_new(name);
    p.style.colour = Colour(255, 63, 31);
    return p;
}

// A fixed rng state keeps the whole encoding fixed.
World one_player_world() {
    World w;
    w.config = {{100.0f, 100.0f}, false};
    w.players.emplace(PlayerId(1), plain_player());
    w.rng = Rng::from_state({1, 2, 3, 4});
    return w;
}

// A world with something in every container.
World rich_world() {
    // Edge values test bit-exact transport: a negative zero, a NaN with a payload, the highest
    // direction, infinite ammo and a multi-byte UTF-8 name. Also included are a player id above
    // 2^31, a 300-byte team name and both kinds of bullet owner.
    World w;
    w.config = {{-0.0f, 1e30f}, true};
    Player p = plain_player("\xC3\xA9t\xC3\xA9");
    p.pos = {1.5f, -2.25f};
    p.vel = {std::bit_cast<float>(0x7fc00123u), -0.0f};
    p.dir = Direction(4095);
    p.ammo = AmmoCount::infinite();
    p.input_state = InputState(0x3F);
    p.team = TeamId(3);
    p.age = 200;
    w.players.emplace(PlayerId(4000000000u), p);
    w.players.emplace(PlayerId(2), plain_player("b"));
    w.teams = {Team{skarvelons::utils::ArcStr(std::string(300, 't')), Colour(1, 2, 3)}, Team{}};
    w.bullets.bullets.push_back(Bullet{{1, 2}, {3, 4}, {0.6f, 0.8f}, 7.5f, 0.25f, PlayerId(2), std::nullopt});
    w.bullets.bullets.push_back(Bullet{{5, 6}, {7, 8}, {1, 0}, 1.0f, 0.0f, std::nullopt, TeamId(70000)});
    w.ammo_crates.push_back(AmmoCrate{{9, 9}, 0.5f, 0.75f});
    w.powerups.push_back(Powerup{{1, 1}, 1.0f, 2.0f, PowerupType::Teleportation});
    w.powerups.push_back(Powerup{{2, 2}, 0.0f, 0.0f, PowerupType::Speed});
    powerup::active_effects::EffectSlots slots{};
    slots[2] = {3.0f, 1.5f};
    w.effects.effects.emplace(PlayerId(2), slots);
    w.rng = Rng::seed_from_u64(99);
    w.special_areas.push_back(SpecialArea{{0, 0}, {10, 20}, ColourAlpha(1, 2, 3, 4)});
    w.flags.push_back(Flag{flag::Fixed{{3.0f, 4.0f}}, ColourAlpha(255, 255, 255, 255)});
    w.flags.push_back(Flag{flag::Following{PlayerId(2), {{0.5f, -0.5f}, 0.1f}}, ColourAlpha(9, 8, 7, 6)});
    return w;
}

TEST(WorldBinary, EmptyWorldIs37Bytes) {
    World w;
    // Rng words of 65536 and above need longer integer forms. With every container empty, the
    // world is 37 bytes.
    w.rng = Rng::from_state({65536, 70000, 4294967295u, 100000});
    const auto bytes = encode_world(w);
    EXPECT_EQ(bytes.size(), 37u);
    EXPECT_EQ(to_hex(bytes),
              "00 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 "
              "fc 00 00 01 00 fc 70 11 01 00 fc ff ff ff ff fc a0 86 01 00 "
              "00 00");
}

TEST(WorldBinary, OnePlayerWorldIs55Bytes) {
    const auto bytes = encode_world(one_player_world());
    EXPECT_EQ(to_hex(bytes),
              "00 00 c8 42 00 00 c8 42 00 "
              "01 01 "
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 "
              "00 00 48 42 "
              "00 00 00 00 "
              "0a 04 01 61 ff 3f 1f 00 "
              "00 00 00 00 00 "
              "01 02 03 04 "
              "00 00");
    EXPECT_EQ(bytes.size(), 55u);
}

TEST(WorldBinary, PlayerFieldForms) {
    auto player_hex = [](const Player& p) { return to_hex(enc::encode(p)); };
    Player p = plain_player();
    const std::string head = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    // Direction 250 takes one byte and 251 takes three, which is where the integer form grows.
    p.dir = Direction(250);
    EXPECT_EQ(player_hex(p), head + "fa 00 00 48 42 00 00 00 00 0a 04 01 61 ff 3f 1f 00");
    p.dir = Direction(251);
    EXPECT_EQ(player_hex(p), head + "fb fb 00 00 00 48 42 00 00 00 00 0a 04 01 61 ff 3f 1f 00");
    p.dir = Direction(0);
    // Infinite ammo and a set team change only the ammo bytes and the trailing team field; the
    // 16-byte head stays the same.
    p.ammo = AmmoCount::infinite();
    p.team = TeamId(3);
    EXPECT_EQ(player_hex(p), head + "00 00 00 48 42 00 00 00 00 fc ff ff ff ff 04 01 61 ff 3f 1f 01 03");
}

TEST(WorldBinary, FixedFlag) {
    const Flag f{flag::Fixed{{0.0f, 0.0f}}, ColourAlpha(255, 255, 255, 255)};
    EXPECT_EQ(to_hex(enc::encode(f)), "00 00 00 00 00 00 00 00 00 ff ff ff ff");
    // Both flag variants are checked. The following flag uses a player id of 300, which needs a
    // longer integer form.
    const Flag g{flag::Following{PlayerId(300), {{1.0f, 0.0f}, 0.5f}}, ColourAlpha(1, 2, 3, 4)};
    EXPECT_EQ(to_hex(enc::encode(g)), "01 fb 2c 01 00 00 80 3f 00 00 00 00 00 00 00 3f 01 02 03 04");
}

TEST(WorldBinary, RoundTripKeepsEverythingButAge) {
    const World w = rich_world();
    const auto bytes = encode_world(w);
    auto back = decode_world(bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // Age is not transmitted, so every age in the expected world is set to zero.
    World want = w;
    for (auto& [id, p] : want.players) p.age = 0;
    EXPECT_EQ(back->players.at(PlayerId(4000000000u)).age, 0);
    // Compare bit for bit (NaN payloads and negative zeros included).
    EXPECT_EQ(encode_world(*back), bytes);
    // A NaN never compares equal, so the NaN velocity is zeroed on both sides before the
    // structural comparison. Bit-exactness was already checked by re-encoding.
    back->players.at(PlayerId(4000000000u)).vel.x = 0.0f;
    want.players.at(PlayerId(4000000000u)).vel.x = 0.0f;
    EXPECT_EQ(*back, want);
    // The size x must come back as negative zero, which an == comparison could not tell apart from
    // zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->config.size.x), 0x80000000u);
}

// Encodes a world, patches one byte range and decodes it again.
std::string decode_error_after(const World& w, std::string_view find_hex, std::string_view replace_hex) {
    // Only the first match of find_hex is replaced. A missing pattern returns a marker string
    // instead of failing, so a stale pattern shows up as a mismatch in the caller's expectation.
    auto bytes = encode_world(w);
    const auto find = from_hex(find_hex), repl = from_hex(replace_hex);
    auto it = std::search(bytes.begin(), bytes.end(), find.begin(), find.end());
    if (it == bytes.end()) return "(pattern not found)";
    const auto at = static_cast<std::size_t>(it - bytes.begin());
    // Erasing and then inserting lets the replacement be longer or shorter than the pattern.
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + find.size()));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), repl.begin(), repl.end());
    auto r = decode_world(bytes);
    // A successful decode returns "(decoded)", so cases that must be accepted are checked the same
    // way as refusals.
    return r ? "(decoded)" : r.error().message;
}

TEST(WorldBinary, ReaderRefusals) {
    World w = one_player_world();
    // Player: 16 bytes of pos/vel, then dir 0 and health 50.
    const std::string dir_and_health = "00 00 00 48 42";
    // The first patch writes an out-of-range direction and is refused. The second uses the same
    // longer form with an in-range value and decodes, so only the value is judged, not the form.
    EXPECT_EQ(decode_error_after(w, dir_and_health, "fb 00 10 00 00 48 42"), "invalid direction");
    EXPECT_EQ(decode_error_after(w, dir_and_health, "fb ff 0f 00 00 48 42"), "(decoded)");
    // A value too wide for its field is refused, and the message carries the version hint.
    EXPECT_EQ(decode_error_after(w, dir_and_health, "fc 00 00 01 00 00 00 48 42"),
              "Invalid u16 65536: you may have a version disagreement?");
    EXPECT_EQ(decode_error_after(w, "0a 04 01 61", "fd 00 00 00 00 01 00 00 00 04 01 61"),
              "Invalid u32 4294967296: you may have a version disagreement?");
    // Each patch changes one byte: a bool that is neither 0 nor 1, an enum tag past its variants,
    // and a name byte that is not valid UTF-8.
    EXPECT_EQ(decode_error_after(w, "c8 42 00 01 01", "c8 42 02 01 01"),
              "invalid u8 while decoding bool, expected 0 or 1, found 2");
    EXPECT_EQ(decode_error_after(w, "ff 3f 1f 00", "ff 3f 1f 02"), "tag for enum is not valid, found 2");
    EXPECT_EQ(decode_error_after(w, "01 61 ff", "01 ff ff"),
              "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0");

    // The powerup is removed before the flag is added, so each pattern matches only the bytes
    // meant for it.
    w.powerups.push_back(Powerup{{0, 0}, 0.0f, 0.0f, PowerupType::Teleportation});
    EXPECT_EQ(decode_error_after(w, "00 00 00 00 05 00 01 02 03 04", "00 00 00 00 06 00 01 02 03 04"),
              "invalid value: integer `6`, expected variant index 0 <= i < 6");
    w.powerups.clear();
    w.flags.push_back(Flag{flag::Fixed{{0.0f, 0.0f}}, ColourAlpha(1, 2, 3, 4)});
    EXPECT_EQ(decode_error_after(w, "01 00 00 00 00 00 00 00 00 00 01 02 03 04",
                                 "01 02 00 00 00 00 00 00 00 00 01 02 03 04"),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(WorldBinary, NameCaps) {
    World w = one_player_world();
    // A 100-byte name survives a round trip, so 100 is within the cap.
    w.players.at(PlayerId(1)).style.name = *player::style::PlayerName::try_new(std::string(100, 'x'));
    ASSERT_TRUE(decode_world(encode_world(w)).has_value());
    // Grow the name to 101 bytes by hand.
    auto bytes = encode_world(w);
    // The length prefix sits right before the run of 'x' bytes. Raising it to 101 and inserting
    // one more 'x' keeps the stream consistent except for the cap.
    auto at = std::search_n(bytes.begin(), bytes.end(), 100, std::uint8_t{'x'});
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(*(at - 1), 100);
    *(at - 1) = 101;
    bytes.insert(at, std::uint8_t{'x'});
    EXPECT_EQ(decode_world(bytes).error().message, "string too long");
    // Team names have no cap.
    w.teams.push_back(Team{skarvelons::utils::ArcStr(std::string(5000, 'y')), Colour()});
    EXPECT_TRUE(decode_world(encode_world(w)).has_value());
}

TEST(WorldBinary, RepeatedPlayerIdReplacesEarlierEntry) {
    // Two entries with id 1, the second with 11 rounds.
    World w = one_player_world();
    auto bytes = encode_world(w);
    // The asserts pin the layout: the single player's 33 bytes start at offset 11, and index 25 of
    // that slice is its ammo byte.
    std::vector<std::uint8_t> player(bytes.begin() + 11, bytes.begin() + 11 + 33);
    ASSERT_EQ(player[25], 0x0a);
    // Rebuilds the stream as the first 9 bytes, a count of 2, then id 1 with the player twice,
    // then everything after the original player entry. 9 plus the count and id bytes gives the
    // offset of 11.
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + 9);
    out.push_back(2);
    out.push_back(1);
    out.insert(out.end(), player.begin(), player.end());
    out.push_back(1);
    player[25] = 11;
    out.insert(out.end(), player.begin(), player.end());
    out.insert(out.end(), bytes.begin() + 44, bytes.end());
    auto back = decode_world(out);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->players.size(), 1u);
    // The later entry, with ammo 11, replaces the earlier one instead of causing an error.
    EXPECT_EQ(back->players.at(PlayerId(1)).ammo.value, 11u);
}

TEST(WorldBinary, TruncatedAndTrailingInput) {
    const auto bytes = encode_world(rich_world());
    // Every proper prefix, the empty one included, must fail with EndOfInput, never with another
    // error or a partial world.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto r = decode_world(std::span(bytes.data(), n));
        ASSERT_FALSE(r.has_value()) << n;
        ASSERT_EQ(r.error().kind, enc::ErrorKind::EndOfInput) << n;
    }
    auto longer = bytes;
    longer.push_back(0);
    // decode_world requires every byte to be used, unlike read_world below.
    EXPECT_EQ(decode_world(longer).error().message, "Slice had bytes remaining after deserialization");
    // The world's own reader leaves what follows for the message reader.
    enc::Reader r(longer);
    World w;
    ASSERT_TRUE(read_world(r, w));
    EXPECT_EQ(r.remaining(), 1u);
}

TEST(WorldBinary, DebugText) {
    World w = one_player_world();
    w.players.at(PlayerId(1)).age = 3;
    w.flags.push_back(Flag{flag::Fixed{{0.0f, 1.5f}}, ColourAlpha(1, 2, 3, 4)});
    // The debug text shows age, which the binary form drops.
    EXPECT_EQ(debug_string(w),
              "World { config: WorldConfig { size: Vec2(100.0, 100.0), friendly_fire: false }, "
              "players: {PlayerId(1): Player { pos: Vec2(0.0, 0.0), vel: Vec2(0.0, 0.0), dir: Direction(0), "
              "health: 50.0, cooldown: 0.0, ammo: AmmoCount(10), input_state: InputState(4), "
              "style: PlayerStyle { name: MaxLenArcStr(\"a\"), colour: Colour([255, 63, 31]) }, team: None, "
              "age: 3 }}, teams: [], bullets: Manager([]), ammo_crates: [], powerups: [], "
              "effects: ActiveEffects({}), rng: Xoshiro128StarStar { s: [1, 2, 3, 4] }, special_areas: [], "
              "flags: [Flag { state: Fixed(Vec2(0.0, 1.5)), colour: ColourAlpha([1, 2, 3, 4]) }] }");
}
}  // namespace
