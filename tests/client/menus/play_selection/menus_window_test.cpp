// The play selection and the server-choice screens in the real client under
// a private Xvfb, driven with xdotool: screenshots of each screen, the
// singleplayer game started from the menu and left, the spectate box kept in
// the settings file, joining a dedicated server by address and from the
// online list, and the error window of a failed attempt.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "client/settings/config.hpp"
#include "support/child.hpp"
#include "support/client_under_xvfb.hpp"
#include "support/dedicated_server.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::menus_window_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rgb = test::ScreenRgb;
using Screen = test::ScreenShot;

const Rgb title_red{0xff, 0x5f, 0x4f};
const Rgb section_red{0xff, 0x7f, 0x6f};
const Rgb label_pink{0xff, 0x9f, 0x8f};
const Rgb widget_fill{63, 63, 63};
const Rgb entry_fill{0x27, 0x27, 0x27};
// Stretched widgets (buttons, text fields) reach the right edge of the
// column; the checkbox does not.
constexpr std::uint32_t right_x0 = 1100, right_x1 = 1138;

// A copy of the client with the whole data folder (the match reads its
// shaders, textures and sounds) and, when given, a settings file written
// before the start.
struct MenuClientCopy : test::ClientCopy {
    explicit MenuClientCopy(const std::string& name) : test::ClientCopy("menus-" + name) {
        const fs::path built = fs::path(test::exe_path()).parent_path() / "data";
        fs::copy(built, dir / "data", fs::copy_options::recursive | fs::copy_options::skip_existing);
        fs::remove(settings());
    }

    void write_settings(const std::function<void(client::settings::Config&)>& change) const {
        auto config = client::settings::Config::defaults();
        change(config);
        std::ofstream(settings(), std::ios::binary) << config.serialise()->text;
    }
    client::settings::Config read_settings() const {
        auto loaded = client::settings::Config::load_sync(settings());
        return loaded && *loaded ? std::move(**loaded) : client::settings::Config::defaults();
    }
};

// A UDP port on loopback that nothing listens on.
std::uint16_t closed_port() {
    asio::io_context io;
    asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return s.local_endpoint().port();
}

class MenuScreens : public test::ClientUnderXvfb {
public:
    bool click(std::uint32_t x, std::uint32_t y) {
        return tool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    // The pointer onto empty background, so that nothing is hovered.
    bool rest() { return click(5, 710); }
    // Empties the text field just clicked (the caret at its end). Each key is
    // held across a frame: the GUI library of this build drops a press and
    // release that fall into one frame.
    ::testing::AssertionResult clear_field() {
        for (int i = 0; i < 10; ++i) {
            if (!tool({"keydown", "BackSpace"})) return ::testing::AssertionFailure() << "xdotool failed";
            if (auto d = drawn(); !d) return d;
            if (!tool({"keyup", "BackSpace"})) return ::testing::AssertionFailure() << "xdotool failed";
            if (auto d = drawn(); !d) return d;
        }
        return ::testing::AssertionSuccess();
    }
    // Escape; the caller waits for what it causes before the next key.
    bool escape() { return tool({"key", "Escape"}); }
    // Escape on a screen that it leaves, then the wait for the screen below
    // (or for the end of the client, which closes its error output): the
    // next Escape must not reach the screen this one left.
    bool escape_back(test::Child& client) {
        const std::size_t shown = count_lines(client, ") enabled");
        if (!tool({"key", "Escape"})) return false;
        client.wait_for_nth_err(") enabled", shown + 1);
        return true;
    }
    // Escape on an error window, then the wait until it is gone.
    bool escape_error_window() {
        if (!tool({"key", "Escape"})) return false;
        return !error_window(screen_when([](const Screen& s) { return !error_window(s); }));
    }
    static bool error_window(const Screen& s) { return s.count(400, 250, 880, 470, Rgb{23, 23, 23}, 1) > 2000; }
    bool scroll_down() {
        if (!tool({"mousemove", "640", "400"})) return false;
        for (int i = 0; i < 15; ++i)
            if (!tool({"click", "5"})) return false;
        return true;
    }

    static std::vector<std::pair<std::uint32_t, std::uint32_t>> stretched(const Screen& s) {
        return s.bands(right_x0, right_x1, widget_fill, 3, 2);
    }
    static std::uint32_t middle(std::pair<std::uint32_t, std::uint32_t> band) { return (band.first + band.second) / 2; }

    // Title → play selection.
    // The screens are told apart by their titles. A state is enabled (and
    // logged) a frame or more before its screen is shown: until then a
    // screenshot still shows the screen before, whose widgets lie elsewhere.
    static int title_pixels(const Screen& s) { return s.count(0, 40, 1280, 160, title_red); }
    ::testing::AssertionResult shown_after(const Screen& before) {
        const int old_title = title_pixels(before);
        Screen now = screen_when([&](const Screen& s) { return title_pixels(s) != old_title; });
        if (title_pixels(now) == old_title) return ::testing::AssertionFailure() << "the screen did not change";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult to_play_selection(test::Child& client) {
        if (!client.wait_for_err("state 0 (title) enabled")) return ::testing::AssertionFailure() << client.err();
        rest();
        Screen title = screen_when([](const Screen& s) { return stretched(s).size() == 4; });
        auto buttons = stretched(title);
        if (buttons.size() != 4) return ::testing::AssertionFailure() << "no title buttons";
        click(640, middle(buttons[0]));
        if (!client.wait_for_err("state 1 (play selection) enabled"))
            return ::testing::AssertionFailure() << client.err();
        rest();
        return shown_after(title);
    }

    // On the play selection, the join buttons in order: Online, Local,
    // Enter Address, then the create section's Local.
    ::testing::AssertionResult open(test::Child& client, std::size_t button, std::string_view enabled_line,
                                    const std::string& keep_as = {}) {
        Screen s = screen_when([](const Screen& s) { return stretched(s).size() >= 4; }, keep_as);
        auto buttons = stretched(s);
        if (buttons.size() < 4) return ::testing::AssertionFailure() << "play selection not shown";
        click(640, middle(buttons[button]));
        if (!client.wait_for_err(enabled_line)) return ::testing::AssertionFailure() << client.err();
        rest();
        return shown_after(s);
    }

    std::size_t count_lines(const test::Child& client, std::string_view needle) const {
        const std::string err = client.err();
        std::size_t n = 0;
        for (auto at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++n;
        return n;
    }

};

TEST_F(MenuScreens, PlaySelectionStartsSingleplayerAndTheMatchReturnsToIt) {
    MenuClientCopy copy("singleplayer");
    auto client = start(copy);
    ASSERT_TRUE(to_play_selection(*client));
    Screen s = screen_when([](const Screen& s) { return stretched(s).size() >= 4; }, "menus-play-selection.png");
    // "Play", "Multiplayer" and "Singleplayer", "Join" and "Create" in their
    // heading colours; the join and create buttons below them.
    EXPECT_EQ(s.bands(0, 1280, title_red).size(), 1u);
    EXPECT_GE(s.bands(0, 1280, section_red).size(), 1u);
    EXPECT_EQ(s.bands(0, 1280, label_pink).size(), 2u);
    ASSERT_GE(stretched(s).size(), 4u);
    EXPECT_GT(stretched(s)[0].first, s.bands(0, 1280, label_pink)[0].second);

    // The bottom of the page: the singleplayer button, then Back.
    ASSERT_TRUE(scroll_down());
    rest();
    Screen bottom = screen_when([](const Screen& s) { return stretched(s).size() == 6; },
                                "menus-play-selection-bottom.png");
    auto buttons = stretched(bottom);
    ASSERT_GE(buttons.size(), 2u);
    ASSERT_TRUE(click(640, middle(buttons[buttons.size() - 2])));
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled")) << client->err();
    ASSERT_TRUE(drawn());
    screenshot("menus-singleplayer.png");
    // Leaving the match uncovers the play selection.
    ASSERT_TRUE(escape());
    ASSERT_TRUE(client->wait_for_nth_err("state 1 (play selection) enabled", 2)) << client->err();
    ASSERT_TRUE(escape());
    ASSERT_TRUE(client->wait_for_nth_err("state 0 (title) enabled", 2)) << client->err();
    ASSERT_TRUE(escape());
    EXPECT_EQ(client->wait(), 0) << client->err();
}

TEST_F(MenuScreens, TheSpectateBoxIsKeptInTheSettingsFile) {
    MenuClientCopy copy("spectate");
    for (const bool want : {true, false}) {
        SCOPED_TRACE(want);
        auto client = start(copy);
        ASSERT_TRUE(to_play_selection(*client));
        ASSERT_TRUE(scroll_down());
        rest();
        Screen s = screen_when([](const Screen& s) { return stretched(s).size() == 6; });
        // The checkbox: a widget square left of the column's middle (the box
        // and its label are centred together) that is not a stretched widget.
        const auto right = stretched(s);
        std::optional<std::uint32_t> box;
        for (auto band : s.bands(400, 640, widget_fill, 3, 2)) {
            const bool is_button = std::any_of(right.begin(), right.end(), [&](auto r) {
                return r.first <= band.first && band.second <= r.second;
            });
            if (!is_button) box = middle(band);
        }
        ASSERT_TRUE(box) << "no checkbox near the middle";
        std::uint32_t box_left = 640;
        for (std::uint32_t x = 400; x < 640 && box_left == 640; ++x)
            if (test::close_to(s.at(x, *box), widget_fill, 2)) box_left = x;
        EXPECT_GT(box_left, 520u);
        ASSERT_TRUE(click(box_left + 8, *box));
        // Escape only once a pass has seen the click (the box looks hovered
        // or ticked): a pass that saw the click and the Escape together would
        // leave before the box took it.
        auto box_drawn_anew = [&](const Screen& now) {
            int changed = 0;
            for (std::uint32_t y = *box - 6; y < *box + 6; ++y)
                for (std::uint32_t x = box_left; x < box_left + 30; ++x)
                    if (!test::close_to(now.at(x, y), s.at(x, y), 8)) ++changed;
            return changed > 10;
        };
        ASSERT_TRUE(box_drawn_anew(screen_when(box_drawn_anew)));
        // The settings are saved when the screen changes and at exit.
        ASSERT_TRUE(escape_back(*client));
        ASSERT_TRUE(escape_back(*client));
        EXPECT_EQ(client->wait(), 0) << client->err();
        EXPECT_EQ(copy.read_settings().gui.spectate, want) << test::file_text(copy.settings());
    }
}

TEST_F(MenuScreens, EnterAddressJoinsByAddressAndReportsAFailedAttempt) {
    test::TempDir dir;
    const std::string config = test::source_dir() + "/configs/default.ron";
    test::DedicatedServer server({config});
    MenuClientCopy copy("address");
    copy.write_settings([&](client::settings::Config& c) {
        c.gui.host = "127.0.0.1";
        c.gui.port = server.port();
    });
    auto client = start(copy);
    ASSERT_TRUE(to_play_selection(*client));
    ASSERT_TRUE(open(*client, 2, "state 4 (enter address) enabled"));
    // Host, game id and port fields, then the join button: four stretched
    // widgets (Back is below the fold or the fifth).
    Screen s = screen_when([](const Screen& s) { return stretched(s).size() >= 4; }, "menus-enter-address.png");
    auto widgets = stretched(s);
    ASSERT_GE(widgets.size(), 4u);
    EXPECT_EQ(s.bands(0, 1280, label_pink).size(), 3u);

    // Joining the dedicated server on loopback.
    ASSERT_TRUE(click(640, middle(widgets[3])));
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled")) << client->err();
    ASSERT_TRUE(escape());
    ASSERT_TRUE(client->wait_for_nth_err("state 4 (enter address) enabled", 2)) << client->err();

    // A port typed out of range disables the button: a click starts nothing
    // and the stored port stays.
    rest();
    ASSERT_TRUE(click(640, middle(widgets[2])));
    ASSERT_TRUE(clear_field());
    ASSERT_TRUE(tool({"type", "70000"}));
    ASSERT_TRUE(rest());
    settled("menus-enter-address-bad-port.png");
    ASSERT_TRUE(click(640, middle(widgets[3])));
    // Settled: no connection is being made (the screen draws while one is).
    settled();
    EXPECT_EQ(count_lines(*client, "state 6 (match) enabled"), 1u);
    EXPECT_EQ(count_lines(*client, "failed starting multiplayer"), 0u);

    // A closed port: the attempt fails and the error window says why.
    const std::uint16_t closed = closed_port();
    ASSERT_TRUE(click(640, middle(widgets[2])));
    ASSERT_TRUE(clear_field());
    ASSERT_TRUE(tool({"type", "+" + std::to_string(closed)}));
    ASSERT_TRUE(rest());
    settled("menus-enter-address-closed-port.png");
    ASSERT_TRUE(click(640, middle(widgets[3])));
    auto failed = client->wait_for_err("failed starting multiplayer: ", 30s);
    ASSERT_TRUE(failed) << client->err();
    EXPECT_NE(failed->find("WARN  skarvelons::gui::play_selection::common]"), std::string::npos) << *failed;
    rest();
    // The window in the middle of the screen, over the page.
    Screen error = screen_when(error_window, "menus-enter-address-error.png");
    EXPECT_GT(error.count(400, 250, 880, 470, Rgb{23, 23, 23}, 1), 2000);
    // The first Escape closes the window; a game id is typed, and the second
    // Escape, still in its field, leaves the screen keeping it.
    ASSERT_TRUE(escape_error_window());
    EXPECT_EQ(count_lines(*client, "state 1 (play selection) enabled"), 1u);
    ASSERT_TRUE(click(640, middle(widgets[1])));
    ASSERT_TRUE(tool({"type", "ctf"}));
    ASSERT_TRUE(escape());
    ASSERT_TRUE(client->wait_for_nth_err("state 1 (play selection) enabled", 2)) << client->err();
    ASSERT_TRUE(escape_back(*client));
    ASSERT_TRUE(escape_back(*client));
    EXPECT_EQ(client->wait(), 0) << client->err();
    // The last valid port typed was stored; 70000 never was.
    EXPECT_EQ(copy.read_settings().gui.port, closed);
    EXPECT_EQ(copy.read_settings().gui.host, "127.0.0.1");
    EXPECT_EQ(copy.read_settings().gui.game_id, "ctf");
}

TEST_F(MenuScreens, OnlineListShowsTheDiscoveryServersGamesAndJoinsThem) {
    const std::string config = test::source_dir() + "/configs/default.ron";
    test::DedicatedServer server({config});
    MenuClientCopy copy("online");
    copy.write_settings([&](client::settings::Config& c) {
        c.online_discovery.host = "127.0.0.1";
        c.online_discovery.port = server.port();
    });
    auto client = start(copy);
    ASSERT_TRUE(to_play_selection(*client));
    ASSERT_TRUE(open(*client, 0, "state 2 (online servers) enabled"));
    Screen s = screen_when([](const Screen& s) { return stretched(s).size() >= 2; });
    auto buttons = stretched(s);
    ASSERT_GE(buttons.size(), 2u);
    // Search: the one game of the server comes as an entry with its button.
    ASSERT_TRUE(click(640, middle(buttons[0])));
    rest();
    Screen listed = screen_when([](const Screen& s) { return !s.bands(1139, 1140, entry_fill, 3, 2).empty(); },
                                "menus-online.png");
    auto entries = listed.bands(1139, 1140, entry_fill, 3, 2);
    ASSERT_EQ(entries.size(), 1u) << client->err();
    // The name in the section colour inside the entry.
    EXPECT_GT(listed.count(140, entries[0].first, 1140, entries[0].second, section_red), 100);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> join;
    for (auto b : stretched(listed))
        if (b.first > entries[0].first && b.second < entries[0].second) join = b;
    ASSERT_TRUE(join);
    ASSERT_TRUE(click(640, middle(*join)));
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled")) << client->err();
    ASSERT_TRUE(escape());
    ASSERT_TRUE(client->wait_for_nth_err("state 2 (online servers) enabled", 2)) << client->err();
    ASSERT_TRUE(escape_back(*client));
    ASSERT_TRUE(escape_back(*client));
    ASSERT_TRUE(escape_back(*client));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

TEST_F(MenuScreens, AnUnreachableDiscoveryHostShowsTheErrorWindow) {
    MenuClientCopy copy("online-unreachable");
    const std::uint16_t closed = closed_port();
    copy.write_settings([&](client::settings::Config& c) {
        c.online_discovery.host = "127.0.0.1";
        c.online_discovery.port = closed;
    });
    auto client = start(copy);
    ASSERT_TRUE(to_play_selection(*client));
    ASSERT_TRUE(open(*client, 0, "state 2 (online servers) enabled"));
    Screen s = screen_when([](const Screen& s) { return stretched(s).size() >= 2; }, "menus-online-empty.png");
    ASSERT_TRUE(click(640, middle(stretched(s)[0])));
    auto failed = client->wait_for_err("failed discovering servers: ", 40s);
    ASSERT_TRUE(failed) << client->err();
    rest();
    Screen error = screen_when(error_window, "menus-online-error.png");
    EXPECT_GT(error.count(400, 250, 880, 470, Rgb{23, 23, 23}, 1), 2000);
    EXPECT_TRUE(error.bands(1139, 1140, entry_fill, 3, 2).empty());
    ASSERT_TRUE(escape_error_window());
    ASSERT_TRUE(escape_back(*client));
    ASSERT_TRUE(escape_back(*client));
    ASSERT_TRUE(escape_back(*client));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

// The rows of the open combo box's popup: the popup's own background
// between the column's edges, below `below`.
std::optional<std::pair<std::uint32_t, std::uint32_t>> popup_rows(const Screen& s, std::uint32_t below) {
    for (auto band : s.bands(700, 1100, Rgb{23, 23, 23}, 3, 0))
        if (band.first > below && band.second - band.first > 20) return band;
    return std::nullopt;
}

TEST_F(MenuScreens, CreateLocalHostsTheChosenConfigurationForOthersOnTheLan) {
    MenuClientCopy copy("create-local");
    const std::string arena =
        "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
        "discovery: (name: \"Hosted arena\", desc: \"from the menus\"), max_clients: Some(5))";
    fs::create_directories(copy.dir / "configs");
    std::ofstream(copy.dir / "configs" / "good.ron") << arena;
    std::ofstream(copy.dir / "configs" / "broken.ron") << "(world: ";
    std::ofstream(copy.dir / "configs" / "notes.txt") << arena;
    auto host = start(copy);
    ASSERT_TRUE(to_play_selection(*host));
    ASSERT_TRUE(open(*host, 3, "state 5 (create local server) enabled"));
    auto listed = host->wait_for_err("config file(s) listed: ");
    ASSERT_TRUE(listed) << host->err();
    EXPECT_TRUE(listed->ends_with("2 config file(s) listed: broken.ron (error) | Hosted arena (good.ron)")) << *listed;

    // Refresh Servers, then the combo box; choosing the loaded file.
    Screen s = screen_when([](const Screen& s) { return stretched(s).size() >= 2 && !popup_rows(s, 0); },
                           "menus-create-local.png");
    auto widgets = stretched(s);
    ASSERT_GE(widgets.size(), 2u);
    const auto combo = widgets[1];
    ASSERT_TRUE(click(640, middle(combo)));
    Screen popup = screen_when([&](const Screen& s) { return popup_rows(s, combo.second).has_value(); },
                               "menus-create-local-configs.png");
    auto rows = popup_rows(popup, combo.second);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(click(640, rows->first + (rows->second - rows->first) * 3 / 4));
    rest();
    // The list closed; name, description and Create below the combo box.
    Screen chosen = screen_when([&](const Screen& s) { return stretched(s).size() >= 4 && !popup_rows(s, combo.second); },
                                "menus-create-local-chosen.png");
    widgets = stretched(chosen);
    ASSERT_GE(widgets.size(), 4u);
    EXPECT_FALSE(popup_rows(chosen, combo.second));
    EXPECT_GT(chosen.count(140, widgets[1].second, 1140, widgets[2].first, section_red), 100);

    // Create: with 4080 and the LAN port free the status is a success.
    const Rgb success{0x7f, 0xff, 0x7f}, partial{0xff, 0xff, 0x7f};
    ASSERT_TRUE(click(640, middle(widgets[2])));
    auto hosting = host->wait_for_err("hosting a server on port ");
    ASSERT_TRUE(hosting) << host->err();
    const bool default_port = hosting->find("port 4080, LAN discovery on") != std::string::npos;
    rest();
    Screen running = screen_when([&](const Screen& s) { return s.count(140, 0, 1140, 720, default_port ? success : partial, 24) > 20; },
                                 "menus-create-local-running.png");
    EXPECT_GT(running.count(140, 0, 1140, 720, default_port ? success : partial, 24), 20) << *hosting;

    // A second client on its own display finds the game with "Search LAN"
    // (unless something else on this machine holds the LAN port, and so
    // answers in its place). Other servers of the machine may be listed too:
    // the game is the entry named in red.
    const bool lan_on = hosting->find("LAN discovery on") != std::string::npos;
    auto hosted_entry = [](const Screen& s) {
        for (auto e : s.bands(1139, 1140, entry_fill, 3, 2))
            if (s.count(140, e.first, 1140, e.second, section_red) > 100) return true;
        return false;
    };
    auto other_display = test::Xvfb::start();
    ASSERT_TRUE(other_display) << other_display.error();
    std::swap(xvfb_, *other_display);
    MenuClientCopy copy2("lan-search");
    auto searcher = start(copy2);
    ASSERT_TRUE(to_play_selection(*searcher));
    ASSERT_TRUE(open(*searcher, 1, "state 3 (LAN servers) enabled"));
    Screen lan = screen_when([](const Screen& s) { return stretched(s).size() >= 2; });
    ASSERT_TRUE(click(640, middle(stretched(lan)[0])));
    rest();
    if (lan_on) {
        Screen found = screen_when(hosted_entry, "menus-lan-servers.png");
        EXPECT_TRUE(hosted_entry(found)) << searcher->err();
    }
    ASSERT_TRUE(escape_back(*searcher));
    ASSERT_TRUE(escape_back(*searcher));
    ASSERT_TRUE(escape_back(*searcher));
    EXPECT_EQ(searcher->wait(), 0) << searcher->err();
    std::swap(xvfb_, *other_display);

    // The host joins its own game in process and comes back.
    rest();
    running = settled();
    widgets = stretched(running);
    ASSERT_GE(widgets.size(), 3u);
    // Play, Stop Server, Back: the last three stretched widgets.
    const auto play = widgets[widgets.size() - 3], stop = widgets[widgets.size() - 2];
    ASSERT_TRUE(click(640, middle(play)));
    ASSERT_TRUE(host->wait_for_err("state 6 (match) enabled")) << host->err();
    ASSERT_TRUE(escape());
    ASSERT_TRUE(host->wait_for_nth_err("state 5 (create local server) enabled", 2)) << host->err();

    // Stop Server returns to the choice, with the selection kept.
    rest();
    ASSERT_TRUE(click(640, middle(stop)));
    ASSERT_TRUE(host->wait_for_err("hosted server stopped")) << host->err();
    rest();
    Screen stopped = screen_when([&](const Screen& s) { return s.count(140, 0, 1140, 720, success, 24) == 0 &&
                                                               s.count(140, 0, 1140, 720, partial, 24) == 0; });
    EXPECT_EQ(stretched(stopped).size(), stretched(chosen).size());

    // With UDP port 4080 taken the server comes up elsewhere, partly.
    asio::io_context io;
    asio::ip::udp::socket taker(io);
    asio::error_code ec;
    taker.open(asio::ip::udp::v6(), ec);
    taker.set_option(asio::ip::v6_only(false), ec);
    taker.bind(asio::ip::udp::endpoint(asio::ip::address_v6::any(), 4080), ec);
    // (When it cannot be bound here, someone else holds it: taken either way.)
    ASSERT_TRUE(click(640, middle(stretched(stopped)[2])));
    auto second = host->wait_for_nth_err("hosting a server on port ", 2);
    ASSERT_TRUE(second) << host->err();
    const std::string line = second->substr(second->find("hosting a server on port "));
    EXPECT_FALSE(line.starts_with("hosting a server on port 4080,")) << line;
    rest();
    Screen partly = screen_when([&](const Screen& s) { return s.count(140, 0, 1140, 720, partial, 24) > 20; },
                                "menus-create-local-partial.png");
    EXPECT_GT(partly.count(140, 0, 1140, 720, partial, 24), 20);
    EXPECT_EQ(partly.count(140, 0, 1140, 720, success, 24), 0);
    ASSERT_TRUE(escape_back(*host));
    ASSERT_TRUE(escape_back(*host));
    ASSERT_TRUE(escape_back(*host));
    // The client's exit stops the hosted server and waits for it.
    EXPECT_EQ(host->wait(), 0) << host->err();
}

TEST_F(MenuScreens, CreateLocalWithoutAConfigsFolderShowsTheError) {
    MenuClientCopy copy("no-configs");
    auto client = start(copy);
    ASSERT_TRUE(to_play_selection(*client));
    ASSERT_TRUE(open(*client, 3, "state 5 (create local server) enabled"));
    auto failed = client->wait_for_err("failed opening config directory (path = \"");
    ASSERT_TRUE(failed) << client->err();
    EXPECT_NE(failed->find("WARN  skarvelons::gui::play_selection::common]"), std::string::npos) << *failed;
    EXPECT_TRUE(failed->ends_with("failed opening config directory (path = \"" + (copy.dir / "configs").string() +
                                  "\"): No such file or directory"))
        << *failed;
    rest();
    Screen error = screen_when(error_window, "menus-create-local-no-configs.png");
    EXPECT_GT(error.count(400, 250, 880, 470, Rgb{23, 23, 23}, 1), 2000);
    ASSERT_TRUE(escape_error_window());
    ASSERT_TRUE(escape_back(*client));
    ASSERT_TRUE(escape_back(*client));
    ASSERT_TRUE(escape_back(*client));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

}  // namespace
}  // namespace skarvelons::menus_window_test
