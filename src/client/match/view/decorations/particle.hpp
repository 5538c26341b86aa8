#pragma once
// Short-lived sprites: ship exhaust, hit sparks, explosion embers,
// forcefield deflection sparks and one animated pattern per power-up kind.
// The list and its rules are plain data; `ParticleSystem` draws them.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "client/match/view/decorations/random.hpp"
#include "client/platform/gl/gl.hpp"
#include "world/colour.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::decorations::particle {

namespace gl = platform::gl;
using world::Vec2;

// Glow of a temperature: none at 1 or below, red, then yellow, then white
// from 4 (and for NaN).
glm::vec4 temperature_colour(float t);

namespace kind {
struct Thrust {
    Vec2 vel;
    float size, temp, density;
};
struct HitSpark {
    Vec2 vel;
    float time_left, size;
    std::array<float, 3> colour;
};
struct Explosion {
    Vec2 vel;
    float size, temp;
    world::colour::Colour colour;
};
struct DeflectionSpark {
    Vec2 vel, acc;
    float time_left, red, green, alpha, size;
};
struct Speed {
    Vec2 p1, p2;
    float size, rate, red, t;
};
struct Reload {
    float size, green, radius, target_radius, angle, spin, time_left, lifetime;
};
struct Health {
    Vec2 dir;
    float size, blue, dist, min_dist, decay, age;
};
struct Damage {
    Vec2 end;
    float size, green, blue, phase, swing, freq, age, lifetime;
};
struct Forcefield {
    float size, green, radius, angle, pull, target_radius, spin, life_left, lifetime;
};
struct Teleportation {
    Vec2 from, to;
    float size, red, t, rate, time_left, lifetime;
};
}  // namespace kind

struct Particle {
    Vec2 pos;
    std::variant<kind::Thrust, kind::HitSpark, kind::Explosion, kind::DeflectionSpark, kind::Speed, kind::Reload,
                 kind::Health, kind::Damage, kind::Forcefield, kind::Teleportation>
        kind;
};

// One frame of `dt` seconds; false once the particle has finished.
bool advance(Particle& p, float dt, Rng& rng);

struct Instance {
    glm::vec4 i_colour;
    Vec2 i_pos;
    float i_size;
    static constexpr std::array<gl::Attribute, 3> attributes{{
        {"i_colour", 0, 4},
        {"i_pos", 16, 2},
        {"i_size", 24, 1},
    }};
};
static_assert(sizeof(Instance) == 28);

Instance instance(const Particle& p);

// The particle list. Order carries no meaning: a finished particle's place
// is taken by the last one.
class Particles {
public:
    std::vector<Particle> list;

    void update(float dt, Rng& rng);
    // Room for `n` more before a batch is added.
    void reserve_more(std::size_t n) { list.reserve(list.size() + n); }
    void clear() { list.clear(); }
};

// The drawn particles: a quad instanced once per particle on the screen.
class ParticleSystem {
public:
    Particles particles;

    // Reads "shaders/particle" under `data`; the error names a file that
    // cannot be read or a program that does not build.
    static std::expected<ParticleSystem, std::string> try_create(const std::filesystem::path& data);

    // Additive blending while the particles are drawn; `params` is left with
    // normal alpha blending.
    void render(const gl::Frame& frame, gl::DrawParams& params, const glm::mat4& matrix);

    std::uint32_t instance_capacity() const { return instances_.capacity(); }

private:
    gl::VertexBuffer<Vec2> quad_;
    gl::VertexBuffer<Instance> instances_;
    gl::Program program_;
    std::vector<Instance> scratch_;
};

}  // namespace skarvelons::client::match::view::decorations::particle
