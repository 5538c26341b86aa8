#include "client/gui/backend/key_taps.hpp"

#include <algorithm>

namespace skarvelons::client::gui::backend {

bool KeyTaps::apply(std::uint32_t scancode, bool pressed) {
    if (down_.contains(scancode) == pressed) return true;
    if (changed_.contains(scancode)) return false;
    changed_.insert(scancode);
    if (pressed) down_.insert(scancode);
    else down_.erase(scancode);
    return true;
}

bool KeyTaps::feed(std::uint32_t scancode, bool pressed, const platform::RawEvent& event) {
    const auto last = std::find_if(waiting_.rbegin(), waiting_.rend(),
                                   [&](const Waiting& w) { return w.scancode == scancode; });
    if (last != waiting_.rend()) {
        // Behind the key's waiting events; a repeat of the last one adds nothing.
        if (last->pressed == pressed) last->event = event;
        else waiting_.push_back({scancode, pressed, event});
        return false;
    }
    if (apply(scancode, pressed)) return true;
    waiting_.push_back({scancode, pressed, event});
    return false;
}

std::vector<platform::RawEvent> KeyTaps::pass_started() {
    changed_.clear();
    std::vector<platform::RawEvent> out;
    std::set<std::uint32_t> kept;  // keys with an event still waiting: their later ones wait behind it
    std::erase_if(waiting_, [&](const Waiting& w) {
        if (kept.contains(w.scancode) || !apply(w.scancode, w.pressed)) {
            kept.insert(w.scancode);
            return false;
        }
        out.push_back(w.event);
        return true;
    });
    let_in_ = !out.empty();
    return out;
}

}  // namespace skarvelons::client::gui::backend
