#pragma once
// The ship in the colour being edited, drawn after the GUI into the black
// square of the player colour window, facing the pointer while it is over the
// square. Same ship graphics as the match.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <memory>
#include <optional>

#include "client/menus/settings_screen/colour.hpp"
#include "client/menus/settings_screen/colour_picker.hpp"
#include "client/platform/gl/gl.hpp"
#include "client/render/player_gfx/player_gfx.hpp"

namespace skarvelons::client::menus::settings_screen::player_preview {

using colour_picker::PreviewArea;

// The way the ship faces after the pointer (GUI points): towards it when it
// lies in the square (edges included) and not at its centre; else as before.
glm::vec2 facing(const PreviewArea& area, std::optional<glm::vec2> pointer, glm::vec2 direction);

// Model plane to clip space: one model unit spans 0.625 of the square's
// side, centred on it, in a window of `window` points (y down).
glm::mat4 preview_matrix(const PreviewArea& area, glm::vec2 window);

class PlayerPreview {
public:
    explicit PlayerPreview(std::shared_ptr<render::player_gfx::PlayerGfx> gfx);

    glm::vec2 direction{1.0f, 0.0f};
    // The last pointer position, physical pixels.
    std::optional<glm::vec2> pointer;

    // Draws the ship into the frame over the area. `pixels_per_point` turns
    // the window's pixels into the GUI's points (scale factor and zoom).
    void draw(const platform::Frame& frame, const PreviewArea& area, colour::Bytes colour, float pixels_per_point);

private:
    std::shared_ptr<render::player_gfx::PlayerGfx> gfx_;
    platform::gl::VertexBuffer<render::player_gfx::Instance> instances_;
};

}  // namespace skarvelons::client::menus::settings_screen::player_preview
