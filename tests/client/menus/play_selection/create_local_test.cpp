// The create-local screen's pieces without a display: the scan of the
// configs folder (which names count, load results, order, errors), the
// combo box lines, the status of a running server and the instructions for
// entering its address by hand.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <fstream>

#include "client/menus/play_selection/create_local.hpp"
#include "net/runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace skarvelons::create_local_test {
namespace {

namespace fs = std::filesystem;
namespace cl = client::menus::play_selection::create_local;

// good_config carries a discovery name, so its label reads "Arena (good.ron)"; nameless_config
// parses but has no discovery, so its label is just the file name.
const std::string good_config =
    "(world: (size: (20, 20)), blocks: (block_size: 1, grid_size: (20, 20), ops: [Constant(0.0)]), "
    "discovery: (name: \"Arena\", desc: \"d\"))";
const std::string nameless_config =
    "(world: (size: (20, 20)), blocks: (block_size: 1, grid_size: (20, 20), ops: [Constant(0.0)]))";

// Binary mode writes the text byte for byte.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// load_configs is a coroutine: it runs on a one-thread Runtime through co_spawn with use_future,
// and get() blocks until the scan has finished, before the Runtime is destroyed.
std::expected<cl::ConfigMap, std::string> scan(const fs::path& folder) {
    net::runtime::Runtime rt(1);
    return asio::co_spawn(rt.executor(), cl::load_configs({folder}), asio::use_future).get();
}

// A name is listed only when the text after its last dot is "ron" in any case and something
// precedes that dot: ".ron", "ron" and "a.ron.txt" are refused, as is a name containing the byte
// 0xff.
TEST(ConfigScan, ListedNamesCarryTheExtensionAfterTheirLastDot) {
    struct Case {
        std::string name;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"a.ron", true},         {"A.RON", true},     {"mixed.RoN", true}, {"two.dots.ron", true},
        {"a.rons", false},       {"a.ro", false},     {"ron", false},      {".ron", false},
        {"a.ron.txt", false},    {"a.", false},       {"a", false},        {"..", false},
        {"bad\xff.ron", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cl::listed_name(c.name), c.listed) << c.name;
}

TEST(ConfigScan, AFolderOfGoodBrokenAndOtherFilesIsListedInByteOrder) {
    test::TempDir dir;
    write(dir.path() / "good.ron", good_config);
    write(dir.path() / "broken.ron", "(world: ");
    write(dir.path() / "notes.txt", good_config);
    write(dir.path() / "Upper.RON", nameless_config);
    write(dir.path() / ("bad\xff.ron"), good_config);
    fs::create_directory(dir.path() / "folder.ron");

    // notes.txt and the 0xff name are left out; the folder named folder.ron is listed but fails to
    // load.
    auto map = scan(dir.path());
    ASSERT_TRUE(map) << map.error();
    std::vector<std::string> names, labels;
    for (const auto& [path, entry] : *map) {
        EXPECT_EQ(path, dir.path() / entry.file_name);
        names.push_back(entry.file_name);
        labels.push_back(cl::entry_label(entry));
    }
    // Byte order puts "Upper.RON" first, since 'U' (0x55) sorts before 'b' (0x62).
    EXPECT_EQ(names, (std::vector<std::string>{"Upper.RON", "broken.ron", "folder.ron", "good.ron"}));
    // Failed entries get " (error)"; a named config shows "name (file)", a nameless one only its
    // file name.
    EXPECT_EQ(labels, (std::vector<std::string>{"Upper.RON", "broken.ron (error)", "folder.ron (error)",
                                                "Arena (good.ron)"}));
    const auto& broken = map->at(dir.path() / "broken.ron").config;
    ASSERT_FALSE(broken);
    // A parse failure starts with "invalid config file: "; the directory instead fails to be read.
    EXPECT_TRUE(broken.error().starts_with("invalid config file: ")) << broken.error();
    const auto& folder = map->at(dir.path() / "folder.ron").config;
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().starts_with("cannot read file \"")) << folder.error();
}

// An empty folder succeeds with an empty map; a missing one fails with its path and the system
// error text.
TEST(ConfigScan, EmptyAndMissingFolders) {
    test::TempDir dir;
    auto empty = scan(dir.path());
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());

    const fs::path missing = dir.path() / "configs";
    auto failed = scan(missing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "failed opening config directory (path = \"" + missing.string() + "\"): No such file or directory");
}

// Only LAN discovery working on port 4080 is full success; any other combination is partial, and a
// non-default port is named in the text.
TEST(CreateLocalTexts, StatusOfARunningServer) {
    struct Case {
        bool lan;
        std::uint16_t port;
        cl::Status status;
    };
    const std::vector<Case> cases = {
        {true, 4080, {"Success! ", true, "Server has been successfully created!"}},
        {true, 40123,
         {"Partial Success! ", false,
          "Server created on non-default port of 40123. If players need to enter the address, make sure they use "
          "this port."}},
        {false, 4080,
         {"Partial Success! ", false,
          "Server has been created, but failed creating LAN discovery server. Players need to manually enter the "
          "address."}},
        {false, 40123,
         {"Partial Success! ", false,
          "Server has been created with non-default port, and failed creating LAN discovery server. Players need to "
          "manually enter the address, and they must set the port to 40123."}},
    };
    for (const Case& c : cases) {
        const cl::Status s = cl::status_text(c.lan, c.port);
        EXPECT_EQ(s.first, c.status.first);
        EXPECT_EQ(s.success, c.status.success);
        EXPECT_EQ(s.rest, c.status.rest);
    }
}

TEST(CreateLocalTexts, InstructionsNameEveryAddressAndThePort) {
    const std::string head =
        "To manually enter the server's address, from the title screen click \"Play\" and then click \"Enter "
        "Address\" under the \"Multiplayer\" section.\n\n";
    const std::string tail = "The game id can be anything.";
    struct Case {
        std::vector<std::string> addresses;
        std::string middle;
    };
    // The middle line depends on the address count: none gives the not-connected advice, one names
    // it, two are joined by "or", three by commas and "or", each with "whichever works".
    const std::vector<Case> cases = {
        {{},
         "You don't seem to be connected to the network. Once you do get connected, set the host to your private IP "
         "address and the port to 4081.\n\n"},
        {{"192.0.2.1"}, "Set the host to 192.0.2.1 and set the port to 4081.\n\n"},
        {{"192.0.2.1", "2001:db8::1"},
         "Set the host to 192.0.2.1 or 2001:db8::1, whichever works, and set the port to 4081.\n\n"},
        {{"A", "B", "C"}, "Set the host to A, B or C, whichever works, and set the port to 4081.\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(cl::manual_instructions(c.addresses, 4081), head + c.middle + tail);
}

}  // namespace
}  // namespace skarvelons::create_local_test
