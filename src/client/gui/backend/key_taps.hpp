#pragma once
// ImGui 1.86 reads the keyboard once per pass: the keys down and the
// modifiers held when the pass starts, the keys that went down since the
// last pass, and the characters typed since. A text field takes a pass's
// characters first and then one editing key at most, all under the pass's
// modifiers. Handing it keys and text as they come would reorder them
// ("hello", Backspace, Backspace, "p" before one pass is "hellop" and one
// Backspace), drop quick taps and lose keys pressed together.
//
// So keys and text wait in one queue, in the order typed, and each pass
// takes the longest start of it that the pass can see in that order: text
// until the first command key (an editing key or a shortcut, at most one per
// pass), and no change of the modifiers that typed text or that command key
// was seen under. A command key stays down for the pass that sees it; a
// repeat of a held key is a press of its own, like a new tap.

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace skarvelons::client::gui::backend {

class KeyTaps {
public:
    // The modifiers as ImGui has them.
    using Mods = std::uint8_t;
    static constexpr Mods ctrl = 1, shift = 2, alt = 4, super = 8;
    // Beyond this many waiting events the GUI is far behind: further key
    // repeats are dropped, so that a held key cannot fill memory.
    static constexpr std::size_t max_waiting_for_repeats = 256;

    // The physical key `scancode` went down (again, for a repeat) or up,
    // leaving `mods` held. `command`: a press the GUI acts on by itself;
    // other keys only type text, and their repeats change nothing.
    void key(std::uint32_t scancode, bool pressed, bool command, Mods mods);
    // Text typed, UTF-8.
    void text(std::string_view utf8);

    // What one pass sees besides the keys down and the modifiers.
    struct Pass {
        std::optional<std::uint32_t> pressed;  // the one command key pressed
        std::string text = {};
    };
    // Right before a pass starts: lets in what it can see, in order.
    Pass pass_starting();

    // The keys down and the modifiers as the GUI is to see them.
    const std::set<std::uint32_t>& down() const { return down_; }
    Mods mods() const { return mods_; }
    // Input waits for a pass: the next pass must come.
    bool waiting() const { return !waiting_.empty(); }

private:
    struct Event {
        bool is_key = false;
        std::uint32_t scancode = 0;
        bool pressed = false;
        bool command = false;
        Mods mods = 0;
        std::string text = {};
    };

    std::set<std::uint32_t> held_;  // as the keys came
    std::set<std::uint32_t> down_;  // as the GUI sees them
    Mods mods_ = 0;
    std::deque<Event> waiting_;
};

}  // namespace skarvelons::client::gui::backend
