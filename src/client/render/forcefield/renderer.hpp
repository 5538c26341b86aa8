#pragma once
// Forcefields and their lightning: one instanced draw of the forcefield quad
// and, when lightning is on, one instanced draw of the shared lightning
// ribbon over the same instances.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "client/platform/gl/gl.hpp"
#include "client/render/forcefield/lightning.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::render::forcefield {

namespace gl = platform::gl;

inline constexpr float RADIUS = 4.0f;

// Mesh vertex of the forcefield quad, the lightning ribbon and the special
// areas.
struct Vertex {
    world::Vec2 v_pos;
    static constexpr std::array<gl::Attribute, 1> attributes{{{"v_pos", 0, 2}}};
};

struct Instance {
    world::Vec2 i_pos;
    world::Vec2 i_rotation;  // unit vector
    float i_fade = 0;
    float i_gradient_pulse = 0;
    float i_lightning_pulse = 0;
    static constexpr std::array<gl::Attribute, 5> attributes{{
        {"i_pos", 0, 2},
        {"i_rotation", 8, 2},
        {"i_fade", 16, 1},
        {"i_gradient_pulse", 20, 1},
        {"i_lightning_pulse", 24, 1},
    }};
};
static_assert(sizeof(Instance) == 28);

class LightningRenderer {
public:
    // Reads "shaders/forcefield_lightning.{vsh,fsh}" under `data`; the error
    // names a file that cannot be read or a program that does not build.
    static std::expected<LightningRenderer, std::string> try_create(const std::filesystem::path& data);

    // Builds the figure's ribbon and draws it once per instance of
    // `instances` (`count` of them).
    void draw(const gl::Frame& frame, const gl::DrawParams& params, const lightning::AnimatedLightning& figure,
              const gl::VertexSource& instances, std::uint32_t count, const glm::mat4& matrix);

    // The ribbon of the last draw, for tests.
    std::span<const world::Vec2> vertices() const { return vertices_; }
    std::uint32_t buffer_capacity() const { return buffer_.capacity(); }

private:
    std::vector<world::Vec2> points_;
    std::vector<world::Vec2> vertices_;
    gl::VertexBuffer<world::Vec2> buffer_;
    gl::Program program_;
};

class Renderer {
public:
    // Builds the lightning state from `rng` and reads the "forcefield" and
    // "forcefield_lightning" programs under `data`; errors as the lightning's.
    static std::expected<Renderer, std::string> try_create(const std::filesystem::path& data, lightning::Rng& rng);

    // Draws the forcefields (nothing when `instances` is empty); with
    // `lightning_on` the figure is first advanced by dt and then drawn over
    // them. The figure stays frozen otherwise.
    void render(const gl::Frame& frame, const gl::DrawParams& params, std::span<const Instance> instances, float dt,
                const glm::mat4& matrix, bool lightning_on, lightning::Rng& rng);

    const lightning::AnimatedLightning& figure() const { return figure_; }
    const LightningRenderer& lightning_renderer() const { return lightning_; }

private:
    lightning::AnimatedLightning figure_;
    LightningRenderer lightning_;
    gl::VertexBuffer<Vertex> mesh_;
    gl::VertexBuffer<Instance> instances_;
    gl::Program program_;
};

}  // namespace skarvelons::client::render::forcefield
