#pragma once
// Everything the match view draws over the world: labels of ships and
// power-ups, health bars, the followed ship's ammunition, and one GUI pass
// with the scores, the timer, the text panel and the ammunition count.

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/gui/gui.hpp"
#include "client/match/view/camera.hpp"
#include "client/match/view/hud/ammo_status.hpp"
#include "client/match/view/hud/health_bar.hpp"
#include "client/match/view/hud/text_io.hpp"
#include "client/match/view/hud/world_label.hpp"
#include "client/platform/gl/gl.hpp"
#include "net/client/client.hpp"
#include "world/smooth/smooth.hpp"
#include "world/world.hpp"

namespace skarvelons::client::match::view::hud {

using world_label::WorldLabel;

// "Speed", "Reload", "Health", "Damage", "Forcefield", "Teleportation".
std::string_view powerup_name(world::PowerupType type);

// What one frame of the HUD reads.
struct FrameInput {
    const platform::Frame* frame = nullptr;
    const platform::gl::DrawParams* params = nullptr;
    const world::smooth::SmoothWorld* smooth = nullptr;
    const world::World* world = nullptr;
    // Scores, spectator count, the stream's ping and security; the timer's
    // shown value is kept in it.
    net::client::Client* client = nullptr;
    const Camera* camera = nullptr;
    float dt = 0.0f;
    float tick_phase = 0.0f;   // the present moment: minus the time left to the next tick
    float time_offset = 0.0f;  // how far the shown world is ahead of the server's
    bool hud_shown = true;
    bool powerup_labels = false;
    bool powerup_labels_hud_hidden = false;
    std::array<world::colour::Colour, 6> powerup_colours{};
    Vec2 window_pixels;
    std::chrono::steady_clock::time_point now{};
};

// The labels and bars of one frame, before anything is drawn.
struct Overlay {
    std::vector<WorldLabel> labels;  // power-ups first, then ships
    std::vector<health_bar::Instance> bars;
    std::optional<std::uint32_t> ammunition;  // the followed ship's count
};
// Screen size in points and the world-to-screen rule of the frame.
world_label::Placement placement(const Camera& camera, Vec2 screen);
Overlay overlay(const FrameInput& in, Vec2 screen);

class Hud {
public:
    // Reads the ammunition status's and the health bars' shaders and the
    // ammunition texture under `data`; the error says which part failed and
    // names the file.
    static std::expected<Hud, std::string> try_create(const std::filesystem::path& data);

    ammo_status::AmmoStatus ammo;
    health_bar::renderer::Renderer health_bars;
    text_io::TextIo text;

    // One GUI pass of its own painting the labels on the background layer.
    static void render_labels(gui::Gui& gui, const platform::Frame& frame, const std::vector<WorldLabel>& labels);

    // The HUD steps of a frame, after the world: labels, health bars,
    // ammunition status, then the GUI pass with the windows. With the HUD
    // hidden only the power-up labels may show.
    void render(gui::Gui& gui, const FrameInput& in);
};

}  // namespace skarvelons::client::match::view::hud
