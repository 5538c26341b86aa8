/*
 * Calls run with Play and Info commands in a build that has no client, so every play fails. The
 * tests therefore check which error comes first. The name is checked first, by its length in
 * bytes, then the colour, then the multiplayer start.
 */
#include <gtest/gtest.h>

#include "modes/run.hpp"

namespace skarvelons {
namespace {

// Builds a Play that sets only the name and colour, and leaves the other fields at their defaults.
std::expected<void, std::string> play(std::optional<std::string> name, std::optional<std::string> colour = {}) {
    Command::Play p;
    p.name = std::move(name);
    p.colour = std::move(colour);
    return run(Command{p});
}
std::expected<void, std::string> play(Command::Play p) { return run(Command{std::move(p)}); }

TEST(Dispatch, PlayNameLimitIsOneHundredBytes) {
    struct Case {
        std::string name;
        bool name_error;
    };
    const Case cases[] = {
        {std::string(100, 'a'), false},
        {std::string(101, 'a'), true},
        {"", false},
    };
    std::string three_byte_chars;
    for (int i = 0; i < 34; ++i) three_byte_chars += "\xe2\x82\xac";  // 102 bytes, 34 characters
    for (const auto& c : cases) {
        auto result = play(c.name);
        ASSERT_FALSE(result.has_value());  // no client in this build; the name passes or not
        EXPECT_EQ(result.error() == "invalid name: string too long", c.name_error) << result.error();
    }
    // These 34 characters would fit under a character limit, but at 102 bytes they exceed the byte
    // limit.
    EXPECT_EQ(play(three_byte_chars).error(), "invalid name: string too long");
}

TEST(Dispatch, PlayColourIsChecked) {
    EXPECT_EQ(play(std::nullopt, "notacolour").error(), "invalid colour: unknown colour");
    auto ok = play(std::nullopt, "red");
    ASSERT_FALSE(ok.has_value());
    // A valid colour gets past the colour check, so the error comes from a later step.
    EXPECT_FALSE(ok.error().starts_with("invalid colour")) << ok.error();
    // A bad name wins over a bad colour.
    EXPECT_EQ(play(std::string(101, 'x'), "notacolour").error(), "invalid name: string too long");
}

TEST(Dispatch, MultiplayerErrorsCarryTheirContext) {
    // A default Play is multiplayer, so its failure carries the multiplayer context; singleplayer
    // fails without it.
    EXPECT_TRUE(play(Command::Play{}).error().starts_with("failed starting multiplayer: "));
    Command::Play single;
    single.singleplayer = true;
    EXPECT_FALSE(play(single).error().starts_with("failed starting multiplayer: "));
}

TEST(Dispatch, InfoWithoutHostSucceeds) { EXPECT_TRUE(run(Command{Command::Info{}}).has_value()); }

TEST(Dispatch, InfoWithHostErrorsCarryTheirContext) {
    // The host gives no answer, so the failure comes from receiving and carries that context.
    auto result = run(Command{Command::Info{"127.0.0.1", 9}});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("failed receiving server info: ")) << result.error();
}

}  // namespace
}  // namespace skarvelons
