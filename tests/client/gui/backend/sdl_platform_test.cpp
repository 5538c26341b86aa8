// Typing into a real text field through the GUI's input state, with the
// library's own key and text events: the field ends as a text editor leaves
// it, however the events fall between the passes.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui/imgui.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/gui/gui.hpp"
#include "client/gui/style.hpp"
#include "client/platform/event_loop.hpp"
#include "client/settings/config.hpp"
#include "client/shell/setup.hpp"
#include "support/paths.hpp"
#include "support/xvfb.hpp"

namespace skarvelons {
namespace {

namespace fs = std::filesystem;
using client::platform::WindowEvent;

// The events a keyboard sends, as SDL delivers them: a key's modifiers are
// the ones held once it went down or up; a press of a key already down is a
// repeat; a letter's press types it between its press and its release.
class Keyboard {
public:
    std::vector<WindowEvent> events;

    void down(SDL_Scancode key) { send(key, true); }
    void up(SDL_Scancode key) { send(key, false); }
    void tap(SDL_Scancode key) {
        down(key);
        up(key);
    }
    // Letters, digits and blanks, capitals with Shift.
    void type(std::string_view text) {
        for (char c : text) {
            const bool capital = c >= 'A' && c <= 'Z';
            if (capital) down(SDL_SCANCODE_LSHIFT);
            const char lower = capital ? static_cast<char>(c - 'A' + 'a') : c;
            const SDL_Scancode key = lower == ' '                      ? SDL_SCANCODE_SPACE
                                     : lower >= 'a' && lower <= 'z'    ? SDL_Scancode(SDL_SCANCODE_A + (lower - 'a'))
                                     : lower == '0'                    ? SDL_SCANCODE_0
                                                                       : SDL_Scancode(SDL_SCANCODE_1 + (lower - '1'));
            down(key);
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.text[0] = c;
            push(WindowEvent::Kind::TextInput, e);
            up(key);
            if (capital) up(SDL_SCANCODE_LSHIFT);
        }
    }

private:
    static std::uint16_t modifier(SDL_Scancode key) {
        switch (key) {
        case SDL_SCANCODE_LSHIFT: return KMOD_LSHIFT;
        case SDL_SCANCODE_LCTRL: return KMOD_LCTRL;
        default: return 0;
        }
    }
    void send(SDL_Scancode key, bool pressed) {
        SDL_Event e{};
        e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = pressed && down_.contains(key);
        if (pressed) down_.insert(key);
        else down_.erase(key);
        mod_ = pressed ? mod_ | modifier(key) : mod_ & ~modifier(key);
        e.key.keysym.scancode = key;
        e.key.keysym.mod = mod_;
        push(WindowEvent::Kind::KeyboardInput, e);
    }
    void push(WindowEvent::Kind kind, const SDL_Event& e) {
        WindowEvent w;
        w.kind = kind;
        client::platform::RawEvent raw;
        std::memcpy(raw.bytes.data(), &e, sizeof e);
        w.raw = raw;
        events.push_back(std::move(w));
    }

    std::set<SDL_Scancode> down_;
    std::uint16_t mod_ = 0;
};

// A burst written as steps: "<...>" names keys, anything else is typed.
// "<BS>", "<Del>", "<Left>", "<Right>", "<Home>", "<End>" tap their key;
// "<^A>" taps A with Ctrl held; "<+Shift>" and "<-Shift>" press and
// release Shift; "<BS*3>" holds Backspace for two repeats.
std::vector<WindowEvent> burst(const std::vector<std::string>& steps) {
    Keyboard k;
    for (const std::string& s : steps) {
        if (s.empty() || s.front() != '<') {
            k.type(s);
            continue;
        }
        const std::string name = s.substr(1, s.size() - 2);
        if (name == "BS") k.tap(SDL_SCANCODE_BACKSPACE);
        else if (name == "Del") k.tap(SDL_SCANCODE_DELETE);
        else if (name == "Left") k.tap(SDL_SCANCODE_LEFT);
        else if (name == "Right") k.tap(SDL_SCANCODE_RIGHT);
        else if (name == "Home") k.tap(SDL_SCANCODE_HOME);
        else if (name == "End") k.tap(SDL_SCANCODE_END);
        else if (name == "+Shift") k.down(SDL_SCANCODE_LSHIFT);
        else if (name == "-Shift") k.up(SDL_SCANCODE_LSHIFT);
        else if (name == "BS*3") {
            for (int i = 0; i < 3; ++i) k.down(SDL_SCANCODE_BACKSPACE);
            k.up(SDL_SCANCODE_BACKSPACE);
        } else if (name.size() == 2 && name[0] == '^') {
            k.down(SDL_SCANCODE_LCTRL);
            k.tap(SDL_Scancode(SDL_SCANCODE_A + (name[1] - 'A')));
            k.up(SDL_SCANCODE_LCTRL);
        } else {
            ADD_FAILURE() << "unknown step " << s;
        }
    }
    return std::move(k.events);
}

void use_display(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("SDL_VIDEODRIVER");
}

// One text field of its own, opened for typing, and the passes over it.
class Field {
public:
    Field(client::gui::Gui& gui, int id) : gui_(gui), id_(id) {
        for (int i = 0; i < 20 && passes_open_ < 3; ++i) {
            pass();
            passes_open_ = open_ ? passes_open_ + 1 : 0;
        }
        EXPECT_GE(passes_open_, 3) << "the field never opened";
    }
    void pass() {
        gui_.run_pass([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(600.0f, 200.0f));
            ImGui::Begin("typing", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PushID(id_);
            if (!open_) ImGui::SetKeyboardFocusHere();
            client::gui::style::text_field("##field", text);
            open_ = ImGui::IsItemActive();
            ImGui::PopID();
            ImGui::End();
        });
    }
    // Passes until no input waits (a bounded number), and one more.
    void settle() {
        for (int i = 0; i < 500 && gui_.input_waiting(); ++i) pass();
        EXPECT_FALSE(gui_.input_waiting());
        pass();
    }
    bool open() const { return open_; }
    std::string text;

private:
    client::gui::Gui& gui_;
    int id_;
    bool open_ = false;
    int passes_open_ = 0;
};

TEST(GuiBackend, TextFieldsEndAsAnEditorLeavesThemWhateverTheFramesOfTheKeys) {
    SKARVELONS_START_XVFB(xvfb);
    use_display(xvfb->display());
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto setup = client::shell::setup_graphics(*loop, fs::path(test::exe_path()).parent_path(),
                                               client::settings::Config::defaults());
    ASSERT_TRUE(setup) << setup.error();
    client::gui::Gui& gui = setup->gui;

    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a deletion before the last letter", {"hello", "<BS>", "<BS>", "p"}, "help"},
        {"a mistyped word typed again", {"ac", "<BS>", "<BS>", "ctf"}, "ctf"},
        {"arrows and End between letters", {"abc", "<Left>", "<Left>", "X", "<End>", "Y"}, "aXbcY"},
        {"Home and Delete", {"abcd", "<Home>", "<Del>", "<Del>", "Z"}, "Zcd"},
        {"capitals between deletions", {"Hi", "<BS>", "I", "<BS>", "<BS>", "OK"}, "OK"},
        {"a selection by Shift and arrows typed over",
         {"hello world", "<+Shift>", "<Left>", "<Left>", "<Left>", "<Left>", "<Left>", "<-Shift>", "there"},
         "hello there"},
        {"Shift and Home, then Delete", {"abc def", "<Left>", "<+Shift>", "<Home>", "<-Shift>", "<Del>", "x"}, "xf"},
        {"all selected and typed over", {"abc", "<^A>", "x"}, "x"},
        {"copied and pasted twice", {"abc", "<^A>", "<^C>", "<End>", "<^V>", "<^V>"}, "abcabcabc"},
        {"cut, typed and pasted", {"abc", "<^A>", "<^X>", "d", "<^V>"}, "dabc"},
        {"a deletion undone", {"ab", "<BS>", "<^Z>", "c"}, "abc"},
        {"a held Backspace's repeats", {"abcd", "<BS*3>", "x"}, "ax"},
    };
    // How the events of a burst fall between passes: all before one pass
    // (as while a pass is slow), one per pass, two per pass.
    const std::vector<std::pair<const char*, std::size_t>> deliveries = {
        {"all in one frame", 0}, {"one per frame", 1}, {"two per frame", 2}};
    int id = 0;
    for (const Case& c : cases) {
        for (const auto& [delivery, per_pass] : deliveries) {
            SCOPED_TRACE(std::string(c.name) + ", " + delivery);
            SDL_SetClipboardText("");
            Field field(gui, ++id);
            const std::vector<WindowEvent> events = burst(c.steps);
            for (std::size_t i = 0; i < events.size(); ++i) {
                gui.on_event(events[i]);
                if (per_pass != 0 && (i + 1) % per_pass == 0) field.pass();
            }
            field.settle();
            EXPECT_TRUE(field.open());
            EXPECT_EQ(field.text, c.text);
        }
    }

    // A Backspace held while the passes outlast the GUI's own repeat delay,
    // without repeats from the keyboard, deletes one letter.
    Field field(gui, ++id);
    for (const WindowEvent& e : burst({"abc"})) gui.on_event(e);
    field.settle();
    Keyboard k;
    k.down(SDL_SCANCODE_BACKSPACE);
    gui.on_event(k.events.back());
    float held = 0.0f;
    for (int i = 0; i < 100000 && held < 0.6f; ++i) {
        field.pass();
        held += ImGui::GetIO().DeltaTime;
    }
    k.up(SDL_SCANCODE_BACKSPACE);
    gui.on_event(k.events.back());
    field.settle();
    EXPECT_EQ(field.text, "ab");
}

}  // namespace
}  // namespace skarvelons
