#pragma once
// The parts of the match view that the client model touches. The match view
// implements them over GL and audio; tests and benchmarks run the model
// headless with their own.

#include <chrono>
#include <vector>

#include "client/match/view/camera.hpp"
#include "wire/message/message.hpp"
#include "world/colour.hpp"
#include "world/player/direction.hpp"
#include "world/smooth/smooth.hpp"
#include "world/smooth/sounds.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::model {

using world::Vec2;

// Particles and death effects.
class Decorations {
public:
    virtual ~Decorations() = default;
    // The settings' particle switches for hits and deaths.
    virtual bool hit_particles() const = 0;
    virtual bool death_particles() const = 0;
    virtual void add_hit_sparks(Vec2 bullet_pos, Vec2 bullet_vel, Vec2 ship_pos, Vec2 ship_vel,
                                world::colour::Colour colour) = 0;
    virtual void add_death_effect(Vec2 pos, Vec2 vel, world::player::Direction dir,
                                  world::colour::Colour colour) = 0;
    // Empties the particle list and drops every fragment.
    virtual void clear_effects() = 0;
};

// The HUD's text panel.
class TextPanel {
public:
    virtual ~TextPanel() = default;
    // The typed lines waiting to be sent, oldest first; the panel forgets them.
    virtual std::vector<wire::message::ClientTextInput> take_pending_inputs() = 0;
    // A server text for the history (which keeps the newest 64).
    virtual void add_server_text(wire::message::ServerTextOutput text, std::chrono::steady_clock::time_point at) = 0;
};

class ModelView {
public:
    virtual ~ModelView() = default;
    virtual world::smooth::SmoothWorld& smooth() = 0;
    virtual view::Camera& camera() = 0;
    virtual world::smooth::Sounds& sounds() = 0;
    virtual Decorations& decorations() = 0;
    virtual TextPanel& text_panel() = 0;
};

}  // namespace skarvelons::client::match::model
