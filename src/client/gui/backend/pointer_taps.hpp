#pragma once
// ImGui 1.86 reads the pointer as a state per pass: where it is and which
// buttons are down when the pass starts. A click is taken at its release,
// and only while the pointer is still over the widget pressed: when a pass
// takes long (a loaded machine, a slow driver), a move or a second click that
// comes before the pass which sees the release would lose the click. So, as
// ImGui's later input queue does, a button changes at most once between two
// passes, and a move after a button change waits until a pass has started;
// what waits keeps its order.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace skarvelons::client::gui::backend {

class PointerTaps {
public:
    static constexpr int BUTTONS = 3;  // ImGui's order: left, right, middle

    // The pointer moved to (x, y), in window coordinates.
    void moved(float x, float y);
    // Button `button` (below BUTTONS) pressed or released; others are ignored.
    void button(int button, bool pressed);
    // Right after a pass has started: the waiting changes that may reach the
    // GUI now do.
    void pass_started();

    // The state the GUI is to see: no position before the first move.
    std::optional<std::pair<float, float>> position() const { return position_; }
    bool down(int button) const { return button >= 0 && button < BUTTONS && down_[button]; }
    // Changes wait for a pass, or went in as the last pass started: the next
    // pass must come to see them.
    bool waiting() const { return !waiting_.empty() || let_in_; }

private:
    struct Change {
        bool move;
        float x = 0.0f, y = 0.0f;
        int button = 0;
        bool pressed = false;
    };
    void feed(const Change& change);
    // Changes the state unless the change must wait for the next pass.
    bool apply(const Change& change);

    std::optional<std::pair<float, float>> position_;
    std::array<bool, BUTTONS> down_{};
    std::uint8_t changed_ = 0;  // buttons changed since the last pass started
    std::deque<Change> waiting_;
    bool let_in_ = false;  // waiting changes went in at the last pass's start
};

}  // namespace skarvelons::client::gui::backend
