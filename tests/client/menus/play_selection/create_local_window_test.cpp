// The create-local-server screen in a real window under a private Xvfb,
// without the rest of the client: the "Config" combo box keeps its label
// inside the column, and the chosen configuration's name can be selected
// with the pointer and copied with Ctrl+C.

#include <gtest/gtest.h>

// The test executable has no ImGui include folder of its own.
#include <imgui/imgui.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/gui/style.hpp"
#include "client/menus/play_selection/create_local.hpp"
#include "client/shell/setup.hpp"
#include "client/shell/state.hpp"
#include "net/runtime/runtime.hpp"
#include "support/paths.hpp"
#include "support/screen_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::create_local_window_test {
namespace {

namespace fs = std::filesystem;
namespace cfg = client::settings;
namespace shell = client::shell;
using client::menus::play_selection::create_local::PsCreateLocal;
using Pixel = std::array<std::uint8_t, 3>;

bool near(Pixel c, Pixel want, int tolerance) {
    return std::abs(c[0] - want[0]) <= tolerance && std::abs(c[1] - want[1]) <= tolerance &&
           std::abs(c[2] - want[2]) <= tolerance;
}

// Rows [first, last] of the bands holding a pixel `pred` accepts at one of
// the columns x0..x1.
template <class P>
std::vector<std::pair<std::uint32_t, std::uint32_t>> bands(const test::WindowShot& s, std::uint32_t x0,
                                                           std::uint32_t x1, P pred) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t y = 0; y < s.height; ++y) {
        bool any = false;
        for (std::uint32_t x = x0; x < x1 && !any; ++x) any = pred(s.at(x, y));
        if (!any) continue;
        if (!out.empty() && out.back().second + 1 == y)
            out.back().second = y;
        else
            out.emplace_back(y, y);
    }
    return out;
}

// The rightmost column in rows y0..y1 holding a pixel `pred` accepts, from x0 on.
template <class P>
std::optional<std::uint32_t> rightmost(const test::WindowShot& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t y1,
                                       P pred) {
    std::optional<std::uint32_t> out;
    for (std::uint32_t y = y0; y <= y1; ++y)
        for (std::uint32_t x = x0; x < s.width; ++x)
            if (pred(s.at(x, y))) out = std::max(out.value_or(0), x);
    return out;
}

TEST(CreateLocalWindow, TheComboLabelStaysInTheColumnAndTheChosenNameCanBeCopied) {
    SKARVELONS_NEED_XDOTOOL();
    SKARVELONS_START_XVFB(xvfb);
    test::use_display_of(*xvfb);
    test::TempDir root;
    fs::create_directories(root.path() / "configs");
    fs::copy_file(test::source_dir() + "/configs/default.ron", root.path() / "configs" / "arena.ron");
    const std::string name = "Skarvelons arena";

    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    const auto settings = cfg::Config::defaults();
    auto setup = shell::setup_graphics(*loop, fs::path(test::exe_path()).parent_path(), settings);
    ASSERT_TRUE(setup) << setup.error();
    net::runtime::Runtime runtime{1};
    shell::GameContext ctx{.window = std::move(setup->window),
                           .display = std::move(setup->display),
                           .gui = std::move(setup->gui),
                           .final_tasks = {},
                           .data_root = root.path(),
                           .settings = std::make_shared<shell::SettingsCell>(settings),
                           .endpoints = shell::EndpointContainer(runtime.executor()),
                           .executor = runtime.executor(),
                           .player_gfx = {}};
    client::menus::play_selection::common::CommonState<PsCreateLocal> state(ctx, root.path());
    state.enable(ctx);
    cfg::ActionManager bindings = settings.input_bindings;
    using Kind = shell::ActionEvent::Kind;
    test::ScreenDriver d(
        *ctx.window, *ctx.display, *ctx.gui, bindings,
        test::ScreenDriver::Screen{
            [&](const client::platform::LoopEvent& e, client::gui::Clock::time_point) { state.event(ctx, e); },
            [&](bool pressed, cfg::Action a) {
                state.action(ctx, shell::ActionEvent{pressed ? Kind::Pressed : Kind::Released, a});
            },
            [&](const client::platform::Frame& frame) {
                return state.loop_iter(ctx, frame).kind == shell::StateChange::Kind::Pop;
            }});

    // The listing runs in the background.
    std::function<void()> listed = [&] {
        if (!std::holds_alternative<PsCreateLocal::Configs>(state.screen().configs())) d.next(listed);
    };
    d.then(listed);

    // The column spans x 140..1140 of the 1280-pixel window. Below "Refresh
    // Servers" the combo box: its frame, then its label, both inside.
    const Pixel widget{63, 63, 63}, text_grey{175, 175, 175};
    d.then([&] {
        const auto& s = d.shot();
        s.save("create_local_combo.png");
        const auto widgets = bands(s, 1000, 1010, [&](Pixel c) { return c == widget; });
        ASSERT_GE(widgets.size(), 2u);
        const auto combo = widgets[1];
        const auto frame_right = rightmost(s, 140, combo.first, combo.second, [&](Pixel c) { return c == widget; });
        ASSERT_TRUE(frame_right);
        const auto label_right =
            rightmost(s, *frame_right + 1, combo.first, combo.second, [&](Pixel c) { return near(c, text_grey, 40); });
        ASSERT_TRUE(label_right) << "no label right of the combo box";
        EXPECT_LE(*label_right, 1140u);
        EXPECT_GT(*label_right, 1100u);
        ASSERT_TRUE(state.screen().select(root.path() / "configs" / "arena.ron"));
    });

    // The configuration's name under it, in the section colour: dragged
    // over from end to end, then Ctrl+C.
    const Pixel section{0xff, 0x7f, 0x6f};
    std::pair<std::uint32_t, std::uint32_t> rows, columns;
    d.then([&] {
        const auto& s = d.shot();
        const auto headings = bands(s, 140, 1140, [&](Pixel c) { return near(c, section, 12); });
        ASSERT_FALSE(headings.empty());
        rows = headings.front();
        columns = {1140, 140};
        for (std::uint32_t y = rows.first; y <= rows.second; ++y)
            for (std::uint32_t x = 140; x < 1140; ++x)
                if (near(s.at(x, y), section, 12)) columns = {std::min(columns.first, x), std::max(columns.second, x)};
        // Centred in the column.
        EXPECT_NEAR((columns.first + columns.second) / 2.0, 640.0, 3.0);
        const float y = (rows.first + rows.second) / 2.0f / d.pixels_per_point();
        d.drag((columns.first + 1.0f) / d.pixels_per_point(), y, (columns.second + 3.0f) / d.pixels_per_point(), y);
    });
    d.then([&] { d.chord("ctrl", "c"); });
    d.then([&] {
        EXPECT_EQ(client::gui::style::selected_text(), name);
        const char* copied = ImGui::GetClipboardText();
        EXPECT_EQ(std::string(copied ? copied : ""), name);
        // The selection is shown behind the text.
        const auto& s = d.shot();
        s.save("create_local_selected_name.png");
        int marked = 0;
        for (std::uint32_t y = rows.first; y <= rows.second; ++y)
            for (std::uint32_t x = columns.first; x <= columns.second; ++x)
                if (s.at(x, y) == Pixel{111, 51, 51}) ++marked;
        EXPECT_GT(marked, 200);
        // From the middle onwards: the second half of the name.
        const float y = (rows.first + rows.second) / 2.0f / d.pixels_per_point();
        d.drag((columns.first + columns.second) / 2.0f / d.pixels_per_point(), y,
               (columns.second + 3.0f) / d.pixels_per_point(), y);
    });
    d.then([&] {
        const std::string part = client::gui::style::selected_text();
        EXPECT_FALSE(part.empty());
        EXPECT_LT(part.size(), name.size());
        EXPECT_TRUE(name.ends_with(part)) << part;
        // A click elsewhere ends the selection.
        d.click_at(20.0f, 700.0f);
    });
    d.then([&] { EXPECT_EQ(client::gui::style::selected_text(), ""); });
    d.run(std::move(*loop));
    state.disable(ctx);
}

}  // namespace
}  // namespace skarvelons::create_local_window_test
