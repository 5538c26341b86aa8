#pragma once
// What the match state needs of its view beyond what the model touches: a
// new match, a frame, the window size, the main volume, and the HUD's text
// line and visibility. `view::View` draws and sounds the match; tests drive
// the state with a view of their own.

#include "client/match/input.hpp"
#include "client/match/model/model.hpp"
#include "client/match/model/view_parts.hpp"
#include "client/match/view/hud/text_io.hpp"
#include "client/platform/window.hpp"
#include "client/shell/state.hpp"
#include "wire/message/message.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match {

// Match volume changes fade over this long.
inline constexpr float VOLUME_FADE_SECONDS = 0.25f;

class MatchView : public model::ModelView {
public:
    // A new match on the model's world, before its first frame: the text
    // line and panel, the smoothed world, the camera, the sounds' listener,
    // the sky, the effects and the world renderer start over, and the HUD
    // shows.
    virtual void start_match(shell::GameContext& ctx, const model::Model& model) = 0;
    // One frame of `dt` seconds at `tick_phase` (minus the time left to the
    // next tick).
    virtual void render(shell::GameContext& ctx, const platform::Frame& frame, model::Model& model,
                        MatchInput& input, float dt, float tick_phase) = 0;
    // The window's inner size changed (physical pixels).
    virtual void resized(world::Vec2 window_size) = 0;
    // Fades the match's main volume to `db` decibels over
    // VOLUME_FADE_SECONDS.
    virtual void fade_volume(float db) = 0;

    // The HUD's text panel with the line being typed; its finished lines
    // go to the server with the next model update.
    virtual view::hud::text_io::TextIo& text_io() = 0;
    virtual bool& hud_shown() = 0;
};

}  // namespace skarvelons::client::match
