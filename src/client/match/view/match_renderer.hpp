#pragma once
// The match renderer, `View`: everything a running match draws and sounds
// with, built once with the match state and reused for later matches, and
// the frame as a fixed order of passes (see `render`).

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "client/match/view_interface.hpp"
#include "client/match/view/camera.hpp"
#include "client/match/view/decorations/decorations.hpp"
#include "client/match/view/hud/hud.hpp"
#include "client/match/view/sounds/sounds.hpp"
#include "client/platform/gl/gl.hpp"
#include "client/render/player_gfx/player_gfx.hpp"
#include "client/render/world_gfx/renderer.hpp"
#include "client/shell/state.hpp"
#include "world/render_instances.hpp"
#include "world/smooth/smooth.hpp"

namespace skarvelons::client::match::view {

namespace gl = platform::gl;

// A ship's forcefield as the frame hands it to the particles and the world
// renderer.
using ForcefieldEntry = world::render_instances::VisibleForcefield;
namespace deco = decorations;

// The one set of draw parameters of every world-space pass: colour blended
// by source alpha, alpha by maximum, no depth test, every channel written,
// a stencil test that always passes and keeps the buffer.
gl::DrawParams shared_draw_params();
// Around the block mask: colour writes off, the stencil set to 1 wherever a
// block is drawn.
void begin_block_mask(gl::DrawParams& params);
// After the block mask: colour writes back, keep, reference 0, and a test
// that passes only where the stencil holds 0 (no block).
void end_block_mask(gl::DrawParams& params);
// After the special areas: the test passes everywhere again.
void end_special_areas(gl::DrawParams& params);

// How far the displayed world is ahead of the last server state, at the
// present moment `tick_phase` (minus the time left to the next tick).
float display_time_offset(const world::smooth::SmoothWorld& smooth, float tick_phase);
// One entry per ship with a forcefield, in id order, its clocks shifted by
// `t` and its position at the present moment.
void forcefield_entries(const world::smooth::SmoothWorld& smooth, float t, float tick_phase,
                        std::vector<ForcefieldEntry>& out);

// The frame can be drawn into: a minimised window gives a frame without
// area, in which passes through framebuffers of their own are skipped.
inline bool frame_has_area(const platform::Frame& frame) { return frame.width > 0 && frame.height > 0; }
// The window size the camera works with: the last one while the window has
// no area (minimised), so that the view keeps its size and positions on
// screen stay finite.
world::Vec2 kept_window_size(world::Vec2 last, world::Vec2 now);

class View final : public MatchView {
public:
    // Reads every asset of the match; the first file that cannot be read or
    // does not build is the error, which ends the client.
    static std::expected<std::unique_ptr<View>, std::string> try_create(shell::GameContext& ctx);

    void start_match(shell::GameContext& ctx, const model::Model& model) override;
    void render(shell::GameContext& ctx, const platform::Frame& frame, model::Model& model, MatchInput& input,
                float dt, float tick_phase) override;
    void resized(world::Vec2 window_size) override;
    void fade_volume(float db) override;
    hud::text_io::TextIo& text_io() override { return hud_.text; }
    bool& hud_shown() override { return hud_shown_; }

    world::smooth::SmoothWorld& smooth() override { return smooth_; }
    Camera& camera() override { return camera_; }
    world::smooth::Sounds& sounds() override { return *sounds_; }
    model::Decorations& decorations() override { return *decorations_; }
    model::TextPanel& text_panel() override { return hud_.text; }

    // Keeps the listener at the camera and the tracks going.
    void update_sounds(float dt);

    const gl::DrawParams& draw_params() const { return draw_params_; }

private:
    // What every pass of a frame works with.
    struct FrameArgs {
        shell::GameContext& ctx;
        const platform::Frame& frame;
        model::Model& model;
        MatchInput& input;
        float dt;
        float tick_phase;
        float until_next_tick;  // seconds left to the next tick: minus `tick_phase`
        world::Vec2 camera_moved{};
    };

    // The passes of `render`, in the order it runs them.
    void move_camera(FrameArgs& f);
    void move_sky(const FrameArgs& f);
    void draw_sky(const FrameArgs& f);
    void draw_block_mask(const FrameArgs& f);
    void draw_special_areas(const FrameArgs& f);
    void draw_border(const FrameArgs& f);
    void collect_forcefields(const FrameArgs& f);
    void run_particles(const FrameArgs& f);
    void draw_world(const FrameArgs& f);
    void draw_hud(const FrameArgs& f);

    View(shell::GameContext& ctx, std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx,
         render::world_gfx::Renderer world_renderer);

    // Declared in the order they are released.
    world::smooth::SmoothWorld smooth_;
    std::unique_ptr<sounds::Sounds> sounds_;
    std::shared_ptr<shell::SettingsCell> settings_;
    std::unique_ptr<deco::Decorations> decorations_;
    std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx_;
    render::world_gfx::Renderer world_renderer_;
    hud::Hud hud_;
    Camera camera_;
    gl::DrawParams draw_params_;
    world::Vec2 hud_window_size_;
    bool hud_shown_ = true;
    // The frame's forcefields; kept to reuse its room.
    std::vector<ForcefieldEntry> forcefields_;
    // What the deflection sparks need of them.
    std::vector<deco::emission::Forcefield> deflectors_;
};

}  // namespace skarvelons::client::match::view
