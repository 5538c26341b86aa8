/*
 * Draws the match HUD over the world. `overlay` collects the frame's world labels (powerups, and
 * other ships' names), bar instances and the followed ship's ammunition from the world state.
 * `Hud::render` then draws the labels in their own GUI pass, the bars and the ammunition image
 * with GL, and finally a second GUI pass with the scores, timer, text panel and ammunition count.
 * With the HUD hidden, only powerup labels can appear. The ammunition image must be drawn before
 * the second pass, because that draw sets the text the pass shows.
 */
#include "client/match/view/hud/hud.hpp"

#include <imgui.h>

#include <algorithm>

#include "client/gui/fonts.hpp"
#include "client/gui/layout_job_helper.hpp"
#include "client/match/view/hud/colours.hpp"
#include "client/match/view/hud/scores.hpp"
#include "client/match/view/hud/timer.hpp"

namespace skarvelons::client::match::view::hud {

namespace gl = platform::gl;
using gui::layout_job_helper::LayoutJobHelper;

std::string_view powerup_name(world::PowerupType type) {
    switch (type) {
        case world::PowerupType::Speed: return "Speed";
        case world::PowerupType::Reload: return "Reload";
        case world::PowerupType::Health: return "Health";
        case world::PowerupType::Damage: return "Damage";
        case world::PowerupType::Forcefield: return "Forcefield";
        case world::PowerupType::Teleportation: return "Teleportation";
    }
    // Reached only for values outside the enumerators listed above.
    return "?";
}

world_label::Placement placement(const Camera& camera, Vec2 screen) {
    return world_label::Placement{camera.centre, camera.view_size, screen};
}

namespace {

// The followed ship, when there is one (an id without a ship counts as
// nothing followed, as the camera does).
const world::smooth::LocalPlayer* followed(const world::smooth::SmoothWorld& smooth) {
    // No followed id means no followed ship.
    if (!smooth.follow) return nullptr;
    auto it = smooth.local_players.find(*smooth.follow);
    return it == smooth.local_players.end() ? nullptr : &it->second;
}

}  // namespace

Overlay overlay(const FrameInput& in, Vec2 screen) {
    Overlay out;
    const world_label::Placement place = placement(*in.camera, screen);
    // Powerup labels need their setting on and either the HUD shown or the setting that keeps them
    // with the HUD hidden.
    const bool powerups = in.powerup_labels && (in.hud_shown || in.powerup_labels_hud_hidden);
    if (powerups) {
        for (const world::Powerup& p : in.world->powerups) {
            const auto kind = static_cast<std::size_t>(p.typ);
            // Labels sit 2/3 of a unit above the powerup. A type beyond the colour table gets a
            // default colour instead of reading past the table's end.
            out.labels.push_back(WorldLabel{std::string(powerup_name(p.typ)),
                                            place.anchor(p.pos + Vec2{0.0f, 2.0f / 3.0f}),
                                            kind < in.powerup_colours.size() ? in.powerup_colours[kind]
                                                                             : world::colour::Colour{}});
        }
    }
    // Ship bars, names and ammunition appear only with the HUD shown.
    if (!in.hud_shown) return out;
    const auto* own = followed(*in.smooth);
    for (const auto& [id, ship] : in.smooth->local_players) {
        // The followed ship gets its bar at the window's bottom below, so it is skipped here.
        if (own == &ship) continue;
        // Bar and label use the position interpolated at the tick phase, so they move with the
        // drawn ship.
        const Vec2 p = ship.displayed_pos(in.tick_phase);
        out.bars.push_back(health_bar::ship_instance(place, p, ship.health_level));
        // Names go 1.75 above the ship, above the bar at 1.25.
        out.labels.push_back(WorldLabel{world_label::process(ship.ship.style.name.view()),
                                        place.anchor(p + Vec2{0.0f, 1.75f}), ship.ship.style.colour});
    }
    if (own) {
        out.bars.push_back(health_bar::followed_instance(screen, own->health_level));
        out.ammunition = own->ship.ammo.value;
    }
    return out;
}

std::expected<Hud, std::string> Hud::try_create(const std::filesystem::path& data) {
    auto ammo = ammo_status::AmmoStatus::try_new(data);
    // Each part's error is prefixed with the part that failed, and the first failure stops
    // creation.
    if (!ammo) return std::unexpected("cannot build the ammunition status: " + ammo.error());
    auto bars = health_bar::renderer::Renderer::try_new(data);
    if (!bars) return std::unexpected("cannot build the health bars: " + bars.error());
    return Hud{std::move(*ammo), std::move(*bars), {}};
}

namespace {

// A label whose box, with a margin for glyphs reaching past their advance,
// lies wholly outside the display paints no pixel: it is left out.
bool off_screen(float x, float y, float w, float h, ImVec2 display) {
    // 3 points match the backdrop's padding drawn below, and 12 more allow for glyph overhang.
    constexpr float margin = 3.0f + 12.0f;
    return x + w + margin < 0.0f || y + h + margin < 0.0f || x - margin > display.x || y - margin > display.y;
}

}  // namespace

void Hud::render_labels(gui::Gui& gui, const platform::Frame& frame, const std::vector<WorldLabel>& labels) {
    gui.run_pass([&] {
        ImFont* font = gui::font(gui::Family::Proportional, 12.0f);
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        for (const WorldLabel& label : labels) {
            // Empty texts get neither a backdrop nor a layout.
            if (label.text.empty()) continue;
            LayoutJobHelper job;
            job.size = 12.0f;
            // The label colour is made readable, then lightened, for the dark backdrop.
            job.add_ref(label.text, colours::light(colours::readable(label.colour)));
            const auto [w, h] = job.measure(font);
            // The text is centred on the label's anchor.
            const float x = label.anchor.x - w / 2.0f, y = label.anchor.y - h / 2.0f;
            if (off_screen(x, y, w, h, display)) continue;
            // A half-transparent black backdrop, 3 points larger than the text on each side.
            list.AddRectFilled(ImVec2(x - 3.0f, y - 3.0f), ImVec2(x + w + 3.0f, y + h + 3.0f), IM_COL32(0, 0, 0, 127));
            job.draw(list, x, y, font);
        }
    }, &frame);
    // Draws this pass's output into the frame before the GL bars, so bars lie over labels.
    gui.render(frame);
}

namespace {

void paint_timer(const std::string& text, Vec2 screen) {
    LayoutJobHelper job;
    job.family = gui::Family::Scores;
    job.size = 20.0f;
    job.add_ref(text, colours::grey);
    ImFont* font = gui::font(gui::Family::Scores, 20.0f);
    const float w = job.measure(font).first;
    // Its right edge and top are each 16 points from the window's top-right corner.
    job.draw(*ImGui::GetForegroundDrawList(), screen.x - w - 16.0f, 16.0f, font);
}

void ammo_window(const std::string& text, Vec2 screen, Vec2 image) {
    // Negative when the window is shorter than the image plus 45 points.
    const float top = screen.y - 45.0f - image.y;
    // The window stays on screen: its top is clamped to 0 and its height shrinks by the overflow,
    // so its bottom stays 45 points above the window's bottom. For example, screen.y = 100 and
    // image.y = 80 give top = −25, y = 0 and height 55.
    ImGui::SetNextWindowPos(ImVec2((screen.x - image.x) / 2.0f, std::max(0.0f, top)));
    ImGui::SetNextWindowSize(ImVec2(image.x, image.y + std::min(top, 0.0f)));
    // Zero padding and border make the window match the image's rectangle exactly.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // The window has no decoration or background, cannot move or take focus, and lets input pass
    // through to what lies below.
    ImGui::Begin("ammo-status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoInputs);
    LayoutJobHelper job;
    job.size = 11.0f;
    job.add_ref(text, colours::white);
    ImFont* font = gui::font(gui::Family::Proportional, 11.0f);
    const auto [w, h] = job.measure(font);
    // Bottom-right corner 4 points inside the image's bottom-right corner.
    const ImVec2 corner = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float right = corner.x + size.x - 4.0f, bottom = corner.y + size.y - 4.0f;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(ImVec2(right - w, bottom - h), ImVec2(right, bottom), IM_COL32(0, 0, 0, 127));
    job.draw(list, right - w, bottom - h, font);
    ImGui::End();
    // Pops the two style variables pushed above, after End.
    ImGui::PopStyleVar(2);
}

}  // namespace

void Hud::render(gui::Gui& gui, const FrameInput& in) {
    const float ppp = gui.backend().pixels_per_point();
    // A zero or negative scale is treated as 1, so points equal pixels.
    const Vec2 screen = in.window_pixels / (ppp > 0.0f ? ppp : 1.0f);
    Overlay o = overlay(in, screen);
    if (!in.hud_shown) {
        // With the HUD hidden, the GUI pass runs only when there are powerup labels to draw.
        if (!o.labels.empty()) render_labels(gui, *in.frame, o.labels);
        return;
    }
    render_labels(gui, *in.frame, o.labels);
    // The renderer empties its list when it draws, so bars never carry over to the next frame.
    for (const auto& bar : o.bars) health_bars.push(bar);
    gl::expect(health_bars.render(*in.frame, *in.params), "cannot draw the health bars");
    // This sets `ammo.text`, which the pass below draws.
    if (o.ammunition) gl::expect(ammo.render(*in.frame, *in.params, screen, *o.ammunition), "cannot draw the ammunition status");

    net::client::Client& client = *in.client;
    const auto* own = followed(*in.smooth);
    // The followed ship's team, or the world's own team when no ship is followed.
    std::optional<world::TeamId> own_team = own ? own->ship.team : in.smooth->own_team;
    const text_io::Status status{in.smooth->local_players.size(), client.spectator_count,
                                 client.stream ? client.stream->security() : wire::Security::Secure};
    text.advance(screen, in.dt, client.stream ? client.stream->ping() : std::chrono::nanoseconds{0});
    // The status is logged only when the screen is wide enough for the text panel.
    if (text_io::panel_width(screen.x) > 0.0f) text.log_status(status);
    std::optional<std::string> time;
    if (client.timer) {
        auto& t = *client.timer;
        // The displayed time is stored back, so the next frame continues from it.
        t.received_now = timer::displayed(t.timer, t.received_now, static_cast<double>(in.time_offset));
        time = timer::text(t.received_now, t.timer);
    }
    // The pass may run twice (a discard, new font sizes): it only draws.
    gui.run_pass([&] {
        // The followed id is passed only when a ship is actually followed.
        scores::window(client.scores, *in.world, own_team, own ? in.smooth->follow : std::nullopt);
        if (time) paint_timer(*time, screen);
        text.render(screen, in.now, status);
        // Half the texture's pixels, the same size `image_rect` uses, so the count sits in the
        // drawn image's corner.
        if (o.ammunition) ammo_window(ammo.text, screen, ammo.texture_pixels() * 0.5f);
    }, in.frame);
    // The second pass is drawn over everything drawn before it in the frame.
    gui.render(*in.frame);
}

}  // namespace skarvelons::client::match::view::hud
