// The settings screen in the real client under a private Xvfb, entered from
// the title screen: a key bound there reaches the settings file only when
// the screen is left, Escape closes the open windows first, and the player
// colour window shows the ship in the colour being edited, facing the
// pointer, dimmed while an input is being captured.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/settings/config.hpp"
#include "support/client_under_xvfb.hpp"
#include "support/eventually.hpp"

namespace skarvelons::settings_screen_test {
namespace {

namespace cfg = client::settings;
using namespace std::chrono_literals;
using test::ScreenRgb;
using test::ScreenShot;

const ScreenRgb widget_grey{63, 63, 63};
const ScreenRgb black{0, 0, 0};

// What the preview needs beside the fonts.
const std::vector<std::string> ship_files{"shaders/player.vsh", "shaders/player.fsh", "textures/player.png"};

struct Box {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string cx() const { return std::to_string((x0 + x1) / 2); }
    std::string cy() const { return std::to_string((y0 + y1) / 2); }
};

int brightness(ScreenRgb c) { return std::max({c.r, c.g, c.b}); }

// Rectangles of `colour` between 20 and 200 pixels wide and at least 10
// high inside the region (buttons, their labels included; not the one-pixel
// window borders), top to bottom, then left to right. A row's run goes on
// through brighter pixels (a label) and ends at darker ones (background).
std::vector<Box> boxes_of(const ScreenShot& s, Box region, ScreenRgb colour) {
    const std::uint32_t right = std::min(region.x1, s.png.width);
    const int floor = brightness(colour) - 8;
    std::vector<Box> open, done;
    for (std::uint32_t y = region.y0; y < std::min(region.y1, s.png.height); ++y) {
        std::vector<Box> still;
        std::uint32_t x = region.x0;
        while (x < right) {
            if (!test::close_to(s.at(x, y), colour, 3)) {
                ++x;
                continue;
            }
            const std::uint32_t a = x;
            std::uint32_t end = x + 1;  // after the last pixel of the colour
            while (x < right && brightness(s.at(x, y)) >= floor) {
                if (test::close_to(s.at(x, y), colour, 3)) end = x + 1;
                ++x;
            }
            if (end - a < 20 || end - a > 200) continue;
            auto same = std::find_if(open.begin(), open.end(), [&](const Box& b) {
                return b.y1 == y && b.x0 + 1 >= a && b.x0 <= a + 1 && b.x1 + 1 >= end && b.x1 <= end + 1;
            });
            if (same != open.end()) {
                Box b = *same;
                b.y1 = y + 1;
                open.erase(same);
                still.push_back(b);
            } else {
                still.push_back(Box{a, y, end, y + 1});
            }
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(still);
    }
    done.insert(done.end(), open.begin(), open.end());
    std::erase_if(done, [](const Box& b) { return b.y1 - b.y0 < 10; });
    std::sort(done.begin(), done.end(), [](const Box& a, const Box& b) {
        return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    return done;
}

std::string describe(const std::vector<Box>& boxes) {
    std::string out;
    for (const Box& b : boxes)
        out += "[" + std::to_string(b.x0) + "," + std::to_string(b.y0) + " - " + std::to_string(b.x1) + "," +
               std::to_string(b.y1) + "] ";
    return out;
}

// The first bindings window opens at the top right.
const Box binding_window_region{960, 60, 1240, 250};

// The ship preview square: the columns and rows that are mostly pure black.
std::optional<Box> preview_square(const ScreenShot& s) {
    std::optional<Box> square;
    for (std::uint32_t x = 0; x < s.png.width; ++x) {
        if (s.count(x, 0, x + 1, s.png.height, black, 0) < 100) continue;
        if (!square) square = Box{x, 0, x + 1, 0};
        square->x1 = x + 1;
    }
    if (!square) return std::nullopt;
    bool any = false;
    for (std::uint32_t y = 0; y < s.png.height; ++y) {
        if (s.count(square->x0, y, square->x1, y + 1, black, 0) < 100) continue;
        if (!any) square->y0 = y;
        any = true;
        square->y1 = y + 1;
    }
    if (!any) return std::nullopt;
    return square;
}

// The ship's pixels inside the square (inset from its edges).
struct ShipPixels {
    int count = 0;
    int red = 0, green = 0, blue = 0;  // by clearly dominant channel
    int brightest = 0;
};
ShipPixels ship_pixels(const ScreenShot& s, const Box& q) {
    ShipPixels out;
    for (std::uint32_t y = q.y0 + 2; y + 2 < q.y1; ++y)
        for (std::uint32_t x = q.x0 + 2; x + 2 < q.x1; ++x) {
            const ScreenRgb c = s.at(x, y);
            if (brightness(c) <= 30) continue;
            ++out.count;
            out.brightest = std::max(out.brightest, brightness(c));
            if (c.r > c.g + 20 && c.r > c.b + 20) ++out.red;
            if (c.g > c.r + 20 && c.g > c.b + 20) ++out.green;
            if (c.b > c.r + 20 && c.b > c.g + 20) ++out.blue;
        }
    return out;
}

// Whether the ship covers the point `along` of the square's side from its
// centre in direction (dx, dy).
bool ship_at(const ScreenShot& s, const Box& q, int dx, int dy, double along) {
    const double side = q.x1 - q.x0;
    const auto x = static_cast<std::uint32_t>((q.x0 + q.x1) / 2.0 + dx * along * side);
    const auto y = static_cast<std::uint32_t>((q.y0 + q.y1) / 2.0 + dy * along * side);
    int bright = 0;
    for (std::uint32_t j = y - 1; j <= y + 1; ++j)
        for (std::uint32_t i = x - 1; i <= x + 1; ++i) bright += brightness(s.at(i, j)) > 30 ? 1 : 0;
    return bright >= 5;
}

// The ship faces (dx, dy): its nose lies that way from the centre and the
// notch of its tail leaves the opposite side empty.
bool faces(const ScreenShot& s, const Box& q, int dx, int dy) {
    return ship_at(s, q, dx, dy, 0.22) && !ship_at(s, q, -dx, -dy, 0.22);
}

// The pointer's shape on a display, read through XFixes. libX11 and
// libXfixes are loaded at run time and their few types spelt out here: the
// tests neither link an X library nor include its headers.
class PointerShape {
public:
    PointerShape() {
        x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xfixes_ = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!x11_ || !xfixes_) return;
        load(x11_, open_, "XOpenDisplay");
        load(x11_, close_, "XCloseDisplay");
        load(x11_, free_, "XFree");
        load(xfixes_, query_, "XFixesQueryExtension");
        load(xfixes_, image_, "XFixesGetCursorImage");
    }
    ~PointerShape() {
        if (xfixes_) dlclose(xfixes_);
        if (x11_) dlclose(x11_);
    }
    PointerShape(const PointerShape&) = delete;
    PointerShape& operator=(const PointerShape&) = delete;

    struct Shape {
        int width = 0, height = 0, xhot = 0, yhot = 0;
        // A crosshair points with its middle; an arrow with its tip.
        bool hot_spot_in_the_middle() const {
            return 4 * xhot > width && 4 * xhot < 3 * width && 4 * yhot > height && 4 * yhot < 3 * height;
        }
    };
    std::optional<Shape> of(const std::string& display) {
        if (!open_ || !close_ || !free_ || !query_ || !image_) return std::nullopt;
        void* d = open_(display.c_str());
        if (!d) return std::nullopt;
        std::optional<Shape> out;
        int event_base = 0, error_base = 0;
        if (query_(d, &event_base, &error_base)) {
            if (Image* image = image_(d)) {
                out = Shape{image->width, image->height, image->xhot, image->yhot};
                free_(image);
            }
        }
        close_(d);
        return out;
    }

private:
    // XFixesCursorImage.
    struct Image {
        short x, y;
        unsigned short width, height;
        unsigned short xhot, yhot;
        unsigned long cursor_serial;
        unsigned long* pixels;
        unsigned long atom;
        const char* name;
    };
    template <class F>
    static void load(void* lib, F& f, const char* symbol) {
        f = reinterpret_cast<F>(dlsym(lib, symbol));
    }
    void* x11_ = nullptr;
    void* xfixes_ = nullptr;
    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*free_)(void*) = nullptr;
    int (*query_)(void*, int*, int*) = nullptr;
    Image* (*image_)(void*) = nullptr;
};

class SettingsScreenClient : public test::ClientUnderXvfb {
public:
    // A click that the GUI sees as one: the pointer arrives, the button goes
    // down in one frame and up in a later one, and the pointer stays until a
    // frame has seen the release.
    ::testing::AssertionResult click(const std::string& x, const std::string& y) {
        if (!tool({"mousemove", x, y, "mousedown", "1"})) return ::testing::AssertionFailure() << "xdotool failed";
        if (auto d = drawn(); !d) return d;
        if (!tool({"mouseup", "1"})) return ::testing::AssertionFailure() << "xdotool failed";
        return drawn();
    }
    // Clicks on empty page background, so that no widget stays hovered.
    bool unhover() { return click("1200", "700"); }

    void enter_settings(test::Child& client) {
        ASSERT_TRUE(title_shown(client));
        ASSERT_TRUE(click("5", "710"));
        const ScreenRgb button{63, 63, 63};
        ScreenShot title = screen_when([&](const ScreenShot& s) { return s.bands(140, 1140, button).size() == 4; });
        auto buttons = title.bands(140, 1140, button);
        ASSERT_EQ(buttons.size(), 4u);
        ASSERT_TRUE(click("640", std::to_string((buttons[1].first + buttons[1].second) / 2)));
        ASSERT_TRUE(client.wait_for_err("state 7 (settings) enabled")) << client.err();
    }

    // Opens the "UI" bindings section and the window of its last action
    // ("Toggle HUD"); the window's buttons, "Select" first.
    void open_toggle_hud_window(std::vector<Box>& window_buttons) {
        ASSERT_TRUE(unhover());
        // The name field and the five section headers span the page column.
        auto full_width = [](const ScreenShot& s) { return s.bands(1080, 1120, widget_grey, 0, 3); };
        ScreenShot page = screen_when([&](const ScreenShot& s) { return full_width(s).size() >= 6; });
        auto rows = full_width(page);
        ASSERT_GE(rows.size(), 6u);
        ASSERT_TRUE(click("300", std::to_string((rows[1].first + rows[1].second) / 2)));
        ASSERT_TRUE(unhover());
        // The row of action buttons between "UI" and "Player".
        const std::uint32_t ui_end = rows[1].second;
        ScreenShot open = screen_when([&](const ScreenShot& s) {
            auto r = full_width(s);
            return r.size() >= 6 && r[2].first > ui_end + 20;
        }, "settings-screen-ui-open.png");
        rows = full_width(open);
        ASSERT_GE(rows.size(), 6u);
        auto actions = boxes_of(open, Box{130, rows[1].second, 1140, rows[2].first}, widget_grey);
        ASSERT_EQ(actions.size(), 7u);
        ASSERT_TRUE(click(actions.back().cx(), actions.back().cy()));
        ASSERT_TRUE(unhover());
        ScreenShot with_window = screen_when(
            [&](const ScreenShot& s) { return !boxes_of(s, binding_window_region, widget_grey).empty(); },
            "settings-screen-bindings-window.png");
        window_buttons = boxes_of(with_window, binding_window_region, widget_grey);
        ASSERT_FALSE(window_buttons.empty());
    }
};

int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST_F(SettingsScreenClient, AKeyBoundThereIsSavedWhenTheScreenIsLeft) {
    test::ClientCopy copy("settings-bind", ship_files);
    auto client = start(copy);
    enter_settings(*client);
    const std::string defaults = cfg::Config::defaults().serialise()->text;
    ASSERT_EQ(test::file_text(copy.settings()), defaults);

    std::vector<Box> buttons;
    open_toggle_hud_window(buttons);
    // "Select", nothing captured yet: "Bind" and "Unbind" are disabled.
    ASSERT_EQ(buttons.size(), 1u) << describe(buttons);
    const Box select = buttons[0];
    ASSERT_TRUE(click(select.cx(), select.cy()));
    // Capturing: "Select" is disabled (and the screen dimmed).
    ScreenShot capturing = screen_when(
        [&](const ScreenShot& s) { return boxes_of(s, binding_window_region, widget_grey).empty(); });
    ASSERT_TRUE(boxes_of(capturing, binding_window_region, widget_grey).empty());
    ASSERT_TRUE(tool({"key", "k"}));
    ASSERT_TRUE(unhover());
    // K captured: "Bind" enabled below "Select".
    ScreenShot captured = screen_when(
        [&](const ScreenShot& s) { return boxes_of(s, binding_window_region, widget_grey).size() == 2; });
    buttons = boxes_of(captured, binding_window_region, widget_grey);
    ASSERT_EQ(buttons.size(), 2u);
    const Box bind = buttons[1];
    EXPECT_GT(bind.y0, select.y1);
    ASSERT_TRUE(click(bind.cx(), bind.cy()));
    ASSERT_TRUE(unhover());
    // Bound: "Bind" disabled, "Unbind" enabled beside it.
    ScreenShot bound = screen_when([&](const ScreenShot& s) {
        auto b = boxes_of(s, binding_window_region, widget_grey);
        return b.size() == 2 && b[1].x0 > bind.x1;
    });
    buttons = boxes_of(bound, binding_window_region, widget_grey);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_GT(buttons[1].x0, bind.x1);
    // The screen itself writes nothing.
    EXPECT_EQ(test::file_text(copy.settings()), defaults);

    // The first Escape closes the window and stays; the second leaves, and
    // leaving saves.
    ASSERT_TRUE(tool({"key", "Escape"}));
    ScreenShot closed =
        screen_when([&](const ScreenShot& s) { return boxes_of(s, binding_window_region, widget_grey).empty(); });
    EXPECT_TRUE(boxes_of(closed, binding_window_region, widget_grey).empty());
    EXPECT_EQ(occurrences(client->err(), "state 0 (title) enabled"), 1) << client->err();
    EXPECT_EQ(test::file_text(copy.settings()), defaults);
    ASSERT_TRUE(tool({"key", "Escape"}));
    ASSERT_TRUE(client->wait_for_nth_err("state 0 (title) enabled", 2)) << client->err();

    cfg::Config expected = cfg::Config::defaults();
    expected.input_bindings.bind(cfg::Input::key(cfg::KeyCode::KeyK), cfg::Action::ToggleHud);
    test::eventually([&] { return test::file_text(copy.settings()) != defaults; }, 60s);
    EXPECT_EQ(test::file_text(copy.settings()), expected.serialise()->text);

    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

TEST_F(SettingsScreenClient, ThePreviewShowsTheShipInTheColourBeingEditedFacingThePointer) {
    test::ClientCopy copy("settings-preview", ship_files);
    cfg::Config start_settings = cfg::Config::defaults();
    const ScreenRgb green{31, 223, 63};
    start_settings.colour = world::Colour(31, 223, 63);
    test::write_file(copy.settings().string(), start_settings.serialise()->text);
    auto client = start(copy);
    enter_settings(*client);

    // The colour button, filled with the player colour.
    ASSERT_TRUE(unhover());
    const auto colour_button = [&](const ScreenShot& s) {
        return boxes_of(s, Box{130, 150, 1140, 720}, green);
    };
    ScreenShot page = screen_when([&](const ScreenShot& s) { return !colour_button(s).empty(); });
    auto button = colour_button(page);
    ASSERT_EQ(button.size(), 1u);
    ASSERT_TRUE(click(button[0].cx(), button[0].cy()));
    ASSERT_TRUE(unhover());
    ScreenShot window = screen_when([](const ScreenShot& s) { return preview_square(s).has_value(); },
                                    "settings-screen-colour-window.png");
    const auto square = preview_square(window);
    ASSERT_TRUE(square);
    const Box q = *square;
    EXPECT_NEAR(static_cast<int>(q.x1 - q.x0), static_cast<int>(q.y1 - q.y0), 2);
    EXPECT_GT(q.x1 - q.x0, 200u);

    // The ship in the player colour.
    ShipPixels ship = ship_pixels(window, q);
    const int area = static_cast<int>((q.x1 - q.x0) * (q.y1 - q.y0));
    EXPECT_GT(ship.count, area / 10);
    EXPECT_GT(ship.green, ship.count * 9 / 10);
    EXPECT_EQ(ship.red + ship.blue, 0);

    // It turns towards the pointer while the pointer is in the square (the
    // middles of its edges), and keeps its way when the pointer leaves it.
    // Over the square the pointer is a crosshair.
    struct Turn {
        const char* name;
        std::string x, y;
        int dx, dy;
    };
    PointerShape pointer_shape;
    const std::string cx = std::to_string((q.x0 + q.x1) / 2), cy = std::to_string((q.y0 + q.y1) / 2);
    const std::vector<Turn> turns = {
        {"top edge", cx, std::to_string(q.y0 + 2), 0, -1},
        {"left edge", std::to_string(q.x0 + 2), cy, -1, 0},
        {"right edge", std::to_string(q.x1 - 3), cy, 1, 0},
        {"outside", "1200", "700", 1, 0},
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(click(t.x, t.y));
        ScreenShot s = screen_when([&](const ScreenShot& s) { return faces(s, q, t.dx, t.dy); },
                                   std::string("settings-screen-preview-") + (t.dx ? "x" : "y") + ".png");
        EXPECT_TRUE(faces(s, q, t.dx, t.dy));
        const bool inside = std::string(t.name) != "outside";
        std::optional<PointerShape::Shape> shape;
        // The shape is the X server's: set by the client once it drew.
        test::eventually(
            [&] {
                shape = pointer_shape.of(xvfb_->display());
                return shape && shape->hot_spot_in_the_middle() == inside;
            },
            60s);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->hot_spot_in_the_middle(), inside)
            << shape->width << "x" << shape->height << " hot " << shape->xhot << "," << shape->yhot;
    }
    ShipPixels lit = ship_pixels(screenshot(), q);

    // While an input is captured the screen dims, the ship with it.
    std::vector<Box> buttons;
    open_toggle_hud_window(buttons);
    ASSERT_FALSE(buttons.empty());
    ASSERT_TRUE(click(buttons[0].cx(), buttons[0].cy()));
    ScreenShot dimmed = screen_when([&](const ScreenShot& s) {
        auto d = ship_pixels(s, q);
        return d.brightest < lit.brightest * 6 / 10;
    });
    ShipPixels dim = ship_pixels(dimmed, q);
    EXPECT_GT(dim.brightest, lit.brightest * 3 / 10);
    EXPECT_LT(dim.brightest, lit.brightest * 6 / 10);
    ASSERT_TRUE(tool({"key", "k"}));
    ASSERT_TRUE(unhover());
    ScreenShot undimmed = screen_when([&](const ScreenShot& s) { return ship_pixels(s, q).brightest >= lit.brightest - 2; });
    EXPECT_GE(ship_pixels(undimmed, q).brightest, lit.brightest - 2);

    // A new hue from the hue slider (the row of the editor that is red at its
    // left end, blue at two thirds and magenta at five sixths): blue at two
    // thirds of it. The ship follows.
    const std::uint32_t editor_x0 = q.x0 - 264, editor_w = 256;
    auto at_fraction = [&](const ScreenShot& s, double f, std::uint32_t y) {
        return s.at(editor_x0 + static_cast<std::uint32_t>(f * editor_w), y);
    };
    std::optional<std::uint32_t> hue_row;
    for (std::uint32_t y = q.y0; y < q.y1 && !hue_row; ++y) {
        const ScreenRgb r = at_fraction(undimmed, 0.02, y), b = at_fraction(undimmed, 0.667, y),
                        m = at_fraction(undimmed, 0.833, y);
        if (r.r > r.g + 100 && r.r > r.b + 100 && b.b > b.r + 100 && b.b > b.g + 100 && m.r > m.g + 100 &&
            m.b > m.g + 100)
            hue_row = y + 4;
    }
    ASSERT_TRUE(hue_row);
    ASSERT_TRUE(click(std::to_string(editor_x0 + editor_w * 2 / 3), std::to_string(*hue_row)));
    ASSERT_TRUE(unhover());
    ScreenShot blue_ship = screen_when([&](const ScreenShot& s) {
        auto p = ship_pixels(s, q);
        return p.blue > p.count * 9 / 10;
    }, "settings-screen-preview-blue.png");
    ship = ship_pixels(blue_ship, q);
    EXPECT_GT(ship.blue, ship.count * 9 / 10);
    EXPECT_EQ(ship.red + ship.green, 0);
    EXPECT_TRUE(faces(blue_ship, q, 1, 0));

    // Escape closes the bindings window, then the colour window, then
    // leaves; the new colour is saved and nothing else changed.
    EXPECT_EQ(test::file_text(copy.settings()), start_settings.serialise()->text);
    ASSERT_TRUE(tool({"key", "Escape"}));
    ScreenShot one_closed =
        screen_when([&](const ScreenShot& s) { return boxes_of(s, binding_window_region, widget_grey).empty(); });
    EXPECT_TRUE(preview_square(one_closed));
    ASSERT_TRUE(tool({"key", "Escape"}));
    ScreenShot both_closed = screen_when([](const ScreenShot& s) { return !preview_square(s); });
    EXPECT_FALSE(preview_square(both_closed));
    EXPECT_EQ(occurrences(client->err(), "state 0 (title) enabled"), 1) << client->err();
    ASSERT_TRUE(tool({"key", "Escape"}));
    ASSERT_TRUE(client->wait_for_nth_err("state 0 (title) enabled", 2)) << client->err();
    test::eventually([&] { return test::file_text(copy.settings()) != start_settings.serialise()->text; }, 60s);
    auto saved = cfg::Config::from_text(test::file_text(copy.settings()));
    ASSERT_TRUE(saved);
    const auto c = saved->colour.rgb;
    EXPECT_GT(c[2], c[0] + 100);
    EXPECT_GT(c[2], c[1] + 100);
    cfg::Config expected = start_settings;
    expected.colour = saved->colour;
    EXPECT_EQ(test::file_text(copy.settings()), expected.serialise()->text);
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

}  // namespace
}  // namespace skarvelons::settings_screen_test
