/*
 * Draws one ship, in the colour being edited, into the player-colour preview square. facing turns
 * a pointer position into a unit heading, preview_matrix maps the ship's model plane onto the
 * square in clip space, and PlayerPreview::draw combines the two on each call. The instance buffer
 * holds one instance, which draw rewrites before its draw call. direction is kept between calls,
 * so the ship keeps its last heading after the pointer leaves the square.
 */
#include "client/menus/settings_screen/player_preview.hpp"

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include <cmath>

namespace skarvelons::client::menus::settings_screen::player_preview {

namespace gl = platform::gl;

// Example: a 100 by 100 area at the origin and a pointer at (75, 50) give c = (50, 50), d = (25,
// 0) and the result (1, 0).
glm::vec2 facing(const PreviewArea& area, std::optional<glm::vec2> pointer, glm::vec2 direction) {
    if (!pointer) return direction;
    const glm::vec2 p = *pointer;
    if (p.x < area.x || p.y < area.y || p.x > area.x + area.width || p.y > area.y + area.height) return direction;
    const glm::vec2 c(area.x + area.width * 0.5f, area.y + area.height * 0.5f);
    const glm::vec2 d = p - c;
    const glm::vec2 n = d / std::sqrt(d.x * d.x + d.y * d.y);
    // At the centre n is not a number and fails the test.
    if (std::fabs(n.x * n.x + n.y * n.y - 1.0f) < 0.000001f) return n;
    return direction;
}

// p maps x from 0..window.x to -1..1 and y from 0..window.y to 1..-1; in an 800 point wide window,
// x = 400 lands on 0.
glm::mat4 preview_matrix(const PreviewArea& area, glm::vec2 window) {
    const glm::vec2 c(area.x + area.width * 0.5f, area.y + area.height * 0.5f);
    glm::mat4 p(1.0f);
    p[0][0] = 2.0f / window.x;
    p[1][1] = -2.0f / window.y;
    p[3][0] = -1.0f;
    p[3][1] = 1.0f;
    glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(c, 0.0f));
    glm::mat4 s = glm::scale(glm::mat4(1.0f), glm::vec3(0.625f * area.width, 0.625f * area.height, 1.0f));
    return p * t * s;
}

PlayerPreview::PlayerPreview(std::shared_ptr<render::player_gfx::PlayerGfx> gfx)
    : gfx_(std::move(gfx)),
      instances_(gl::expect(gl::VertexBuffer<render::player_gfx::Instance>::dynamic(1), "ship preview instance")) {}

void PlayerPreview::draw(const platform::Frame& frame, const PreviewArea& area, colour::Bytes colour,
                         float pixels_per_point) {
    // A zero or negative factor would divide by zero or mirror the coordinates, so it falls back
    // to 1.
    const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
    std::optional<glm::vec2> p;
    if (pointer) p = *pointer / ppp;
    direction = facing(area, p, direction);
    render::player_gfx::Instance instance{};
    instance.i_pos = {0.0f, 0.0f};
    instance.i_dir = {direction.x, direction.y};
    instance.i_colour = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
    instance.i_brightness = 1.0f;
    instance.i_alpha = area.opacity;
    gl::expect(instances_.write(std::span<const render::player_gfx::Instance>(&instance, 1)), "ship preview instance");
    const glm::vec2 window(static_cast<float>(frame.width) / ppp, static_cast<float>(frame.height) / ppp);
    gfx_->draw(frame, gl::DrawParams{gl::alpha_blending},
               instances_.per_instance(render::player_gfx::Instance::attributes), 1, preview_matrix(area, window));
}

}  // namespace skarvelons::client::menus::settings_screen::player_preview
