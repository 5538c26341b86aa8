/*
 * Defines the neutral input step every new client's update queue starts from, and the log text for
 * spectating modes.
 */
#include "rules/client.hpp"

namespace skarvelons::rules {

namespace {
world::player::PlayerUpdate neutral_step() {
    world::player::PlayerUpdate step;
    step.dir = world::player::direction::Direction{0};
    step.input_state = world::player::input_state::InputState{4};
    return step;
}
}  // namespace

PlayerUpdateQueue::PlayerUpdateQueue() : BasicPlayerUpdateQueue(neutral_step()) {}

std::string_view spectating_text(std::optional<SpectatingMode> mode) {
    if (!mode) return "None";
    // Any mode other than Manual is written as Automatic.
    return *mode == SpectatingMode::Manual ? "Some(Manual)" : "Some(Automatic)";
}

}  // namespace skarvelons::rules
