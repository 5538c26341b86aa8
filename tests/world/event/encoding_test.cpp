/*
 * Checks the byte form of world events and world updates through the encode and decode helpers.
 * Each listed event must encode to exactly its given bytes and decode back to an equal value. A
 * world update holding a pre-event and two player entries must round-trip the same way. Malformed
 * forms must fail with an error whose message contains a given fragment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/world_builder.hpp"
#include "utils/encoding/encoding.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using test::pid;
namespace ev = world::event;
namespace enc = utils::encoding;

// Widens brace lists of small ints into byte vectors. The cast keeps only the low 8 bits, so each
// literal is expected to lie in 0..255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<std::uint8_t> out;
    for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Dereferences the result of try_new without checking it, so it is only fit for names the tests
// expect to be accepted, such as "a", "" and "xy".
player::style::PlayerName name(std::string_view s) { return *player::style::PlayerName::try_new(s); }

TEST(EventEncoding, ByteExactForms) {
    struct Case {
        WorldEvent event;
        std::vector<std::uint8_t> form;
    };
    // Every event alternative appears at least once, in index order. The leading byte of each form
    // matches the position of its alternative. RefusedForms relies on this when it feeds 16 and
    // expects a bound of 16.
    const std::vector<Case> cases{
        {ev::NewPlayer{pid(1), {name("a"), {255, 63, 31}}, std::nullopt}, bytes({0, 1, 1, 0x61, 255, 63, 31, 0})},
        {ev::NewPlayer{pid(2), {name(""), {0, 0, 0}}, TeamId(3)}, bytes({0, 2, 0, 0, 0, 0, 1, 3})},
        {ev::RemovePlayer{pid(300)}, bytes({1, 251, 0x2c, 0x01})},
        {ev::RevivePlayer{pid(250)}, bytes({2, 250})},
        {ev::PlayerPos{pid(1), {1.0f, -2.0f}, ev::MoveKind::Teleport},
         bytes({3, 1, 0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0, 1})},
        {ev::PlayerVel{pid(1), {0.0f, -0.0f}}, bytes({4, 1, 0, 0, 0, 0, 0, 0, 0, 0x80})},
        {ev::PlayerAmmo{pid(1), AmmoCount::infinite()}, bytes({5, 1, 252, 255, 255, 255, 255})},
        {ev::PlayerHealth{pid(1), 50.0f}, bytes({6, 1, 0, 0, 0x48, 0x42})},
        {ev::PlayerEffect{pid(1), Effect::Damage, {1.0f, 2.0f}, true},
         bytes({7, 1, 3, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 1})},
        {ev::PlayerName{pid(1), name("xy")}, bytes({8, 1, 2, 0x78, 0x79})},
        {ev::PlayerColour{pid(1), {1, 2, 3}}, bytes({9, 1, 1, 2, 3})},
        {ev::PlayerTeam{pid(1), std::nullopt}, bytes({10, 1, 0})},
        {ev::NewAmmoCrate{{0.0f, 1.0f}}, bytes({11, 0, 0, 0, 0, 0, 0, 0x80, 0x3f})},
        {ev::NewPowerup{{0.0f, 0.0f}, PowerupType::Teleportation}, bytes({12, 0, 0, 0, 0, 0, 0, 0, 0, 5})},
        {ev::FlagState{2, flag::Fixed{{0.0f, 0.0f}}}, bytes({13, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {ev::FlagState{70000, flag::Following{pid(5), {{0.0f, 0.0f}, 0.5f}}},
         bytes({13, 252, 0x70, 0x11, 0x01, 0x00, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3f})},
        {ev::ClearItems{}, bytes({14})},
        {ev::Bytes{{7, 8}}, bytes({15, 2, 7, 8})},
    };
    for (const Case& c : cases) {
        // The variant index alone does not tell the two NewPlayer cases or the two FlagState cases
        // apart, so a failure in those is found by its bytes.
        SCOPED_TRACE(c.event.index());
        EXPECT_EQ(enc::encode(c.event), c.form);
        // Decoding is checked separately from encoding, so a form that encodes right but is read
        // back differently still fails.
        auto back = enc::decode<WorldEvent>(c.form);
        // An ASSERT inside the loop returns from the whole test, so a failed decode also skips
        // every later case.
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, c.event);
    }
}

// Checks a world update that holds a pre-event list and a map of per-player input entries.
TEST(EventEncoding, WorldUpdateForm) {
    WorldUpdate u;
    u.pre_events = {ev::ClearItems{}};
    // 4095 is the largest direction the decoder accepts; RefusedForms shows that 4096 is refused.
    u.players[pid(3)] = PlayerUpdate{Direction(4095), InputState(0x14)};
    u.players[pid(1)] = PlayerUpdate{Direction(0), InputState(4)};
    // Players are inserted with the larger id first. The expected bytes therefore pin the order in
    // which entries are written, as well as their content.
    const auto form = bytes({1, 14, 2, 1, 0, 4, 3, 251, 0xff, 0x0f, 0x14, 0});
    EXPECT_EQ(enc::encode(u), form);
    auto back = enc::decode<WorldUpdate>(form);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, u);
}

// Feeds malformed forms to decode and checks that each one is refused with a matching error text.
TEST(EventEncoding, RefusedForms) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> form;
        // Direction limits are only reached through the WorldUpdate decoder, which is why that
        // case needs this flag.
        bool update;  // decode as a WorldUpdate
        std::string error;  // a part of the error text
    };
    // Declares a name length of 101 and supplies 101 bytes, one more than the 100-byte limit the
    // case label names.
    std::vector<std::uint8_t> long_name{8, 1, 101};
    long_name.insert(long_name.end(), 101, 0x61);
    const std::vector<Case> cases{
        {"variant 16", bytes({16}), false, "variant index 0 <= i < 16"},
        {"effect 5", bytes({7, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false, "variant index 0 <= i < 5"},
        {"power-up kind 6", bytes({12, 0, 0, 0, 0, 0, 0, 0, 0, 6}), false, "variant index 0 <= i < 6"},
        {"move kind 2", bytes({3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2}), false, "variant index 0 <= i < 2"},
        {"flag state 2", bytes({13, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}), false, "variant index 0 <= i < 2"},
        {"show flag 2", bytes({7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}), false, "2"},
        {"name over 100 bytes", long_name, false, "string too long"},
        {"direction 4096", bytes({0, 1, 7, 251, 0x00, 0x10, 4, 0}), true, "invalid direction"},
        {"ends early", bytes({0, 1, 1, 0x61, 255, 63}), false, ""},
        {"update ends early", bytes({0, 0}), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = c.update ? enc::decode<WorldUpdate>(c.form).error() : enc::decode<WorldEvent>(c.form).error();
        // An empty fragment is found in every string, so the two "ends early" cases only require
        // that decoding fails.
        EXPECT_NE(error.message.find(c.error), std::string::npos) << error.message;
    }
    // 4095 is the largest heading accepted.
    EXPECT_TRUE(enc::decode<WorldUpdate>(bytes({0, 1, 7, 251, 0xff, 0x0f, 4, 0})).has_value());
}

}  // namespace
