/*
 * Checks deserialise_config, which reads a configuration record and returns either the config or
 * an error text of the form "invalid config file: line:column: message". Tests pass it whole
 * texts, or use parse and error_of from parse.hpp, which wrap extra keys around the two required
 * keys world and blocks. The results are compared against field defaults or exact error texts.
 * Together the tests pin which keys are required, how optional keys default, the check on the
 * record name, text length caps, nonzero and range checks, and the limit on the grid's block
 * count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse.hpp"
#include "rules/deserialise_config.hpp"

namespace {
using namespace skarvelons::rules;
using config_test::error_of;
using config_test::MINIMAL;
using config_test::parse;

// MINIMAL sets only world and blocks, so every other field here must come from its default:
// max_clients of eight, no instructions, empty discovery texts, no timer, no teams or flags, and
// default-constructed events, special areas, scoring and lobby.
TEST(Config, MinimalFileTakesEveryDefault) {
    auto c = deserialise_config("(" + MINIMAL + ")");
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(c->max_clients.has_value());
    EXPECT_EQ(c->max_clients->get(), 8u);
    EXPECT_FALSE(c->instructions.has_value());
    // MINIMAL writes the size as the integer pair (100, 80), which is accepted for the float Vec2.
    EXPECT_EQ(c->world.size, (skarvelons::utils::Vec2{100.0f, 80.0f}));
    EXPECT_FALSE(c->world.friendly_fire);
    EXPECT_TRUE(c->discovery.name.empty());
    EXPECT_TRUE(c->discovery.desc.empty());
    EXPECT_EQ(c->blocks.block_size.get(), 1u);
    EXPECT_EQ(c->blocks.grid_size, (skarvelons::utils::UVec2{100, 80}));
    // MINIMAL lists a single op, Constant(0.0), so exactly one op must be kept.
    ASSERT_EQ(c->blocks.ops.size(), 1u);
    EXPECT_EQ(c->events, config::events::EventConfig{});
    EXPECT_EQ(c->special_areas, config::special_areas::SpecialAreaConfig{});
    EXPECT_EQ(c->scoring, config::scoring::ScoringConfig{});
    EXPECT_EQ(c->lobby, config::LobbyConfig{});
    EXPECT_FALSE(c->timer.has_value());
    EXPECT_TRUE(c->teams.empty());
    EXPECT_TRUE(c->flags.empty());
}

// The record name Config is optional, and comments, line breaks and trailing commas inside tuples,
// lists and records must not change the result.
TEST(Config, NamedUnnamedAndSpreadOverLinesAreTheSame) {
    auto bare = deserialise_config("(" + MINIMAL + ")");
    auto named = deserialise_config("Config(" + MINIMAL + ")");
    auto spread = deserialise_config(
        "// a world\n"
        "Config(\n"
        "    world: World(size: Vec2(100, 80),),\n"
        "    blocks: Blocks(\n"
        "        block_size: 1,\n"
        "        grid_size: UVec2(100, 80,),\n"
        "        ops: [\n"
        "            Constant(0.0),\n"
        "        ],\n"
        "    ),\n"
        ")\n"
        "\n// the end\n");
    // On failure only spread's error is printed; if bare or named fails while spread succeeds, the
    // message is empty.
    ASSERT_TRUE(bare && named && spread) << (spread ? "" : spread.error());
    EXPECT_EQ(bare->world, named->world);
    EXPECT_EQ(bare->world, spread->world);
    EXPECT_EQ(bare->blocks.grid_size, spread->blocks.grid_size);
}

// Keys left out of a given record keep their defaults, so the lobby and the first team are checked
// for fields the text never sets.
TEST(Config, TheExampleOfASmallCompleteFile) {
    auto c = deserialise_config(R"(Config(
    max_clients: Some(16),
    world: World(size: (120.0, 120.0)),
    blocks: Blocks(block_size: 2, grid_size: (60, 60), ops: [Constant(0.0)]),
    lobby: Lobby(time: 10.0, min_players: 2),
    teams: [
        Team(name: "Red", colour: "red", aliases: ["r"]),
        Team(name: "Blue", colour: "blue", aliases: ["b"]),
    ],
)
)");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->max_clients->get(), 16u);
    EXPECT_EQ(c->blocks.block_size.get(), 2u);
    EXPECT_EQ(c->lobby.time, 10.0);
    EXPECT_EQ(c->lobby.min_players, 2u);
    // reset_if_no_players does not appear in the text, so this true value comes from the Lobby
    // default.
    EXPECT_TRUE(c->lobby.reset_if_no_players);
    ASSERT_EQ(c->teams.size(), 2u);
    EXPECT_EQ(c->teams[1].name.view(), "Blue");
    EXPECT_EQ(c->teams[1].colour, "blue");
    EXPECT_EQ(c->teams[1].aliases, (std::vector<std::string>{"b"}));
    EXPECT_FALSE(c->teams[0].base.has_value());
}

// max_clients accepts None and the largest 64-bit unsigned value, 18446744073709551615. A bare
// number is accepted only when the implicit_some extension header comes first; without the header
// it fails with "Expected option", as RootErrors shows.
TEST(Config, RootKeys) {
    auto none = parse("max_clients: None");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->max_clients.has_value());
    auto most = parse("max_clients: Some(18446744073709551615)");
    ASSERT_TRUE(most);
    EXPECT_EQ(most->max_clients->get(), 18446744073709551615u);
    auto implicit = parse("max_clients: 5", "#![enable(implicit_some)]\n");
    ASSERT_TRUE(implicit);
    EXPECT_EQ(implicit->max_clients->get(), 5u);

    // A Discovery record given only a name leaves desc empty.
    auto text = parse("instructions: Some(\"Capture the flag.\"), discovery: Discovery(name: \"Arena\")");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->instructions->as_str(), "Capture the flag.");
    EXPECT_EQ(text->discovery.name.view(), "Arena");
    EXPECT_TRUE(text->discovery.desc.empty());

    // The blocks record may be written without its Blocks name, and its ops list may be empty.
    auto world = deserialise_config(
        "(world: World(size: (1.5, 2), friendly_fire: true), blocks: (block_size: 1, grid_size: (1, 1), ops: []))");
    ASSERT_TRUE(world);
    EXPECT_TRUE(world->world.friendly_fire);
    EXPECT_EQ(world->world.size, (skarvelons::utils::Vec2{1.5f, 2.0f}));
}

// Each text has an inclusive length cap: instructions up to 4096 characters, the discovery name up
// to 64 and desc up to 512. One character more is refused with "string too long".
TEST(Config, CappedTexts) {
    const std::string room(4096, 'i');
    EXPECT_EQ(error_of("instructions: Some(\"" + room + "\")"), "ok");
    EXPECT_EQ(error_of("instructions: Some(\"" + room + "i\")"),
              "invalid config file: 1:4215: string too long");
    EXPECT_EQ(error_of("discovery: (name: \"" + std::string(64, 'n') + "\")"), "ok");
    EXPECT_EQ(error_of("discovery: (name: \"" + std::string(65, 'n') + "\")"),
              "invalid config file: 1:182: string too long");
    EXPECT_EQ(error_of("discovery: (desc: \"" + std::string(512, 'd') + "\")"), "ok");
    EXPECT_EQ(error_of("discovery: (desc: \"" + std::string(513, 'd') + "\")"),
              "invalid config file: 1:630: string too long");
}

// One whole input text paired with the exact error it must produce.
struct Case {
    std::string text;
    std::string expected;
};

TEST(Config, RootErrors) {
    const std::string blocks = "blocks: (block_size: 1, grid_size: (1, 1), ops: [])";
    const std::vector<Case> cases = {
        {"", "invalid config file: 1:1: Expected opening `(` for struct `Config`"},
        {"// nothing\n/* at all */", "invalid config file: 2:13: Expected opening `(` for struct `Config`"},
        {"()", "invalid config file: 1:2: Unexpected missing field `world` in `Config`"},
        {"(" + blocks + ")", "invalid config file: 1:53: Unexpected missing field `world` in `Config`"},
        {"(world: (size: (1, 1)))", "invalid config file: 1:23: Unexpected missing field `blocks` in `Config`"},
        {"(world: (friendly_fire: true), " + blocks + ")",
         "invalid config file: 1:29: Unexpected missing field `size` in `World`"},
        {"(world: (size: (1, 1)), world: (size: (1, 1)), " + blocks + ")",
         "invalid config file: 1:30: Unexpected duplicate field `world` in `Config`"},
        {"(world: (size: (1, 1)), " + blocks + ", " + blocks + ")",
         "invalid config file: 1:84: Unexpected duplicate field `blocks` in `Config`"},
        {"Cfg(world: (size: (1, 1)), " + blocks + ")",
         "invalid config file: 1:4: Expected struct `Config` but found `Cfg`"},
        {"(world: (size: (1, 1)), " + blocks + ") (world: (size: (1, 1)), " + blocks + ")",
         "invalid config file: 1:78: Non-whitespace trailing characters"},
        {"(world: (size: (1, 1)), " + blocks + ", max_clients: Some(0))",
         "invalid config file: 1:97: Expected a nonzero usize but found the unsigned integer `0` instead"},
        {"(world: (size: (1, 1)), " + blocks + ", max_clients: 5)",
         "invalid config file: 1:91: Expected option"},
        {"(world: (size: (1, 1)), " + blocks + ", worlds: 1)",
         "invalid config file: 1:84: Unexpected field named `worlds` in `Config`, expected one of "
         "`max_clients`, `instructions`, `world`, `discovery`, `blocks`, `events`, `special_areas`, "
         "`scoring`, `lobby`, `timer`, `teams`, `flags` instead"},
        {"(world: (size: (1, 1), wrap: true), " + blocks + ")",
         "invalid config file: 1:28: Unexpected field named `wrap` in `World`, expected either "
         "`size` or `friendly_fire` instead"},
        {"(world: (size: (1, 1)), discovery: (title: \"\"), " + blocks + ")",
         "invalid config file: 1:42: Unexpected field named `title` in `Discovery`, expected either "
         "`name` or `desc` instead"},
        {"(world: (size: (1, 1)), blocks: (block_size: 0, grid_size: (1, 1), ops: []))",
         "invalid config file: 1:47: Expected a nonzero u32 but found the unsigned integer `0` instead"},
        {"(world: (size: (1, 1)), blocks: (block_size: 1, grid_size: (1, -1), ops: []))",
         "invalid config file: 1:64: Expected integer"},
    };
    // ASSERT_FALSE stops at the first text that unexpectedly parses, so error() is never read from
    // a successful result.
    for (const auto& c : cases) {
        auto r = deserialise_config(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.expected) << c.text;
    }
}

// The block count grid_size.x × grid_size.y must fit in 32 bits. 65536 × 65535 = 4294901760
// passes, and so does 4294967295 × 1. 65536 × 65536 = 4294967296 exceeds 4294967295, so it is
// refused while the file is read.
TEST(Config, GridWhoseBlockCountDoesNotFitIsRefusedWhenRead) {
    const auto grid = [](const std::string& size) {
        return deserialise_config("(world: (size: (1, 1)), blocks: (block_size: 1, grid_size: " + size +
                                  ", ops: []))");
    };
    EXPECT_TRUE(grid("(65536, 65535)"));
    EXPECT_TRUE(grid("(4294967295, 1)"));
    auto big = grid("(65536, 65536)");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(),
              "invalid config file: 1:84: invalid `grid_size` in `Blocks`: 65536 × 65536 is 4294967296 "
              "blocks, more than 4294967295");
    // The product of two maximal 32-bit sizes also exceeds the limit and is refused.
    EXPECT_FALSE(grid("(4294967295, 4294967295)"));
}

}  // namespace
