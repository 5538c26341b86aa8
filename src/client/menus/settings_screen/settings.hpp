#pragma once
// The settings screen: every widget writes straight into the shared settings
// and marks them changed (the shell saves them when the screen is left);
// key bindings are captured and changed in small windows per action; the
// player colour has a window with a ship preview that the caller draws after
// the GUI into the area the window reserved.
//
// The screen object lives as long as the client: open windows, the captured
// input and the pending scale factor survive leaving and coming back.

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/gui/gui.hpp"
#include "client/gui/port_edit.hpp"
#include "client/menus/settings_screen/bindings.hpp"
#include "client/menus/settings_screen/colour_picker.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"
#include "client/settings/config.hpp"

namespace skarvelons::client::menus::settings_screen {

// The page and the bindings windows while a capture waits for its input.
inline constexpr float capture_opacity = 0.375f;
// The star density a ticked "Stars" box starts from.
inline constexpr float default_star_density = 600.0f;

// The star density slider after the "Stars" box of a pass: ticked before
// and after, unticked now (density 0), ticked now (density 600 when it was
// 0 or below).
struct StarDensitySlider {
    float min = 0.0f;
    bool logarithmic = false;
    bool enabled = false;
    friend bool operator==(const StarDensitySlider&, const StarDensitySlider&) = default;
};
StarDensitySlider edit_star_density(bool was_ticked, bool ticked, float& density, bool& changed);

// The text kept within `max_bytes`, cut back to a character boundary.
std::string cut_to_bytes(std::string text, std::size_t max_bytes);

class Settings {
public:
    explicit Settings(const settings::Config& config);

    // Entering the screen: its first pass is laid out twice.
    void enable(gui::Gui& gui);
    // A loop event while the screen is on top: the capture of a binding
    // (which switches `enabled` of the action manager back on), the pointer
    // for the preview, and the menus' redraw rule.
    void event(gui::Gui& gui, platform::Window& window, settings::ActionManager& actions,
               const platform::LoopEvent& event, gui::Clock::time_point now);
    // A bound action: a press of GuiLeave asks to leave, unless it comes from
    // the key press that ended a capture.
    void action(bool pressed, settings::Action action);

    enum class Answer : std::uint8_t { Stay, Pop };
    // One pass of the page over the settings held for writing, rendered into
    // the frame; the preview area, if the player colour window reserved one,
    // is then in `preview_area()` for the caller to draw into.
    Answer loop_iter(gui::Gui& gui, settings::Config& config, const platform::Frame& frame);

    // Closes one open window in the order Escape closes them: point windows
    // of gradient 1, of gradient 2, bindings windows by action, the player
    // colour window. False when none was open.
    bool close_one();

    const std::optional<colour_picker::PreviewArea>& preview_area() const { return preview_area_; }
    // The last pointer position over the window, physical pixels.
    const std::optional<std::pair<float, float>>& pointer() const { return pointer_; }

    bool capturing() const { return capturing_; }
    const std::optional<settings::Input>& captured() const { return captured_input_; }
    const std::string& captured_text() const { return captured_text_; }
    const std::set<settings::Action>& open_binding_windows() const { return open_binding_windows_; }
    std::array<std::vector<bool>, 2>& gradient_picker_open() { return gradient_picker_open_; }
    colour_picker::ColourPicker& player_colour_picker() { return player_colour_picker_; }
    float pending_scale_factor() const { return pending_scale_factor_; }
    // What the discovery port field holds.
    const std::string& port_text() const { return port_edit_.text; }
    gui::MenuCommon& common() { return common_; }

    // Where the last pass put its main widgets, in GUI points of the window
    // ("Back", "Apply", "Volume", "Mute", "Scale Factor", "Player Colour",
    // "Preset", "Use as Custom Preset", the section headers, "action:Shoot",
    // "Shoot/Select", "Shoot/Bind", "Shoot/Unbind", "Shoot/window",
    // "Shoot/bindings" (its list), "gradient 1/point 0", the text fields
    // "Name", "Discovery Host", "Discovery Port", the label "Online
    // Servers/label", the checkbox "Show when HUD is hidden"):
    // how tests find what to point at.
    struct ItemRect {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    const ItemRect* item(std::string_view name) const {
        auto it = item_rects_.find(name);
        return it == item_rects_.end() ? nullptr : &it->second;
    }

    // For the bindings editor (and its tests): open an action's window, and
    // start a capture as "Select" does.
    void open_binding_window(settings::Action action) { open_binding_windows_.insert(action); }
    void start_capture(settings::ActionManager& actions);

private:
    struct Pass;
    void page(Pass& pass, gui::Gui& gui, settings::Config& config);
    void player_section(Pass& pass, settings::Config& config);
    void input_section(settings::Config& config);
    void graphics_section(settings::Config& config);
    void custom_sky_editor(settings::Config& config);
    void gradient_editor(settings::Config& config, std::size_t index);
    void sound_section(settings::Config& config);
    void online_section(settings::Config& config);
    void accessibility_section(gui::Gui& gui, settings::Config& config);
    void binding_windows(Pass& pass, settings::Config& config);
    void note(std::string name);

    gui::MenuCommon common_;
    bool leave_ = false;
    std::string captured_text_;
    std::array<std::vector<bool>, 2> gradient_picker_open_;
    gui::port_edit::PortEdit port_edit_;
    colour_picker::ColourPicker player_colour_picker_{"Change Player Colour", true};
    colour_picker::ColourPicker gradient_colour_picker_{"Change Gradient Point Colour", false};
    std::vector<Section> sections_;
    std::set<settings::Action> open_binding_windows_;
    std::optional<settings::Input> captured_input_;
    float pending_scale_factor_ = 1.0f;
    bool just_captured_ = false;
    bool capturing_ = false;
    std::optional<std::pair<float, float>> pointer_;
    std::optional<colour_picker::PreviewArea> preview_area_;
    std::map<std::string, ItemRect, std::less<>> item_rects_;
    // Where each bindings window first appeared, in the order they did.
    std::map<settings::Action, std::size_t> binding_window_slots_;
};

}  // namespace skarvelons::client::menus::settings_screen
