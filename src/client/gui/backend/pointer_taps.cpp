/*
 * Holds pointer changes back so that each pass sees at most one change per button and no move
 * after a button change. moved and button go through feed, which applies a change at once when
 * nothing waits and apply allows it, and otherwise queues it. pass_started clears changed_ and
 * lets queued changes in, in order, stopping at the first that must wait again.
 */
#include "client/gui/backend/pointer_taps.hpp"

namespace skarvelons::client::gui::backend {

void PointerTaps::moved(float x, float y) { feed({.move = true, .x = x, .y = y}); }

void PointerTaps::button(int button, bool pressed) {
    if (button < 0 || button >= BUTTONS) return;
    feed({.move = false, .button = button, .pressed = pressed});
}

void PointerTaps::feed(const Change& change) {
    if (waiting_.empty() && apply(change)) return;
    // Only the last of several waiting moves in a row matters.
    if (change.move && !waiting_.empty() && waiting_.back().move) waiting_.back() = change;
    else waiting_.push_back(change);
}

bool PointerTaps::apply(const Change& change) {
    if (change.move) {
        if (changed_ != 0) return false;
        position_ = std::pair(change.x, change.y);
        return true;
    }
    const auto bit = static_cast<std::uint8_t>(1u << change.button);
    // A press of a button already down, or a release of one already up, changes nothing and is
    // dropped rather than queued.
    if (down_[change.button] == change.pressed) return true;
    if ((changed_ & bit) != 0) return false;
    changed_ |= bit;
    down_[change.button] = change.pressed;
    return true;
}

void PointerTaps::pass_started() {
    changed_ = 0;
    let_in_ = false;
    // A press and release of left before one pass: the release waits, goes in here, and let_in_
    // asks for one more pass.
    while (!waiting_.empty() && apply(waiting_.front())) {
        waiting_.pop_front();
        let_in_ = true;
    }
}

}  // namespace skarvelons::client::gui::backend
