#include "client/gui/backend/key_taps.hpp"

namespace skarvelons::client::gui::backend {

void KeyTaps::key(std::uint32_t scancode, bool pressed, bool command, Mods mods) {
    const bool repeat = pressed && held_.contains(scancode);
    if (pressed) held_.insert(scancode);
    else held_.erase(scancode);
    if (repeat && (!command || waiting_.size() >= max_waiting_for_repeats)) return;
    waiting_.push_back({.is_key = true, .scancode = scancode, .pressed = pressed, .command = pressed && command,
                        .mods = mods});
}

void KeyTaps::text(std::string_view utf8) {
    if (!utf8.empty()) waiting_.push_back({.is_key = false, .text = std::string(utf8)});
}

KeyTaps::Pass KeyTaps::pass_starting() {
    Pass pass;
    // The modifiers the text or the command key let in were typed under:
    // they stay for the whole pass.
    Mods kept = 0;
    for (; !waiting_.empty(); waiting_.pop_front()) {
        const Event& e = waiting_.front();
        if (!e.is_key) {
            // The field takes the text before the command key.
            if (pass.pressed) break;
            pass.text += e.text;
            kept |= ctrl | alt | super;  // ImGui drops text typed with Ctrl (without Alt)
            continue;
        }
        if (((e.mods ^ mods_) & kept) != 0) break;
        if (e.command) {
            if (pass.pressed) break;
            pass.pressed = e.scancode;
            kept = ctrl | shift | alt | super;
            down_.insert(e.scancode);
        } else if (!e.pressed && pass.pressed == e.scancode) {
            break;  // a command key stays down for the pass that sees it
        } else if (e.pressed) {
            down_.insert(e.scancode);
        } else {
            down_.erase(e.scancode);
        }
        mods_ = e.mods;
    }
    return pass;
}

}  // namespace skarvelons::client::gui::backend
