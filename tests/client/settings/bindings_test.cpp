#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "client/settings/action_manager.hpp"
#include "utils/notation/reader.hpp"
#include "utils/notation/writer.hpp"

namespace {
using namespace skarvelons::client::settings;
namespace notation = skarvelons::utils::notation;

const Input key_a = Input::key(KeyCode::KeyA);
const Input arrow_left = Input::key(KeyCode::ArrowLeft);

// Drives the manager as the window layer does for one input event and
// returns the actions passed on.
std::vector<Action> event(ActionManager& m, const Input& input, bool down) {
    std::vector<Action> passed;
    if (!m.enabled) return passed;
    for (const Action a : m.actions_of(input)) {
        if (down ? m.pressed(a, input) : m.released(a, input)) passed.push_back(a);
    }
    return passed;
}

using Actions = std::vector<Action>;

TEST(ActionManager, PressAndReleaseWithTheDefaultBindings) {
    auto m = ActionManager::from(default_bindings());
    // One key, two actions, in action order.
    EXPECT_EQ(event(m, key_a, true), (Actions{Action::MoveLeft, Action::PrevPlayer}));
    // A second key on a held action reports it pressed again.
    EXPECT_EQ(event(m, arrow_left, true), (Actions{Action::MoveLeft, Action::PrevPlayer}));
    // Letting go of one of two holders reports nothing; of the last, the release.
    EXPECT_EQ(event(m, key_a, false), Actions{});
    EXPECT_EQ(event(m, arrow_left, false), (Actions{Action::MoveLeft, Action::PrevPlayer}));
    // A release whose press was never seen still releases.
    EXPECT_EQ(event(m, Input::key(KeyCode::Escape), false), (Actions{Action::GuiLeave, Action::PlayingLeave}));
    EXPECT_EQ(event(m, Input::mouse(mouse_button::Left{}), true), (Actions{Action::Shoot, Action::Drag}));
    // Unbound input: nothing.
    EXPECT_EQ(event(m, Input::key(KeyCode::KeyZ), true), Actions{});
    // Disabled (the settings screen waits for a new binding): nothing.
    m.enabled = false;
    EXPECT_EQ(event(m, key_a, true), Actions{});
}

TEST(ActionManager, FocusLossReleasesEverythingHeld) {
    auto m = ActionManager::from(default_bindings());
    event(m, key_a, true);
    event(m, Input::key(KeyCode::Space), true);
    // The window loses the focus; key A and Space go up elsewhere and their
    // releases never arrive.
    EXPECT_EQ(m.focus_lost(), (std::set<Action>{Action::MoveLeft, Action::Shoot, Action::PrevPlayer}));
    for (const Action a : ALL_ACTIONS) EXPECT_TRUE(m.held(a).empty());
    // Back in focus, ArrowLeft pressed and released reports MoveLeft released:
    // no stale key A keeps it down.
    event(m, arrow_left, true);
    EXPECT_EQ(event(m, arrow_left, false), (Actions{Action::MoveLeft, Action::PrevPlayer}));
    EXPECT_TRUE(m.focus_lost().empty());
}

TEST(ActionManager, BindAndUnbindKeepBothMapsInStep) {
    auto m = ActionManager::from(default_bindings());
    m.bind(key_a, Action::MoveLeft);  // already bound: one copy
    EXPECT_EQ(m.inputs_of(Action::MoveLeft), (std::set<Input>{key_a, arrow_left}));
    m.bind(Input::mouse(mouse_button::Other{8}), Action::ZoomIn);
    EXPECT_EQ(m.actions_of(Input::mouse(mouse_button::Other{8})), std::set<Action>{Action::ZoomIn});

    // Unbinding a pair that was never bound leaves empty entries behind.
    const Input f1 = Input::key(KeyCode::F1);
    m.unbind(f1, Action::PrintPos);
    EXPECT_EQ(m.reverse().count(f1), 1u);
    EXPECT_TRUE(m.actions_of(f1).empty());
    EXPECT_EQ(m.inputs_of(Action::PrintPos).size(), 1u);

    m.unbind(Input::key(KeyCode::F11), Action::ToggleFullscreen);
    EXPECT_EQ(m.bindings().count(Action::ToggleFullscreen), 1u);
    EXPECT_TRUE(m.inputs_of(Action::ToggleFullscreen).empty());
    // ...and the empty action is saved as an empty list.
    auto text = notation::to_pretty_string(m);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\tToggleFullscreen: [],\n"), std::string::npos) << *text;

    // Each map is the inverse of the other.
    for (const auto& [action, inputs] : m.bindings()) {
        for (const auto& input : inputs) EXPECT_TRUE(m.actions_of(input).contains(action));
    }
    for (const auto& [input, actions] : m.reverse()) {
        for (const auto a : actions) EXPECT_TRUE(m.inputs_of(a).contains(input));
    }
}

TEST(ActionManager, FromTakesTheMapAsItIs) {
    Bindings b = default_bindings();
    b.erase(Action::ZoomIn);
    auto m = ActionManager::from(b);
    EXPECT_EQ(m.bindings(), b);
    EXPECT_TRUE(m.actions_of(Input::key(KeyCode::KeyK)).empty());
    EXPECT_TRUE(m.held(Action::ZoomIn).empty());
    EXPECT_TRUE(m.enabled);
}

TEST(Input, OrderKeysByNumberThenButtons) {
    // Inserted in a scrambled order, read back sorted.
    const std::set<Input> inputs{
        Input::mouse(mouse_button::Other{2}), Input::mouse(mouse_button::Left{}), Input::key(KeyCode::F35),
        Input::mouse(mouse_button::Other{1}), Input::key(KeyCode::ArrowDown), Input::mouse(mouse_button::Forward{}),
        Input::key(KeyCode::KeyS), Input::mouse(mouse_button::Middle{}), Input::key(KeyCode::Backquote),
        Input::mouse(mouse_button::Right{}), Input::mouse(mouse_button::Back{}),
    };
    const std::vector<Input> expected{
        Input::key(KeyCode::Backquote),      Input::key(KeyCode::KeyS),          Input::key(KeyCode::ArrowDown),
        Input::key(KeyCode::F35),            Input::mouse(mouse_button::Left{}), Input::mouse(mouse_button::Right{}),
        Input::mouse(mouse_button::Middle{}), Input::mouse(mouse_button::Back{}), Input::mouse(mouse_button::Forward{}),
        Input::mouse(mouse_button::Other{1}), Input::mouse(mouse_button::Other{2}),
    };
    EXPECT_EQ(std::vector<Input>(inputs.begin(), inputs.end()), expected);
    const Bindings defaults = default_bindings();
    EXPECT_EQ(*defaults.at(Action::Shoot).begin(), Input::key(KeyCode::Space));
    EXPECT_EQ(*defaults.at(Action::MoveDown).begin(), Input::key(KeyCode::KeyS));
}

TEST(Input, KeyCodeNamesAreNumberedInListOrder) {
    EXPECT_EQ(KEY_CODE_COUNT, 194u);
    EXPECT_EQ(key_code_name(KeyCode::Backquote), "Backquote");
    EXPECT_EQ(static_cast<int>(KeyCode::KeyA), 19);
    EXPECT_EQ(static_cast<int>(KeyCode::Escape), 114);
    EXPECT_EQ(static_cast<int>(KeyCode::F1), 159);
    EXPECT_EQ(key_code_name(KeyCode::F35), "F35");
    EXPECT_EQ(key_code_name(static_cast<KeyCode>(142)), "Meta");
    EXPECT_EQ(key_code_from_name("NumpadMemorySubtract"), KeyCode::NumpadMemorySubtract);
    EXPECT_EQ(key_code_from_name("keya"), std::nullopt);
    for (std::size_t i = 0; i < KEY_CODE_COUNT; ++i) {
        const auto code = static_cast<KeyCode>(i);
        EXPECT_EQ(key_code_from_name(key_code_name(code)), code);
    }
}

struct DisplayCase {
    Input input;
    std::string text;
};

TEST(Input, DisplayTexts) {
    const std::vector<DisplayCase> cases{
        {Input::key(KeyCode::KeyA), "Key A"},
        {Input::key(KeyCode::Escape), "Key Escape"},
        {Input::key(KeyCode::F1), "Key F1"},
        {Input::key(KeyCode::F11), "Key F11"},
        {Input::key(KeyCode::Fn), "Key Fn"},
        {Input::key(KeyCode::Backquote), "Key Backquote"},
        {Input::key(KeyCode::Digit0), "Key Digit0"},
        {Input::mouse(mouse_button::Middle{}), "Mouse Middle"},
        {Input::mouse(mouse_button::Forward{}), "Mouse Forward"},
        {Input::mouse(mouse_button::Other{8}), "Mouse Other(8)"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_text(c.input), c.text);
}

TEST(Input, TextFormRoundTripsForEveryKeyAndButton) {
    std::set<Input> all;
    for (std::size_t i = 0; i < KEY_CODE_COUNT; ++i) all.insert(Input::key(static_cast<KeyCode>(i)));
    for (const MouseButton b : {MouseButton(mouse_button::Left{}), MouseButton(mouse_button::Right{}),
                                MouseButton(mouse_button::Middle{}), MouseButton(mouse_button::Back{}),
                                MouseButton(mouse_button::Forward{}), MouseButton(mouse_button::Other{0}),
                                MouseButton(mouse_button::Other{65535})}) {
        all.insert(Input::mouse(b));
    }
    auto text = notation::to_pretty_string(all);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\tKey(KeyA),\n"), std::string::npos);
    EXPECT_NE(text->find("\tMouseButton(Other(65535)),\n]"), std::string::npos);
    auto back = notation::from_bytes<std::set<Input>>(*text);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, all);
}

}  // namespace
