#include "client/match/view/match_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "client/gui/gui.hpp"

namespace skarvelons::client::match::view {

gl::DrawParams shared_draw_params() {
    gl::DrawParams p;
    p.blending = gl::alpha_blending;
    p.colour_mask = {true, true, true, true};
    p.stencil = gl::Stencil{};  // always passes, reference 0, all bits written, keep
    return p;
}

void begin_block_mask(gl::DrawParams& params) {
    params.colour_mask = {false, false, false, false};
    params.stencil->pass = gl::StencilOperation::Replace;
    params.stencil->reference = 1;
}

void end_block_mask(gl::DrawParams& params) {
    params.colour_mask = {true, true, true, true};
    params.stencil->pass = gl::StencilOperation::Keep;
    params.stencil->reference = 0;
    params.stencil->test = gl::StencilFunction::Equal;
    params.stencil->read_mask = 0xffffffffu;
}

void end_special_areas(gl::DrawParams& params) { params.stencil->test = gl::StencilFunction::Always; }

float display_time_offset(const world::smooth::SmoothWorld& smooth, float tick_phase) {
    return smooth.time_ahead() + tick_phase;
}

void forcefield_entries(const world::smooth::SmoothWorld& smooth, float t, float tick_phase,
                        std::vector<ForcefieldEntry>& out) {
    out.clear();
    for (const auto& [id, ship] : smooth.local_players) {
        if (!ship.forcefield) continue;
        const auto& f = *ship.forcefield;
        out.push_back(ForcefieldEntry{
            .team = ship.ship.team,
            .rotation = f.start_dir,
            .elapsed = f.anim_time + t,
            .remaining = f.effect_time - t,
            .gradient_pulse = f.phase_a,
            .lightning_pulse = f.phase_b,
            .pos = ship.displayed_pos(tick_phase),
            .player = id,
        });
    }
}

world::Vec2 kept_window_size(world::Vec2 last, world::Vec2 now) {
    return now.x > 0.0f && now.y > 0.0f ? now : last;
}

namespace {

platform::GlDisplay& display_of(shell::GameContext& ctx) {
    if (!ctx.display) gl::fatal("the match view needs the GL display");
    return *ctx.display;
}

world::Vec2 inner_size(const shell::GameContext& ctx) {
    if (!ctx.window) return {};
    auto [w, h] = ctx.window->inner_size();
    return {static_cast<float>(w), static_cast<float>(h)};
}

}  // namespace

// The ship graphics and the world renderer first; then, in this order, the
// decorations (sky, particles, death effects), the sounds and the HUD
// (ammunition status, health bars, text input and panel). The first file
// that cannot be read or does not build is the error.
std::expected<std::unique_ptr<View>, std::string> View::try_create(shell::GameContext& ctx) {
    auto ship_gfx = ctx.player_gfx.get(ctx.data_root);
    if (!ship_gfx) return std::unexpected(ship_gfx.error());
    auto world_renderer =
        render::world_gfx::Renderer::try_create(display_of(ctx), ctx.data_root, ctx.settings, *ship_gfx);
    if (!world_renderer) return std::unexpected(world_renderer.error());
    std::unique_ptr<View> view(new View(ctx, std::move(*ship_gfx), std::move(*world_renderer)));
    auto decorations = deco::Decorations::try_create(ctx.data_root / "data", view->ship_gfx_, ctx.settings);
    if (!decorations) return std::unexpected(decorations.error());
    view->decorations_ = std::move(*decorations);
    // A missing or bad sound file is an error; no audio device only silences
    // the sounds.
    auto sounds = sounds::Sounds::load(ctx.data_root, ctx.settings->borrow()->sound);
    if (!sounds) return std::unexpected(sounds.error());
    view->sounds_ = std::move(*sounds);
    auto hud = hud::Hud::try_create(ctx.data_root / "data");
    if (!hud) return std::unexpected(hud.error());
    view->hud_ = std::move(*hud);
    view->draw_params_ = shared_draw_params();
    view->hud_shown_ = true;
    return view;
}

View::View(shell::GameContext& ctx, std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx,
           render::world_gfx::Renderer world_renderer)
    : settings_(ctx.settings), ship_gfx_(std::move(ship_gfx)), world_renderer_(std::move(world_renderer)) {
    // The window size, kept by the camera and the HUD.
    const world::Vec2 size = inner_size(ctx);
    camera_.window_size = size;
    hud_window_size_ = size;
}

void View::start_match(shell::GameContext& ctx, const model::Model& model) {
    // The HUD's window size and the text line and panel.
    const world::Vec2 size = inner_size(ctx);
    hud_window_size_ = size;
    hud_.text.reset();
    // The smoothed world and the camera on it.
    smooth_.reset(model.world, model.id, *sounds_);
    camera_.reset(smooth_, kept_window_size(camera_.window_size, size));
    update_sounds(0.0f);
    // Sky settings with the window size.
    {
        auto settings = settings_->borrow();
        decorations_->sky.apply_settings(settings->graphics.chosen_sky(), settings->graphics.sky_perf,
                                         camera_.window_size, camera_.view_size, decorations_->rng());
    }
    decorations_->clear_effects();
    // The world renderer on the new world: border size, block sections,
    // special areas.
    world_renderer_.start_match(model.world, model.blocks);
    hud_shown_ = true;
}

void View::resized(world::Vec2 window_size) {
    camera_.window_size = kept_window_size(camera_.window_size, window_size);
    hud_window_size_ = window_size;
    // Sky surface size.
    decorations_->sky.set_surface_size(static_cast<std::uint32_t>(std::max(window_size.x, 0.0f)),
                                       static_cast<std::uint32_t>(std::max(window_size.y, 0.0f)));
}

void View::fade_volume(float db) {
    // Main track of the match sounds.
    sounds_->fade_main_volume(db, VOLUME_FADE_SECONDS);
}

void View::update_sounds(float dt) {
    // Listener at the camera, one-shots and looping tracks.
    sounds_->update(camera_, dt);
}

void View::render(shell::GameContext& ctx, const platform::Frame& frame, model::Model& model, MatchInput& input,
                  float dt, float tick_phase) {
    FrameArgs f{ctx, frame, model, input, dt, tick_phase, -tick_phase};
    move_camera(f);
    move_sky(f);
    draw_sky(f);
    draw_block_mask(f);
    draw_special_areas(f);
    draw_border(f);
    collect_forcefields(f);
    run_particles(f);
    draw_world(f);
    draw_hud(f);
    update_sounds(dt);
}

void View::move_camera(FrameArgs& f) {
    f.camera_moved = camera_.update(smooth_, f.input, f.dt, f.until_next_tick);
    aim_own_ship(camera_, smooth_, f.input, f.until_next_tick);
}

// Clouds and stars move with the camera.
void View::move_sky(const FrameArgs& f) {
    decorations_->sky.update_clouds(f.camera_moved, camera_.view_size);
    decorations_->sky.update_stars(f.dt, f.camera_moved, camera_.view_size, camera_.window_size, decorations_->rng());
}

// The colour is always cleared (thin clouds would show the previous frame),
// and the stencil to 0: by the sky, which clears the frame only once its
// cloud framebuffer is drawn, so that the driver does not send a frame of
// nothing but clears to its rasteriser first; here when the frame has no
// area, as the cloud framebuffer needs one.
void View::draw_sky(const FrameArgs& f) {
    if (frame_has_area(f.frame)) {
        decorations_->sky.render(f.frame, draw_params_, camera_.view_size);
        return;
    }
    gl::clear(f.frame, {0.0f, 0.0f, 0.0f, 0.0f});
    gl::clear_stencil(f.frame, 0);
}

// The stencil holds 1 wherever a block is.
void View::draw_block_mask(const FrameArgs& f) {
    begin_block_mask(draw_params_);
    world_renderer_.blocks().render(f.frame, draw_params_, f.model.blocks, render::world_gfx::camera_view(camera_),
                                    false);
    end_block_mask(draw_params_);
}

// Only where no block is.
void View::draw_special_areas(const FrameArgs& f) {
    world_renderer_.draw_special_areas(f.frame, draw_params_, camera_);
    end_special_areas(draw_params_);
}

void View::draw_border(const FrameArgs& f) { world_renderer_.draw_border(f.frame, draw_params_, camera_); }

void View::collect_forcefields(const FrameArgs& f) {
    forcefield_entries(smooth_, display_time_offset(smooth_, f.tick_phase), f.tick_phase, forcefields_);
}

// Effects and particles: update, emit, draw.
void View::run_particles(const FrameArgs& f) {
    deflectors_.clear();
    for (const auto& ff : forcefields_) deflectors_.push_back({ff.team, ff.pos, ff.player});
    decorations_->update_particles(f.dt);
    decorations_->emit_particles(f.dt, smooth_, f.model.world, deflectors_, f.until_next_tick);
    decorations_->render_particles(f.frame, draw_params_, render::world_gfx::camera_matrix(camera_), f.dt);
}

void View::draw_world(const FrameArgs& f) {
    world_renderer_.render(display_of(f.ctx), f.frame, draw_params_, f.model.world, smooth_, f.model.blocks,
                           forcefields_, camera_, f.dt, f.tick_phase);
}

// Power-up labels, ship labels and health bars (or the power-up labels alone
// with the HUD hidden), the ammunition status, and the GUI pass with the
// scores, timer, text panel and ammunition count; the settings are read once
// for all of them.
void View::draw_hud(const FrameArgs& f) {
    if (!f.ctx.gui) return;
    auto settings = settings_->borrow();
    hud::FrameInput in;
    in.frame = &f.frame;
    in.params = &draw_params_;
    in.smooth = &smooth_;
    in.world = &f.model.world;
    in.client = &f.model.client;
    in.camera = &camera_;
    in.dt = f.dt;
    in.tick_phase = f.tick_phase;
    in.time_offset = display_time_offset(smooth_, f.tick_phase);
    in.hud_shown = hud_shown_;
    in.powerup_labels = settings->accessibility.powerup_labels;
    in.powerup_labels_hud_hidden = settings->accessibility.powerup_labels_hud_hidden;
    in.powerup_colours = world_renderer_.label_colours();
    in.window_pixels = hud_window_size_;
    in.now = std::chrono::steady_clock::now();
    hud_.render(*f.ctx.gui, in);
}

}  // namespace skarvelons::client::match::view
