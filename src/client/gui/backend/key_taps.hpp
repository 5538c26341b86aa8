#pragma once
// ImGui 1.86 reads the keyboard as a state per pass: which keys are down
// when the pass starts. A key pressed and released between two passes (a
// quick tap of Backspace or an arrow in a text field) would never be seen
// down, and a second tap right after a first one never seen up in between.
// So each key changes at most once between two passes: a later change of the
// same key waits, in order, until a pass has started, as ImGui's later input
// queue does.

#include <cstdint>
#include <set>
#include <vector>

#include "client/platform/event_loop.hpp"

namespace skarvelons::client::gui::backend {

class KeyTaps {
public:
    // A press or release of the physical key `scancode`, carried by `event`:
    // true when it goes to the GUI now, false when it waits for
    // `pass_started`. A repeated press of a key already down (or to be down)
    // changes nothing and never waits behind itself.
    bool feed(std::uint32_t scancode, bool pressed, const platform::RawEvent& event);
    // Right after a pass has started: the waiting events that go to the GUI
    // now, in arrival order (at most one per key; the rest wait on).
    std::vector<platform::RawEvent> pass_started();
    // Events wait for a pass, or went to the GUI as the last pass started:
    // the next pass must come to see them.
    bool waiting() const { return !waiting_.empty() || let_in_; }

private:
    struct Waiting {
        std::uint32_t scancode;
        bool pressed;
        platform::RawEvent event;
    };
    // Passes the event to the GUI's state when it changes nothing or its key
    // has not changed since the last pass started.
    bool apply(std::uint32_t scancode, bool pressed);

    std::set<std::uint32_t> down_;     // as the GUI holds them
    std::set<std::uint32_t> changed_;  // since the last pass started
    std::vector<Waiting> waiting_;
    bool let_in_ = false;  // waiting events went to the GUI at the last pass's start
};

}  // namespace skarvelons::client::gui::backend
