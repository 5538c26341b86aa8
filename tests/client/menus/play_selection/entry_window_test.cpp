// One listed game server's entry painted in a real window under a private
// Xvfb: the grey information line is body text of 14 points, between the
// description and the join button, inside the entry's frame.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client/gui/gui.hpp"
#include "client/gui/style.hpp"
#include "client/menus/play_selection/discovery.hpp"
#include "client/platform/event_loop.hpp"
#include "client/settings/config.hpp"
#include "client/shell/setup.hpp"
#include "support/paths.hpp"
#include "support/screen_driver.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::entry_window_test {
namespace {

namespace fs = std::filesystem;
namespace d = client::menus::play_selection::discovery;
using Pixel = std::array<std::uint8_t, 3>;

// One menu frame of `contents` at GUI scale 1, read back.
test::WindowShot paint(const std::function<void()>& contents) {
    // On any setup failure the shot comes back with width 0 after ADD_FAILURE, so the caller's
    // 1280-width assertions stop the test.
    test::WindowShot shot;
    auto loop = client::platform::EventLoop::try_new();
    if (!loop) {
        ADD_FAILURE() << loop.error();
        return shot;
    }
    // Graphics data is looked for in the folder next to the test executable, with default
    // settings.
    auto setup = client::shell::setup_graphics(*loop, fs::path(test::exe_path()).parent_path(),
                                               client::settings::Config::defaults());
    if (!setup) {
        ADD_FAILURE() << setup.error();
        return shot;
    }
    client::gui::MenuCommon common;
    setup->gui.discard_next_pass = true;
    // Only a redraw request paints, and nothing runs once exiting, so exactly one frame is drawn
    // and read back.
    auto result = client::platform::EventLoop::run(std::move(*loop), [&](const client::platform::LoopEvent& e,
                                                                         client::platform::ActiveLoop& active) {
        if (e.kind != client::platform::LoopEvent::Kind::Window ||
            e.window.kind != client::platform::WindowEvent::Kind::RedrawRequested || active.exiting())
            return;
        client::platform::Frame frame = setup->display.begin_frame();
        setup->gui.run_menu(common, frame, "entry-page", contents);
        shot.width = frame.width;
        shot.height = frame.height;
        // Pixels are read back after run_menu has drawn into this frame and before the loop exits.
        shot.rgba = setup->display.read_pixels(0, 0, frame.width, frame.height);
        active.exit();
    });
    EXPECT_TRUE(result);
    return shot;
}

// Bounding box of matching pixels. It starts inverted (min UINT32_MAX, max 0), so empty() holds
// until a pixel matches; one match gives min == max, which is not empty.
struct Extent {
    std::uint32_t min_x = UINT32_MAX, max_x = 0, min_y = UINT32_MAX, max_y = 0;
    bool empty() const { return min_x > max_x; }
};
template <class P>
Extent extent(const test::WindowShot& s, P pred) {
    Extent e;
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x)
            if (pred(s.at(x, y))) {
                e.min_x = std::min(e.min_x, x);
                e.max_x = std::max(e.max_x, x);
                e.min_y = std::min(e.min_y, y);
                e.max_y = std::max(e.max_y, y);
            }
    return e;
}

TEST(EntryWindow, TheInformationLineIsBodyTextOf14Points) {
    SKARVELONS_START_XVFB(xvfb);
    test::use_display_of(*xvfb);
    net::discovery::DiscoveryServer server;
    server.game_id = *server.game_id.try_new("ctf");
    server.name = *server.name.try_new("Arena");
    server.desc = *server.desc.try_new("Capture the flag");
    server.port = 4081;
    server.player_count = 3;
    const std::string host = "192.0.2.7";
    // Port 4081 and id "ctf" are not the defaults, so both appear in the line drawn.
    const std::string info = d::info_text(server, host);
    // 0xaf passes the grey test below (equal channels, at least 0x98), so the reference label is
    // measured like the entry's line.
    const client::gui::style::Rgba info_grey{0xaf, 0xaf, 0xaf};

    asio::io_context io;
    // An entry given no endpoint draws its join button disabled, as the later check expects.
    const std::expected<net::quic::Endpoint, std::string> no_endpoint = std::unexpected(std::string("none"));
    const auto settings = client::settings::Config::defaults();
    // Arrival is one second back, far beyond the eighth-of-a-second fade, so the line is measured
    // at full opacity.
    const test::WindowShot entry = paint([&] {
        d::add_entry(io.get_executor(), no_endpoint, settings, std::nullopt, server, host,
                     d::Clock::now() - std::chrono::seconds(1));
    });
    entry.save("entry_window_entry.png");
    // Reference: the same text alone as a 14-point label in the same grey, in a second one-frame
    // window.
    const test::WindowShot label = paint([&] { client::gui::style::label(info, 14.0f, &info_grey); });
    ASSERT_EQ(entry.width, 1280u);
    ASSERT_EQ(label.width, 1280u);

    // The line's ink is as wide and as tall as a 14-point label of its text.
    // Its well covered pixels: brighter than the disabled button's label.
    auto grey = [](Pixel c) { return c[0] == c[1] && c[1] == c[2] && c[0] >= 0x98; };
    const Extent line = extent(entry, grey), alone = extent(label, grey);
    ASSERT_FALSE(line.empty());
    ASSERT_FALSE(alone.empty());
    // Width and height each agree within 1 pixel; any other font size would change both.
    EXPECT_NEAR(static_cast<double>(line.max_x - line.min_x), static_cast<double>(alone.max_x - alone.min_x), 1.0);
    EXPECT_NEAR(static_cast<double>(line.max_y - line.min_y), static_cast<double>(alone.max_y - alone.min_y), 1.0);

    // Top to bottom inside the frame: the description, the line, the
    // (disabled) button; the frame reaches 8 pixels past the button.
    auto frame_fill = [](Pixel c) { return c == Pixel{0x27, 0x27, 0x27}; };
    auto description = [](Pixel c) { return c == Pixel{0xff, 0x9f, 0x8f}; };
    const Extent frame = extent(entry, frame_fill), desc = extent(entry, description);
    ASSERT_FALSE(frame.empty());
    ASSERT_FALSE(desc.empty());
    EXPECT_LT(desc.max_y, line.min_y);
    Extent button;
    // Walks down column 640 from just under the line to the frame's bottom, taking any pixel that
    // is neither frame fill nor grey as the button. If none is found button.min_y stays
    // UINT32_MAX.
    for (std::uint32_t y = line.max_y + 1; y < frame.max_y; ++y)
        if (entry.at(640, y) != Pixel{0x27, 0x27, 0x27} && !grey(entry.at(640, y))) {
            button.min_y = std::min(button.min_y, y);
            button.max_y = std::max(button.max_y, y);
        }
    ASSERT_NE(button.min_y, UINT32_MAX) << "no button under the line";
    // The frame fill ends 8 ± 1 pixels below the button's last row.
    EXPECT_NEAR(static_cast<double>(frame.max_y - button.max_y), 8.0, 1.0);
    EXPECT_GT(button.max_y - button.min_y, 24u);
}

}  // namespace
}  // namespace skarvelons::entry_window_test
