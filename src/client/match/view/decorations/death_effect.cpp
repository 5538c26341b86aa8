/*
 * Builds, moves and draws the pieces of broken ships. break_up turns one pattern into Fragments
 * placed by the ship's position, velocity and heading. advance moves, spins and cools the pieces
 * and drops the finished ones, and build_mesh turns the survivors into vertices and triangle fans.
 * Each frame, DeathEffect runs advance, then build_mesh, then the draw, using the patterns and GL
 * objects it holds.
 */
#include "client/match/view/decorations/death_effect.hpp"

#include <cmath>
#include <numbers>

#include "client/match/view/decorations/particle.hpp"

namespace skarvelons::client::match::view::decorations::death_effect {

namespace {
constexpr float TAU = 2.0f * std::numbers::pi_v<float>;
}

void break_up(const assets::Pattern& pattern, Vec2 pos, Vec2 vel, Vec2 h, world::colour::Colour colour, Rng& rng,
              std::vector<Fragment>& out) {
    // Rotates a vector by the unit heading h as a complex product, so (1, 0) maps to h.
    const auto turn = [h](Vec2 v) { return Vec2{h.x * v.x - h.y * v.y, h.y * v.x + h.x * v.y}; };
    out.reserve(out.size() + pattern.size());
    for (const auto& poly : pattern) {
        Fragment f;
        f.outline.reserve(poly.points.size());
        // Outline points are kept relative to the piece's centre; across the ship's -0.5..0.5
        // extent, texture x runs 0..1 and texture y runs 0..2.
        for (const Vec2 p : poly.points) f.outline.push_back({turn(p - poly.centre), {p.x + 0.5f, 2.0f * p.y + 1.0f}});
        f.lifetime = f.time_left = 0.25f * unit(rng) + 0.25f;
        const float a = unit(rng), b = unit(rng);
        // At most 1.25 turns over its life, either way.
        f.spin = (a - 0.5f) * b * 2.5f * TAU / f.lifetime;
        const Vec2 out_dir = turn(poly.centre);
        f.pos = pos + out_dir;
        // The outward speed scales with the piece's distance from the ship centre, so a piece
        // centred at the origin keeps only the ship's velocity.
        f.vel = vel + (2.0f * unit(rng) + 4.0f) * out_dir;
        f.angle = 0;
        f.cooling = poly.cooling;
        f.temp = 1.5f * unit(rng) + 2.5f;
        f.colour = colour;
        out.push_back(std::move(f));
    }
}

void advance(std::vector<Fragment>& fragments, float dt) {
    for (auto& f : fragments) {
        f.pos += f.vel * dt;
        f.angle += f.spin * dt;
        f.time_left -= dt;
        // The decay is exactly exponential, so splitting dt into smaller steps changes nothing:
        // with cooling 1 and dt 1, temp falls to e^-0.5, about 0.61 of its value.
        f.temp *= std::exp(-0.5f * dt / f.cooling);
    }
    // A piece with exactly zero time left stays for one more frame.
    std::erase_if(fragments, [](const Fragment& f) { return f.time_left < 0.0f; });
}

void build_mesh(const std::vector<Fragment>& fragments, std::vector<Vertex>& vertices,
                std::vector<std::uint32_t>& indices) {
    vertices.clear();
    indices.clear();
    for (const auto& f : fragments) {
        // rho goes from 1 at birth to 0 at the end. The alpha rho(2 - rho) fades slowly at first,
        // giving 0.75 at half life.
        const float rho = f.time_left / f.lifetime;
        const glm::vec4 t = particle::temperature_colour(f.temp);
        const float c = std::cos(f.angle), s = std::sin(f.angle);
        const auto first = static_cast<std::uint32_t>(vertices.size());
        for (const auto& p : f.outline) {
            const Vec2 turned{c * p.local.x - s * p.local.y, s * p.local.x + c * p.local.y};
            // The glow colour is premultiplied by its own alpha.
            vertices.push_back(Vertex{f.pos + turned,
                                      p.tex_coords,
                                      {f.colour.r() / 255.0f, f.colour.g() / 255.0f, f.colour.b() / 255.0f},
                                      rho * (2.0f - rho),
                                      {t.r * t.a, t.g * t.a, t.b * t.a}});
        }
        const auto k = static_cast<std::uint32_t>(f.outline.size());
        // A fan over k outline points gives k - 2 triangles, offset by first into this piece's
        // vertices. A piece with fewer than three points has vertices but no triangles.
        for (std::uint32_t i = 1; i + 1 < k; ++i) indices.insert(indices.end(), {first, first + i, first + i + 1});
    }
}

std::expected<DeathEffect, std::string> DeathEffect::try_create(const std::filesystem::path& data) {
    DeathEffect d;
    auto patterns = assets::read_explosions(data / "explosions");
    // Only the file error gets the "explosions: " prefix; the shader program's error is passed on
    // unchanged.
    if (!patterns) return std::unexpected("explosions: " + patterns.error());
    d.patterns = std::move(*patterns);
    d.vertices_ = gl::expect(gl::VertexBuffer<Vertex>::dynamic(0), "death effect vertices");
    d.indices_ = gl::expect(gl::IndexBuffer::dynamic(0), "death effect indices");
    auto program = gl::load_program(data, "death_effect");
    if (!program) return std::unexpected(program.error());
    d.program_ = std::move(*program);
    // The second coordinate runs 0..2 across the ship and is mirrored back
    // in the shader; the sampler clamps.
    d.sampler_ = gl::expect(gl::Sampler::try_new(gl::clamped_trilinear), "death effect sampler");
    return d;
}

void DeathEffect::add(Vec2 pos, Vec2 vel, world::player::direction::Direction dir, world::colour::Colour colour, Rng& rng) {
    if (patterns.empty()) return;
    const auto& pattern = patterns[rng.next_u64() % patterns.size()];
    break_up(pattern, pos, vel, dir.to_vec2(), colour, rng, fragments);
}

void DeathEffect::render(const gl::Frame& frame, const gl::DrawParams& params, const glm::mat4& matrix, float dt,
                         const gl::Texture& ship_texture) {
    advance(fragments, dt);
    // Advancing comes first so that pieces still expire on frames that draw nothing; the draw is
    // skipped when no triangles remain.
    if (fragments.empty()) return;
    build_mesh(fragments, vertex_scratch_, index_scratch_);
    if (index_scratch_.empty()) return;
    gl::expect(vertices_.write(vertex_scratch_), "death effect vertices");
    gl::expect(indices_.write(index_scratch_), "death effect indices");
    gl::expect(gl::draw(frame, program_, params, {vertices_.per_vertex(Vertex::attributes)},
                        gl::Draw{gl::Primitive::Triangles, static_cast<std::uint32_t>(index_scratch_.size()),
                                 &indices_, 0},
                        {{"u_matrix", matrix}, {"u_texture", gl::TextureUnit{&ship_texture, &sampler_}}}),
               "death effect draw");
}

}  // namespace skarvelons::client::match::view::decorations::death_effect
