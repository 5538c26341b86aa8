/*
 * Joins the sky, the particles and the death effects behind the model's decorations interface.
 * try_create builds the three parts from the data folder. Each frame the view calls
 * update_particles, emit_particles and render_particles, while the model adds hit sparks and
 * break-ups through the overrides. The current particle settings gate each emitter and each effect
 * query, and rng() supplies the random source for every effect.
 */
#include "client/match/view/decorations/decorations.hpp"

#include <utility>

namespace skarvelons::client::match::view::decorations {

std::expected<std::unique_ptr<Decorations>, std::string> Decorations::try_create(
    const std::filesystem::path& data, std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx,
    std::shared_ptr<shell::SettingsCell> settings) {
    auto s = sky::Sky::try_create(data);
    if (!s) return std::unexpected("sky: " + s.error());
    auto p = particle::ParticleSystem::try_create(data);
    if (!p) return std::unexpected(p.error());
    auto d = death_effect::DeathEffect::try_create(data);
    if (!d) return std::unexpected(d.error());
    return std::make_unique<Decorations>(std::move(*s), std::move(*p), std::move(*d), std::move(ship_gfx),
                                         std::move(settings));
}

Decorations::Decorations(sky::Sky sky_, particle::ParticleSystem particles_, death_effect::DeathEffect deaths_,
                         std::shared_ptr<render::player_gfx::PlayerGfx> ship_gfx,
                         std::shared_ptr<shell::SettingsCell> settings)
    : sky(std::move(sky_)),
      particles(std::move(particles_)),
      deaths(std::move(deaths_)),
      ship_gfx_(std::move(ship_gfx)),
      settings_(std::move(settings)) {}

settings::Particles Decorations::switches() const {
    // Without a settings cell the switches take their default values. Otherwise the settings are
    // read anew on each call, so a change applies at the next call.
    if (!settings_) return {};
    return settings_->borrow()->graphics.particles;
}

void Decorations::update_particles(float dt) { particles.particles.update(dt, rng()); }

void Decorations::emit_particles(float dt, const world::smooth::SmoothWorld& smooth, const world::World& world,
                                 std::span<const emission::Forcefield> forcefields, float until_next_tick) {
    const auto on = switches();
    auto& list = particles.particles;
    // An emitter's clock advances only while its switch is on, so no backlog builds up while it is
    // off.
    if (on.thrust) emission::thrust(list, timers.thrust.advance(dt), smooth, until_next_tick, rng());
    if (on.powerup) {
        std::array<std::uint32_t, 6> counts{};
        // All six power-up clocks advance, whether or not a power-up of that type is on the map.
        for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = timers.powerups[i].advance(dt);
        emission::powerups(list, counts, world.powerups, rng());
    }
    if (on.forcefield_deflection)
        emission::deflection(list, timers.deflection.advance(dt), smooth.bullets.bullets, forcefields, until_next_tick,
                             rng());
}

void Decorations::render_particles(const gl::Frame& frame, gl::DrawParams& params, const glm::mat4& matrix,
                                   float dt) {
    particles.render(frame, params, matrix);
    // The death pieces use normal alpha blending, which is set only after the particles are drawn;
    // the caller's params keep this setting.
    params.blending = gl::alpha_blending;
    if (ship_gfx_) {
        deaths.render(frame, params, matrix, dt, ship_gfx_->texture);
    } else {
        // Without ship graphics the pieces are not drawn but still age, so they expire as they
        // would on screen.
        death_effect::advance(deaths.fragments, dt);
    }
}

bool Decorations::hit_particles() const { return switches().hit; }
bool Decorations::death_particles() const { return switches().death; }

void Decorations::add_hit_sparks(Vec2 bullet_pos, Vec2 bullet_vel, Vec2 ship_pos, Vec2 ship_vel,
                                 world::colour::Colour colour) {
    emission::hit_sparks(particles.particles, bullet_pos, bullet_vel, ship_pos, ship_vel, colour, rng());
}

void Decorations::add_death_effect(Vec2 pos, Vec2 vel, world::player::Direction dir, world::colour::Colour colour) {
    deaths.add(pos, vel, dir, colour, rng());
    emission::explosion(particles.particles, pos, vel, colour, rng());
}

void Decorations::clear_effects() {
    particles.particles.clear();
    // Only the live effects are cleared; the emitter clocks keep their state.
    deaths.fragments.clear();
}

}  // namespace skarvelons::client::match::view::decorations
