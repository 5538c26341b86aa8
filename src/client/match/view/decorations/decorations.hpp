#pragma once
// The match view's decorations: the sky, the particle system, the death
// effects and the clocks of the continuous emitters. The client model adds
// hit sparks and break-ups through the model's decorations interface; the
// view moves and draws everything once per frame.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include <glm/mat4x4.hpp>

#include "client/match/model/view_parts.hpp"
#include "client/match/view/decorations/death_effect.hpp"
#include "client/match/view/decorations/emission.hpp"
#include "client/match/view/decorations/particle.hpp"
#include "client/match/view/decorations/sky.hpp"
#include "client/platform/gl/gl.hpp"
#include "client/render/player_gfx/player_gfx.hpp"
#include "client/shell/state.hpp"
#include "world/smooth/smooth.hpp"
#include "world/world.hpp"

namespace skarvelons::client::match::view::decorations {

namespace gl = platform::gl;
using world::Vec2;

class Decorations final : public model::Decorations {
public:
    sky::Sky sky;
    particle::ParticleSystem particles;
    death_effect::DeathEffect deaths;
    emission::Timers timers;

    // Reads the sky's files, the particle shaders, then "explosions" and
    // the death-effect shaders under `data` (the data folder); the first
    // failure is the error, prefixed "sky: " for the sky's.
    static std::expected<std::unique_ptr<Decorations>, std::string> try_create(
        const std::filesystem::path& data, std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx,
        std::shared_ptr<shell::SettingsCell> settings);

    Decorations(sky::Sky sky, particle::ParticleSystem particles, death_effect::DeathEffect deaths,
                std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx, std::shared_ptr<shell::SettingsCell> settings);

    // Tests fix the random source; the thread generator otherwise.
    void set_rng(Rng* rng) { rng_ = rng; }
    Rng& rng() { return rng_ != nullptr ? *rng_ : thread_rng(); }

    // Frame step: every particle moves on by `dt`; the finished go.
    void update_particles(float dt);
    // Frame step: exhaust, power-up patterns and deflection sparks due in
    // this frame, placed at time offset -until_next_tick.
    void emit_particles(float dt, const world::smooth::SmoothWorld& smooth, const world::World& world,
                        std::span<const emission::Forcefield> forcefields, float until_next_tick);
    // Frame step: the particles (additively), then the pieces of broken
    // ships, advanced by `dt`. Leaves `params` with normal alpha blending.
    void render_particles(const gl::Frame& frame, gl::DrawParams& params, const glm::mat4& matrix, float dt);

    bool hit_particles() const override;
    bool death_particles() const override;
    void add_hit_sparks(Vec2 bullet_pos, Vec2 bullet_vel, Vec2 ship_pos, Vec2 ship_vel,
                        world::colour::Colour colour) override;
    void add_death_effect(Vec2 pos, Vec2 vel, world::player::Direction dir, world::colour::Colour colour) override;
    void clear_effects() override;

private:
    settings::Particles switches() const;

    std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx_;
    std::shared_ptr<shell::SettingsCell> settings_;
    Rng* rng_ = nullptr;
};

}  // namespace skarvelons::client::match::view::decorations
