// The settings screen's rules that need no window: the bindings editor's
// texts and capture, the star density box, the name cap and the order in
// which Escape closes the open windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/menus/settings_screen/bindings.hpp"
#include "client/menus/settings_screen/settings.hpp"
#include "client/settings/config.hpp"

namespace skarvelons::client::menus::settings_screen {
namespace {

namespace cfg = client::settings;
using cfg::Action;
using cfg::Input;
using cfg::KeyCode;

// binding_sections splits the actions into five named sections. Their concatenation must equal
// ALL_ACTIONS in order, with no action missing or repeated. The second section begins at MoveLeft,
// and the last holds only PrintPos.
TEST(SettingsBindings, SectionsHoldEveryActionOnceInOrder) {
    auto sections = binding_sections();
    std::vector<std::string_view> names;
    std::vector<Action> all;
    for (const auto& s : sections) {
        names.push_back(s.name);
        all.insert(all.end(), s.actions.begin(), s.actions.end());
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"UI", "Player", "Camera Zoom", "Spectator Mode", "Debug"}));
    // Ascending within and across sections: exactly the 21 actions in order.
    EXPECT_EQ(all, std::vector<Action>(cfg::ALL_ACTIONS.begin(), cfg::ALL_ACTIONS.end()));
    EXPECT_EQ(sections[1].actions.front(), Action::MoveLeft);
    EXPECT_EQ(sections[4].actions, std::vector<Action>{Action::PrintPos});
}

// add_input_list puts the separator only between items, so one input has no separator. An empty
// list and an action absent from the bindings both give "". Shoot's inputs were given as mouse,
// key, mouse, but the text lists the key first.
TEST(SettingsBindings, InputListsJoinDisplayTextsBetweenItemsOnly) {
    namespace mb = cfg::mouse_button;
    cfg::Bindings b;
    b[Action::Shoot] = {Input::mouse(mb::Left{}), Input::key(KeyCode::Space), Input::mouse(mb::Other{8})};
    b[Action::MoveUp] = {Input::key(KeyCode::KeyW)};
    b[Action::DropFlag] = {};
    EXPECT_EQ(add_input_list(b, Action::Shoot, ", "), "Key Space, Mouse Left, Mouse Other(8)");
    EXPECT_EQ(add_input_list(b, Action::Shoot, "\n"), "Key Space\nMouse Left\nMouse Other(8)");
    EXPECT_EQ(add_input_list(b, Action::MoveUp, ", "), "Key W");
    EXPECT_EQ(add_input_list(b, Action::DropFlag, ", "), "");
    EXPECT_EQ(add_input_list(b, Action::ZoomIn, ", "), "");
    // The defaults: Escape leaves both the GUI and the match.
    auto defaults = cfg::default_bindings();
    // The default bindings include Escape for GuiLeave.
    EXPECT_NE(add_input_list(defaults, Action::GuiLeave, ", ").find("Key Escape"), std::string::npos);
}

// captured_input accepts only presses: key repeats and releases give nothing. A key needs a
// scancode that has a name, so an absent code or 0 is refused. Mouse buttons map one to one, with
// Other keeping its number. Cursor moves are ignored.
TEST(SettingsBindings, CaptureTakesPressedButtonsAndFirstKeyPressesOnly) {
    using K = client::platform::WindowEvent::Kind;
    using B = client::platform::MouseButton;
    namespace mb = cfg::mouse_button;
    // Builds a keyboard event and leaves every other field at its default.
    auto key = [](std::optional<std::uint32_t> scancode, bool pressed, bool repeat) {
        client::platform::WindowEvent e;
        e.kind = K::KeyboardInput;
        e.scancode = scancode;
        e.pressed = pressed;
        e.repeat = repeat;
        return e;
    };
    // other_button matters only for B::Other; it is 0 by default.
    auto mouse = [](B button, bool pressed, std::uint16_t other = 0) {
        client::platform::WindowEvent e;
        e.kind = K::MouseInput;
        e.button = button;
        e.pressed = pressed;
        e.other_button = other;
        return e;
    };
    client::platform::WindowEvent moved;
    moved.kind = K::CursorMoved;
    struct Case {
        client::platform::WindowEvent event;
        std::optional<Input> want;
    };
    for (const Case& c : std::vector<Case>{
             {key(client::platform::scancode_escape, true, false), Input::key(KeyCode::Escape)},
             {key(4, true, false), Input::key(KeyCode::KeyA)},  // SDL_SCANCODE_A
             {key(4, true, true), std::nullopt},                // repeat of a held key
             {key(4, false, false), std::nullopt},              // release
             {key(std::nullopt, true, false), std::nullopt},    // unidentified key
             {key(0, true, false), std::nullopt},               // a code without a name
             {mouse(B::Left, true), Input::mouse(mb::Left{})},
             {mouse(B::Forward, true), Input::mouse(mb::Forward{})},
             {mouse(B::Other, true, 9), Input::mouse(mb::Other{9})},
             {mouse(B::Left, false), std::nullopt},
             {moved, std::nullopt},
         })
        EXPECT_EQ(captured_input(c.event), c.want) << static_cast<int>(c.event.kind);
}

// Bind updates both lookups, actions_of(input) and inputs_of(action). Unbind removes the pair.
// Unbinding every input of MoveUp keeps the action in bindings() with an empty list, so its text
// is "".
TEST(SettingsBindings, PendingChangesBindAndUnbindTheCapturedInput) {
    auto manager = cfg::ActionManager::from(cfg::default_bindings());
    const Input escape = Input::key(KeyCode::Escape);
    apply_pending_binding(manager, escape, {Action::Shoot, PendingBinding::Op::Bind});
    EXPECT_TRUE(manager.actions_of(escape).contains(Action::Shoot));
    EXPECT_TRUE(manager.inputs_of(Action::Shoot).contains(escape));
    apply_pending_binding(manager, escape, {Action::GuiLeave, PendingBinding::Op::Unbind});
    EXPECT_FALSE(manager.actions_of(escape).contains(Action::GuiLeave));
    // Unbinding every input of an action leaves it listed with nothing.
    for (Input in : std::vector<Input>(manager.inputs_of(Action::MoveUp).begin(), manager.inputs_of(Action::MoveUp).end()))
        apply_pending_binding(manager, in, {Action::MoveUp, PendingBinding::Op::Unbind});
    EXPECT_EQ(add_input_list(manager.bindings(), Action::MoveUp, ", "), "");
    EXPECT_TRUE(manager.bindings().contains(Action::MoveUp));
}

// Passing no captured input aborts, with a message that contains "without a captured input".
TEST(SettingsBindingsDeathTest, ApplyingWithoutACapturedInputAborts) {
    auto manager = cfg::ActionManager::from(cfg::default_bindings());
    EXPECT_DEATH(apply_pending_binding(manager, std::nullopt, {Action::Shoot, PendingBinding::Op::Bind}),
                 "without a captured input");
}

// edit_star_density does nothing when the box state is unchanged. Turning it off sets the density
// to 0, and turning it on from any density, even -5, sets 600. Both of these set changed. The
// slider state returned is on or off to match the box.
TEST(SettingsPage, StarsBoxSwitchesTheDensityAndItsSlider) {
    struct Case {
        bool was, now;
        float density, want_density;
        bool want_changed;
        StarDensitySlider want;
    };
    const StarDensitySlider on{1.0f, true, true}, off{0.0f, false, false};
    for (const Case& c : std::vector<Case>{
             {true, true, 1234.0f, 1234.0f, false, on},
             {true, false, 1234.0f, 0.0f, true, off},
             {false, false, 0.0f, 0.0f, false, off},
             {false, true, 0.0f, 600.0f, true, on},
             {false, true, -5.0f, 600.0f, true, on},
         }) {
        float density = c.density;
        bool changed = false;
        EXPECT_EQ(edit_star_density(c.was, c.now, density, changed), c.want);
        EXPECT_EQ(density, c.want_density);
        EXPECT_EQ(changed, c.want_changed);
    }
}

// cut_to_bytes caps a name at the given byte count but never splits a multi-byte character.
// Strings within the cap come back unchanged.
TEST(SettingsPage, NamesAreCutAtACharacterBoundary) {
    const std::string ascii(120, 'a');
    EXPECT_EQ(cut_to_bytes(ascii, 100), std::string(100, 'a'));
    // 99 bytes and a 3-byte character that would end at byte 102.
    const std::string mixed = std::string(99, 'b') + "\xE2\x80\xA6" + "c";
    // The 3-byte character would end at byte 102, so it and everything after it are dropped,
    // leaving 99 bytes.
    EXPECT_EQ(cut_to_bytes(mixed, 100), std::string(99, 'b'));
    EXPECT_EQ(cut_to_bytes("short", 100), "short");
}

// close_one closes exactly one window per call and returns false once none is open. Gradient point
// windows close first, the first gradient before the second and the lowest open point first.
// Binding windows come next, with Up, opened last, closing before Shoot. The colour picker closes
// last.
TEST(SettingsPage, EscapeClosesGradientThenBindingThenColourWindows) {
    auto config = cfg::Config::defaults();
    Settings s(config);
    EXPECT_FALSE(s.close_one());
    s.player_colour_picker().open = true;
    s.open_binding_window(Action::Shoot);
    s.open_binding_window(Action::MoveUp);
    s.gradient_picker_open()[1] = {false, true};
    s.gradient_picker_open()[0] = {false, true, true};
    std::vector<std::string> closed;
    // Each pass snapshots every window state, then names the one window that changed after
    // close_one.
    while (true) {
        auto before_g0 = s.gradient_picker_open()[0], before_g1 = s.gradient_picker_open()[1];
        auto before_b = s.open_binding_windows();
        bool colour = s.player_colour_picker().open;
        if (!s.close_one()) break;
        if (before_g0 != s.gradient_picker_open()[0]) closed.push_back("gradient 1");
        else if (before_g1 != s.gradient_picker_open()[1]) closed.push_back("gradient 2");
        else if (before_b != s.open_binding_windows())
            closed.push_back(std::string(cfg::action_label(*before_b.begin())));
        else if (colour && !s.player_colour_picker().open) closed.push_back("colour");
    }
    EXPECT_EQ(closed, (std::vector<std::string>{"gradient 1", "gradient 1", "gradient 2", "Up", "Shoot", "colour"}));
    // The lowest open point of a gradient goes first.
    EXPECT_EQ(s.gradient_picker_open()[0], (std::vector<bool>{false, false, false}));
}

// A Settings built from a config copies its colour bytes and scale factor, with the picker closed
// and no capture in progress. start_capture turns off the bindings' enabled flag. While nothing is
// captured, captured_text shows the bracketed placeholder.
TEST(SettingsPage, BuiltFromTheSettings) {
    auto config = cfg::Config::defaults();
    config.colour = world::Colour(10, 200, 30);
    config.accessibility.scale_factor = 1.5f;
    Settings s(config);
    EXPECT_EQ(s.player_colour_picker().get(), (colour::Bytes{10, 200, 30}));
    EXPECT_FALSE(s.player_colour_picker().open);
    EXPECT_EQ(s.pending_scale_factor(), 1.5f);
    EXPECT_FALSE(s.capturing());
    EXPECT_EQ(s.captured_text(), "");
    EXPECT_FALSE(s.captured());
    s.start_capture(config.input_bindings);
    EXPECT_TRUE(s.capturing());
    EXPECT_FALSE(config.input_bindings.enabled);
    EXPECT_EQ(s.captured_text(), "(\xE2\x80\xA6)");
}

}  // namespace
}  // namespace skarvelons::client::menus::settings_screen
