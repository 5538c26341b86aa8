// The real client under a private Xvfb: the title and about screens as
// drawn, the ways out of the client, fullscreen, the link opener, and what
// becomes of the settings file. Each run uses its own copy of the
// executable with its own data folder.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "client/menus/about.hpp"
#include "client/settings/config.hpp"
#include "support/client_under_xvfb.hpp"
#include "support/eventually.hpp"
#include "wire/info/info.hpp"

namespace skarvelons::client_window_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::ClientCopy;
using test::close_to;
using test::file_text;
using Rgb = test::ScreenRgb;
using Screen = test::ScreenShot;

const Rgb title_red{0xff, 0x5f, 0x4f};
const Rgb section_red{0xff, 0x7f, 0x6f};
const Rgb label_pink{0xff, 0x9f, 0x8f};
const Rgb button_fill{63, 63, 63};
const Rgb background{0x1b, 0x1b, 0x1b};

// Sends WM_DELETE_WINDOW to a top-level window by its name, as a window
// manager's close button does. libX11 is loaded at run time, and its few
// types are spelt out here: the tests neither link an X library nor include
// its headers (whose macros clash with ordinary names).
class XWindowCloser {
public:
    XWindowCloser() {
        lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        load(open_, "XOpenDisplay");
        load(close_, "XCloseDisplay");
        load(root_, "XDefaultRootWindow");
        load(tree_, "XQueryTree");
        load(fetch_, "XFetchName");
        load(free_, "XFree");
        load(atom_, "XInternAtom");
        load(send_, "XSendEvent");
        load(flush_, "XFlush");
    }
    ~XWindowCloser() {
        if (lib_) dlclose(lib_);
    }

    bool close_window(const std::string& display, const std::string& name) {
        if (!open_ || !close_ || !root_ || !tree_ || !fetch_ || !free_ || !atom_ || !send_ || !flush_) return false;
        void* d = open_(display.c_str());
        if (!d) return false;
        bool sent = false;
        XWin root_return = 0, parent = 0;
        XWin* children = nullptr;
        unsigned count = 0;
        if (tree_(d, root_(d), &root_return, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !sent; ++i) {
                char* window_name = nullptr;
                if (fetch_(d, children[i], &window_name) && window_name) {
                    if (name == window_name) {
                        XClientMessage e{};
                        e.type = 33;  // ClientMessage
                        e.window = children[i];
                        e.message_type = atom_(d, "WM_PROTOCOLS", 0);
                        e.format = 32;
                        e.data[0] = static_cast<long>(atom_(d, "WM_DELETE_WINDOW", 0));
                        e.data[1] = 0;  // CurrentTime
                        sent = send_(d, children[i], 0, 0L, &e) != 0;
                        flush_(d);
                    }
                    free_(window_name);
                }
            }
            if (children) free_(children);
        }
        close_(d);
        return sent;
    }

private:
    using XWin = unsigned long;
    using XAtom = unsigned long;
    // XClientMessageEvent inside the XEvent union (24 longs).
    struct XClientMessage {
        int type;
        unsigned long serial;
        int send_event;
        void* display;
        XWin window;
        XAtom message_type;
        int format;
        long data[5];
        long pad[24 - 12];
    };
    static_assert(sizeof(XClientMessage) >= 24 * sizeof(long));

    template <class F>
    void load(F& f, const char* symbol) {
        f = reinterpret_cast<F>(dlsym(lib_, symbol));
    }

    void* lib_ = nullptr;
    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    XWin (*root_)(void*) = nullptr;
    int (*tree_)(void*, XWin, XWin*, XWin*, XWin**, unsigned*) = nullptr;
    int (*fetch_)(void*, XWin, char**) = nullptr;
    int (*free_)(void*) = nullptr;
    XAtom (*atom_)(void*, const char*, int) = nullptr;
    int (*send_)(void*, XWin, int, long, void*) = nullptr;
    int (*flush_)(void*) = nullptr;
};

using ShellClient = test::ClientUnderXvfb;

std::string default_settings_text() { return client::settings::Config::defaults().serialise()->text; }

TEST_F(ShellClient, TheTitleScreenShowsItsHeadingAndFourButtons) {
    ClientCopy copy("title");
    auto client = start(copy);
    ASSERT_TRUE(title_shown(*client));
    // The pointer away from the buttons, so that none is hovered.
    ASSERT_TRUE(tool({"mousemove", "5", "710", "click", "1"}));
    Screen s = screen_when(
        [](const Screen& s) { return s.bands(140, 1140, button_fill).size() == 4; }, "shell-title-screen.png");
    ASSERT_TRUE(s.png.ok);
    ASSERT_EQ(s.png.width, 1280u);
    EXPECT_TRUE(close_to(s.at(2, 2), background, 2));
    // The heading in its colour, centred above the buttons.
    auto heading = s.bands(0, 1280, title_red);
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_GT(s.count(540, heading[0].first, 740, heading[0].second, title_red), 500);
    EXPECT_EQ(s.count(0, heading[0].first, 480, heading[0].second, title_red), 0);
    // Play, Settings, About, Exit: stretched buttons, each with its label in
    // light text, in order below the heading, 4 points apart.
    auto buttons = s.bands(140, 1140, button_fill);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_GT(buttons[0].first, heading[0].second);
    const std::vector<int> label_widths = [&] {
        std::vector<int> widths;
        for (auto [y0, y1] : buttons) {
            EXPECT_GT(s.count(140, y0 + 2, 160, y1 - 2, button_fill, 2), 20);   // fill reaches the left edge
            EXPECT_GT(s.count(1120, y0 + 2, 1140, y1 - 2, button_fill, 2), 20);  // and the right
            int left = 1280, right = 0;
            for (std::uint32_t y = y0; y < y1; ++y)
                for (std::uint32_t x = 140; x < 1140; ++x)
                    if (close_to(s.at(x, y), Rgb{0xe7, 0xe7, 0xe7}, 24)) {
                        left = std::min<int>(left, static_cast<int>(x));
                        right = std::max<int>(right, static_cast<int>(x));
                    }
            widths.push_back(right - left);
        }
        return widths;
    }();
    // "Settings" is the widest label, "Exit" the narrowest.
    EXPECT_GT(label_widths[1], label_widths[2]);
    EXPECT_GT(label_widths[2], label_widths[0]);
    EXPECT_GT(label_widths[0], label_widths[3]);
    EXPECT_GT(label_widths[3], 20);
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        const int gap = static_cast<int>(buttons[i].first) - static_cast<int>(buttons[i - 1].second);
        EXPECT_GE(gap, 4);
        EXPECT_LE(gap, 16);
    }

    // A client that never had a settings file made one with the defaults.
    EXPECT_EQ(file_text(copy.settings()), default_settings_text());
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

TEST_F(ShellClient, AboutShowsTheBuildInformationAndItsLinksOpenTheSystemOpener) {
    ClientCopy copy("about");
    auto client = start(copy);
    ASSERT_TRUE(title_shown(*client));
    ASSERT_TRUE(tool({"mousemove", "5", "710", "click", "1"}));
    Screen title = screen_when([](const Screen& s) { return s.bands(140, 1140, button_fill).size() == 4; });
    auto buttons = title.bands(140, 1140, button_fill);
    ASSERT_EQ(buttons.size(), 4u);
    const auto about_y = std::to_string((buttons[2].first + buttons[2].second) / 2);
    ASSERT_TRUE(tool({"mousemove", "640", about_y, "click", "1"}));
    ASSERT_TRUE(client->wait_for_err("state 8 (about) enabled")) << client->err();
    ASSERT_TRUE(tool({"mousemove", "5", "5", "click", "1"}));

    const auto rows = client::menus::about::info_rows(wire::info::Info::this_build());
    Screen s = screen_when([&](const Screen& s) { return s.bands(100, 300, label_pink).size() == rows.size(); },
                           "shell-about-screen.png");
    // The heading, the section heading, one label per row.
    EXPECT_EQ(s.bands(0, 1280, title_red).size(), 1u);
    EXPECT_EQ(s.bands(0, 1280, section_red).size(), 1u);
    auto labels = s.bands(100, 300, label_pink);
    ASSERT_EQ(labels.size(), rows.size());
    // Web addresses among the values are links in the link colour; the
    // other values (and address fields without an address) are strong text.
    const Rgb link{63, 207, 255};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        const int link_pixels = s.count(100, labels[i].first, 1180, labels[i].second, link, 20);
        if (rows[i].address) EXPECT_GT(link_pixels, 50);
        else EXPECT_EQ(link_pixels, 0);
    }

    // The documentation link sits in the introduction, above the build
    // information. Clicking it hands its address, the README beside the
    // program, to the system's opener; the about screen stays.
    auto links = s.bands(100, 1180, link);
    ASSERT_FALSE(links.empty());
    ASSERT_LT(links[0].second, labels[0].first);
    int left = 1280, right = 0;
    for (std::uint32_t y = links[0].first; y < links[0].second; ++y)
        for (std::uint32_t x = 100; x < 1180; ++x)
            if (close_to(s.at(x, y), link, 20)) {
                left = std::min<int>(left, static_cast<int>(x));
                right = std::max<int>(right, static_cast<int>(x));
            }
    const auto link_x = std::to_string((left + right) / 2);
    const auto link_y = std::to_string((links[0].first + links[0].second) / 2);
    ASSERT_TRUE(tool({"mousemove", link_x, link_y, "click", "1"}));
    test::eventually([&] { return file_text(copy.opened_file()).ends_with('\n'); }, 60s);
    EXPECT_EQ(file_text(copy.opened_file()), "file://" + (copy.dir / "README.md").string() + "\n");
    ASSERT_TRUE(tool({"mousemove", "5", "5", "click", "1"}));
    Screen after = screen_when([&](const Screen& s) { return s.bands(100, 300, label_pink).size() == rows.size(); });
    EXPECT_EQ(after.bands(100, 300, label_pink).size(), rows.size());

    // GuiLeave goes back to the title, whose second GuiLeave ends the client.
    ASSERT_TRUE(tool({"key", "Escape"}));
    // (The title's first line came at the start.)
    ASSERT_TRUE(client->wait_for_nth_err("state 0 (title) enabled", 2)) << client->err();
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
    EXPECT_EQ(client->err().find("state 8 (about) enabled", client->err().find("state 8 (about) enabled") + 1),
              std::string::npos);
}

TEST_F(ShellClient, EveryWayOutEndsWithStatusZero) {
    struct Case {
        const char* name;
        std::function<void(ShellClient&, test::Child&)> leave;
        std::string line;  // logged on the way out
    };
    XWindowCloser closer;
    const std::vector<Case> cases = {
        {"Escape", [](ShellClient& t, test::Child&) { ASSERT_TRUE(t.tool({"key", "Escape"})); }, "shutting down"},
        {"Exit button",
         [](ShellClient& t, test::Child&) {
             ASSERT_TRUE(t.tool({"mousemove", "5", "710", "click", "1"}));
             Screen s = t.screen_when([](const Screen& s) { return s.bands(140, 1140, button_fill).size() == 4; });
             auto buttons = s.bands(140, 1140, button_fill);
             ASSERT_EQ(buttons.size(), 4u);
             ASSERT_TRUE(t.tool({"mousemove", "640", std::to_string((buttons[3].first + buttons[3].second) / 2),
                                 "click", "1"}));
         },
         "shutting down"},
        {"window closed",
         [&closer](ShellClient& t, test::Child&) {
             ASSERT_TRUE(closer.close_window(t.xvfb_->display(), "Skarvelons"));
         },
         "shutting down"},
        {"one Ctrl+C", [](ShellClient&, test::Child& c) { c.signal(SIGINT); },
         "INFO  skarvelons::utils::ctrl_c] Ctrl+C intercepted, repeat 3 more time(s) to forcefully exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientCopy copy("exit");
        auto client = start(copy);
        ASSERT_TRUE(title_shown(*client));
        c.leave(*this, *client);
        EXPECT_EQ(client->wait(), 0) << client->err();
        EXPECT_NE(client->err().find(c.line), std::string::npos) << client->err();
        EXPECT_NE(client->err().find("shutting down"), std::string::npos) << client->err();
    }
}

TEST_F(ShellClient, F11TogglesFullscreenAndBack) {
    ClientCopy copy("fullscreen");
    auto client = start(copy);
    ASSERT_TRUE(title_shown(*client));
    ASSERT_TRUE(tool({"key", "F11"}));
    EXPECT_TRUE(client->wait_for_err("fullscreen mode = borderless")) << client->err();
    ASSERT_TRUE(tool({"key", "F11"}));
    EXPECT_TRUE(client->wait_for_err("fullscreen mode = none")) << client->err();
    // The title screen stays: F11 is not a way out.
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
    EXPECT_EQ(client->err().find("state 0 (title) enabled", client->err().find("state 0 (title) enabled") + 1),
              std::string::npos);
}

// A display larger than the window and no window manager: a fullscreen
// request changes only SDL's idea of the window's size, never the window.
class LargeScreenClient : public test::ClientUnderXvfb {
public:
    LargeScreenClient() {
        screen_width = 1920;
        screen_height = 1080;
    }
};

TEST_F(LargeScreenClient, F11WithoutAWindowManagerDrawsForTheWindowAsItIs) {
    using Bands = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    ClientCopy copy("fullscreen-no-wm");
    auto client = start(copy);
    ASSERT_TRUE(title_shown(*client));
    Screen before = screen_when([](const Screen& s) { return s.count(0, 0, 1920, 1080, background, 2) > 0; });
    ASSERT_TRUE(before.png.ok);
    ASSERT_EQ(before.png.width, 1920u);
    // Where the window is (X places it in the middle): its first pixel in
    // the background colour is its top left corner.
    std::uint32_t x0 = 0, y0 = 0;
    while (y0 < 1080 && before.count(0, y0, 1920, y0 + 1, background, 2) == 0) ++y0;
    while (x0 < 1920 && !close_to(before.at(x0, y0), background, 2)) ++x0;
    ASSERT_EQ(before.count(x0, y0, x0 + 1280, y0 + 1, background, 2), 1280);
    ASSERT_EQ(before.count(x0, y0 + 720, x0 + 1280, y0 + 721, background, 2), 0);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        return std::vector<std::string>{"mousemove", std::to_string(x0 + x), std::to_string(y0 + y)};
    };
    // The rows of the buttons, lit or not, and of the lit ones (not the
    // heading's smoothed edges, which come close to the lit colour).
    const Rgb lit_fill{95, 47, 47};
    const auto lit = [&](const Screen& s) {
        Bands out;
        for (auto [y0b, y1b] : s.bands(x0 + 140, x0 + 1140, lit_fill))
            if (s.count(x0 + 140, y0b, x0 + 1140, y1b, lit_fill, 2) > 10000) out.push_back({y0b, y1b});
        return out;
    };
    const auto rows = [&](const Screen& s) {
        Bands all = s.bands(x0 + 140, x0 + 1140, button_fill);
        const Bands on = lit(s);
        all.insert(all.end(), on.begin(), on.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    ASSERT_TRUE(tool(at(5, 710)));
    before = screen_when([&](const Screen& s) { return rows(s).size() == 4 && lit(s).empty(); });
    const Bands heading = before.bands(x0, x0 + 1280, title_red);
    const Bands buttons = rows(before);
    ASSERT_EQ(heading.size(), 1u);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(lit(before), Bands{});
    // Laid out for 1280 by 720: the heading in the middle of the window.
    EXPECT_GT(before.count(x0 + 540, heading[0].first, x0 + 740, heading[0].second, title_red), 500);

    // Each toggle is followed by a frame that must show: the pointer on
    // Play lights it up, the pointer away puts it out again.
    const std::uint32_t play_y = (buttons[0].first + buttons[0].second) / 2 - y0;
    struct Step {
        std::string log_line;
        std::vector<std::string> pointer;
        Bands lit;
    };
    const std::vector<Step> steps{
        {"fullscreen mode = borderless", at(640, play_y), Bands{buttons[0]}},
        {"fullscreen mode = none", at(5, 710), Bands{}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.log_line);
        ASSERT_TRUE(tool({"key", "F11"}));
        ASSERT_TRUE(client->wait_for_err(step.log_line)) << client->err();
        ASSERT_TRUE(tool(step.pointer));
        Screen s = screen_when(
            [&](const Screen& s) {
                return s.bands(x0, x0 + 1280, title_red) == heading && rows(s) == buttons && lit(s) == step.lit;
            },
            "shell-fullscreen-no-wm.png");
        EXPECT_EQ(s.bands(x0, x0 + 1280, title_red), heading);
        EXPECT_EQ(rows(s), buttons);
        EXPECT_EQ(lit(s), step.lit);
    }
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

TEST_F(ShellClient, TheSettingsFileIsCreatedKeptUnchangedOrLeftAsItWas) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no file
        bool through_link = false;
        std::string line;                   // logged at start
    };
    const std::string defaults = default_settings_text();
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false, "Config file doesn't exist, creating one"},
        {"missing, started through a symbolic link", std::nullopt, true, "Config file doesn't exist, creating one"},
        {"unchanged", defaults, false, "state 0 (title) enabled"},
        {"not the notation", "this is no settings file {{{", false, "failed loading config: "},
        {"a record of the wrong kind", "Settings(name: \"x\")\n", false, "failed loading config: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientCopy copy("settings");
        struct stat before_stat {};
        if (c.before) {
            std::ofstream(copy.settings(), std::ios::binary) << *c.before;
            ASSERT_EQ(::stat(copy.settings().c_str(), &before_stat), 0);
        }
        fs::path program;
        if (c.through_link) {
            fs::create_directories(copy.dir / "elsewhere");
            program = copy.dir / "elsewhere" / "client-link";
            fs::create_symlink(copy.exe(), program);
        }
        std::this_thread::sleep_for(20ms);  // a rewrite would show in the modification time
        auto client = start(copy, {}, {}, program);
        ASSERT_TRUE(title_shown(*client));
        EXPECT_NE(client->err().find(c.line), std::string::npos) << client->err();
        ASSERT_TRUE(tool({"key", "Escape"}));
        EXPECT_EQ(client->wait(), 0) << client->err();

        EXPECT_EQ(file_text(copy.settings()), c.before.value_or(defaults));
        EXPECT_FALSE(fs::exists(copy.dir / "elsewhere" / "data"));
        EXPECT_FALSE(fs::exists(copy.dir / "data" / "config.ron.bak"));
        if (c.before) {
            struct stat after_stat {};
            ASSERT_EQ(::stat(copy.settings().c_str(), &after_stat), 0);
            EXPECT_EQ(after_stat.st_ino, before_stat.st_ino);
            EXPECT_EQ(after_stat.st_mtim.tv_sec, before_stat.st_mtim.tv_sec);
            EXPECT_EQ(after_stat.st_mtim.tv_nsec, before_stat.st_mtim.tv_nsec);
        }
    }
}

}  // namespace
}  // namespace skarvelons::client_window_test
