/*
 * Steps and draws the particle list. `advance` moves one particle on by `dt` in the way its kind
 * requires and reports whether it is still alive. `Particles::update` runs `advance` over the
 * whole list and drops finished particles. `instance` turns each particle into a colour, position
 * and size record. `ParticleSystem::render` culls the records that are off the screen, writes the
 * rest into a dynamic instance buffer and draws one instanced quad strip with additive blending.
 * `try_create` has to succeed first, because it builds the quad buffer, the instance buffer and
 * the program.
 */
#include "client/match/view/decorations/particle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skarvelons::client::match::view::decorations::particle {

namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

// Merges the lambdas into one callable so `std::visit` picks the one that matches the variant's
// active kind. All the lambdas in one visit must return the same type: `bool` in `advance`,
// `Instance` in `instance`.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

// Vertices of the particle quad, in strip order.
constexpr std::array<Vec2, 4> QUAD{{{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}}};
constexpr std::array<gl::Attribute, 1> QUAD_ATTRIBUTES{{{"v_pos", 0, 2}}};

// `angle` is in radians, counted from +x towards +y.
Vec2 polar(float radius, float angle) { return {radius * std::cos(angle), radius * std::sin(angle)}; }

// Whether a particle's quad, reaching `radius` from `pos` every way, can
// cover a pixel under the camera's affine world-to-clip `matrix`. The
// software rasteriser shades every vertex it is handed on the drawing
// thread, and most particles of a crowded match lie off the screen. NaN
// counts as off: such a quad covers nothing.
bool in_view(const glm::mat4& matrix, Vec2 pos, float radius) {
    constexpr float edge = 1.001f;  // clip units, with slack for rounding
    // glm matrices are column-major (`matrix[col][row]`), so x and y are the first two clip
    // coordinates of `pos`, with z taken as 0.
    const float x = matrix[0][0] * pos.x + matrix[1][0] * pos.y + matrix[3][0];
    const float y = matrix[0][1] * pos.x + matrix[1][1] * pos.y + matrix[3][1];
    const float r = std::abs(radius);
    // The largest clip-space reach of a world radius r under the affine map is r·(|a|+|b|) per
    // axis. Example: a uniform scale of 0.1 with `pos` (12, 0) and radius 0.5 gives x = 1.2 and rx
    // = 0.05. Then x − rx = 1.15 > 1.001, so the quad is culled.
    const float rx = r * (std::abs(matrix[0][0]) + std::abs(matrix[1][0]));
    const float ry = r * (std::abs(matrix[0][1]) + std::abs(matrix[1][1]));
    // Any NaN makes every comparison false, so the whole test is false.
    return x + rx >= -edge && x - rx <= edge && y + ry >= -edge && y - ry <= edge;
}

}  // namespace

// The ramp is piecewise linear. Example: t = 2.5 gives (1, 0.5, 0, 0.6875). NaN fails every `<=`
// test and so falls through to white.
glm::vec4 temperature_colour(float t) {
    if (t <= 1.0f) return {0, 0, 0, 0};
    if (t <= 2.0f) return {t - 1.0f, 0, 0, (t - 1.0f) / 2.0f};
    if (t <= 3.0f) return {1, t - 2.0f, 0, 0.375f * t - 0.25f};
    if (t <= 4.0f) return {1, 1, t - 3.0f, 1};
    return {1, 1, 1, 1};  // hotter, or NaN
}

bool advance(Particle& p, float dt, Rng& rng) {
    // Each decay uses exp(−k·dt), so two half frames give the same result as one whole frame. Each
    // kind returns false once its own end measure crosses its limit.
    return std::visit(
        Overload{
            [&](kind::Thrust& k) {
                // q = size²·density, so big or dense puffs slow down and cool more slowly.
                // Example: size 0.5 and density 1 give q = 0.25, a velocity factor of exp(−0.2·dt)
                // and a temperature factor of exp(−0.75·dt). Size shrinks by 0.125 per second, so
                // a 0.5 puff lasts at most 4 s.
                const float q = k.size * k.size * k.density;
                k.vel *= std::exp(-0.1f * dt / std::sqrt(q));
                p.pos += k.vel * dt;
                k.size -= 0.125f * dt;
                k.temp *= std::exp(-0.1875f * dt / q);
                return !(k.size <= 0.0f) && !(k.temp < 1.0f);
            },
            [&](kind::HitSpark& k) {
                p.pos += k.vel * dt;
                k.time_left -= dt;
                return !(k.time_left < 0.0f);
            },
            [&](kind::Explosion& k) {
                p.pos += k.vel * dt;
                k.temp *= std::exp(-3.75f * dt);
                return !(k.temp < 1.0f);
            },
            [&](kind::DeflectionSpark& k) {
                k.vel += k.acc * dt;
                p.pos += k.vel * dt;
                k.time_left -= dt;
                return !(k.time_left < 0.0f);
            },
            [&](kind::Speed& k) {
                k.t += k.rate * dt;
                return !(k.t > 1.0f);
            },
            [&](kind::Reload& k) {
                // Eases the radius towards `target_radius`: the gap shrinks by a factor of e each
                // second.
                k.radius = k.target_radius - (k.target_radius - k.radius) * std::exp(-dt);
                k.angle -= k.spin * dt;
                k.time_left -= dt;
                return !(k.time_left < 0.0f);
            },
            [&](kind::Health& k) {
                k.dist *= std::exp(-k.decay * dt);
                k.age += dt;
                return !(k.dist < k.min_dist);
            },
            [&](kind::Damage& k) {
                // The swing is taken from the age before this frame's step, so the first frame of
                // life uses age 0 as set at emission.
                k.swing = std::sin(k.freq * k.age + k.phase);
                k.age += dt;
                return !(k.age > k.lifetime);
            },
            [&](kind::Forcefield& k) {
                // `life_left` drops by 1 over `lifetime` seconds, whatever the frame rate.
                k.radius = k.target_radius - (k.target_radius - k.radius) * std::exp(-k.pull * dt);
                k.angle += k.spin * dt;
                k.life_left -= dt / k.lifetime;
                return !(k.life_left < 0.0f);
            },
            [&](kind::Teleportation& k) {
                k.t += k.rate * dt;
                // When a hop completes, the next one starts from the old target and keeps the
                // leftover fraction. The new target is random, within 0.75 of the particle's fixed
                // `pos`. At most one new hop starts per frame.
                if (k.t >= 1.0f) {
                    k.t = std::fmod(k.t, 1.0f);
                    k.from = k.to;
                    const float r = 0.75f * unit(rng);
                    k.to = p.pos + polar(r, TAU * unit(rng));
                }
                k.time_left -= dt;
                return !(k.time_left < 0.0f);
            },
        },
        p.kind);
}

Instance instance(const Particle& p) {
    return std::visit(
        Overload{
            [&](const kind::Thrust& k) { return Instance{temperature_colour(k.temp), p.pos, k.size}; },
            [&](const kind::HitSpark& k) {
                // Fades linearly. Alpha is 0.5 when `time_left` is 0.375.
                return Instance{{k.colour[0], k.colour[1], k.colour[2], 0.5f * k.time_left / 0.375f}, p.pos, k.size};
            },
            [&](const kind::Explosion& k) {
                const glm::vec4 t = temperature_colour(k.temp);
                const glm::vec3 c = glm::vec3(k.colour.r(), k.colour.g(), k.colour.b()) / 255.0f;
                // The glow colour is weighted by its own alpha, and the team colour (scaled to
                // 0–1) is added on top. The alpha comes only from the glow, so the ember vanishes
                // as it cools to 1.
                return Instance{{t.r * t.a + c.r, t.g * t.a + c.g, t.b * t.a + c.b, t.a}, p.pos, k.size};
            },
            [&](const kind::DeflectionSpark& k) {
                return Instance{{k.red, k.green, 1.0f, 8.0f * k.time_left * k.alpha}, p.pos, k.size};
            },
            [&](const kind::Speed& k) {
                // b = 3t(1−t) is 0 at both ends and peaks at 0.75 when t = 0.5. The sprite leaves
                // `pos`, swings towards a point sliding from p1 to p2, and returns to `pos`.
                const float b = 3.0f * k.t * (1.0f - k.t);
                const Vec2 pos = (1.0f - b) * p.pos + b * ((1.0f - k.t) * k.p1 + k.t * k.p2);
                return Instance{{k.red, 0.5f, 0.125f, 1.0f - k.t}, pos, k.size};
            },
            [&](const kind::Reload& k) {
                return Instance{{0.5f, k.green, 0.125f, k.time_left / k.lifetime}, p.pos + polar(k.radius, k.angle),
                                k.size};
            },
            [&](const kind::Health& k) {
                // The smallest of three terms: fade as `dist` nears `min_dist`, fade in over the
                // first 0.5 s, or 1.
                const float alpha = std::min({4.0f * (k.dist - k.min_dist), 2.0f * k.age, 1.0f});
                return Instance{{0.5f, 0.25f, k.blue, alpha}, p.pos + k.dist * k.dir, k.size};
            },
            [&](const kind::Damage& k) {
                const float r = k.age / k.lifetime;
                // The 4r(1−r) envelope peaks at 1 at mid-life. It is dimmed where `swing` is near
                // 0, which is where the sprite sits at `pos`.
                const float alpha = std::min(16.0f * k.swing * k.swing, 1.0f) * 4.0f * r * (1.0f - r);
                return Instance{{0.5f, k.green, k.blue, alpha}, p.pos + k.swing * (k.end - p.pos), k.size};
            },
            [&](const kind::Forcefield& k) {
                // Grows from `size` at `life_left` 1 to twice `size` at 0, fading as it goes.
                return Instance{{0.125f, k.green, 0.5f, k.life_left}, p.pos + polar(k.radius, k.angle),
                                (2.0f - k.life_left) * k.size};
            },
            [&](const kind::Teleportation& k) {
                // Smoothstep easing between the hop ends. The size factor t²−t+1 is 1 at both ends
                // and 0.75 mid-hop.
                const float s = k.t * k.t * (3.0f - 2.0f * k.t);
                const float r = k.time_left / k.lifetime;
                return Instance{{k.red, 0.25f, 0.5f, 4.0f * r * (1.0f - r)}, k.from + s * (k.to - k.from),
                                (k.t * k.t - k.t + 1.0f) * k.size};
            },
        },
        p.kind);
}

void Particles::update(float dt, Rng& rng) {
    std::size_t i = 0;
    // `i` is not advanced after a removal, so the particle swapped in from the back is stepped in
    // this same pass. Each particle is advanced exactly once per call. When the last particle
    // finishes, it self-assigns and is then popped.
    while (i < list.size()) {
        if (advance(list[i], dt, rng)) {
            ++i;
        } else {
            // The last one takes the place and is looked at next.
            list[i] = list.back();
            list.pop_back();
        }
    }
}

std::expected<ParticleSystem, std::string> ParticleSystem::try_create(const std::filesystem::path& data) {
    ParticleSystem s;
    s.quad_ = gl::expect(gl::VertexBuffer<Vec2>::immutable(QUAD), "particle quad");
    s.instances_ = gl::expect(gl::VertexBuffer<Instance>::dynamic(0), "particle instances");
    auto program = gl::load_program(data, "particle");
    // A program load error is passed on unchanged to the caller.
    if (!program) return std::unexpected(program.error());
    s.program_ = std::move(*program);
    return s;
}

void ParticleSystem::render(const gl::Frame& frame, gl::DrawParams& params, const glm::mat4& matrix) {
    params.blending = gl::additive_blending;
    // With an empty list nothing is written or drawn, but the blending is still reset below.
    if (!particles.list.empty()) {
        scratch_.clear();
        scratch_.reserve(particles.list.size());
        for (const auto& p : particles.list) {
            const Instance i = instance(p);
            // Those off the screen are left out of the draw; the picture is the same.
            if (in_view(matrix, i.i_pos, 0.5f * i.i_size)) scratch_.push_back(i);
        }
        gl::expect(instances_.write(scratch_), "particle instances");
        const auto n = static_cast<std::uint32_t>(scratch_.size());
        // No instances would make a plain draw of the GL layer.
        if (n > 0)
            gl::expect(gl::draw(frame, program_, params,
                                {quad_.per_vertex(QUAD_ATTRIBUTES), instances_.per_instance(Instance::attributes)},
                                gl::Draw{gl::Primitive::TriangleStrip, 4, nullptr, n}, {{"u_matrix", matrix}}),
                       "particle draw");
    }
    // Leaves `params` with alpha blending for whatever is drawn next.
    params.blending = gl::alpha_blending;
}

}  // namespace skarvelons::client::match::view::decorations::particle
