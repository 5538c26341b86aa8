#pragma once
// The settings' colour control: a small button in the colour that opens a
// window with an HSV editor (numeric red, green and blue fields, hue,
// saturation and value sliders, a saturation/value square), and optionally
// a black square beside it into which the caller draws a preview after the
// GUI has been painted.

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/menus/settings_screen/colour.hpp"

namespace skarvelons::client::menus::settings_screen::colour_picker {

// Width of the editor's sliders and side of its square, in points.
inline constexpr float slider_width = 256.0f;

// A rectangle in GUI points and the opacity its region was drawn with.
struct PreviewArea {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float opacity = 1.0f;
};

struct ShowResult {
    bool changed = false;  // the colour was edited in the window this pass
    bool clicked = false;  // the button
    std::optional<PreviewArea> preview;
    bool preview_hovered = false;  // the pointer is over the preview square
};

// Whether the numeric fields show bytes (the default) or linear floats; one
// choice for every picker of the GUI context.
bool numeric_fields_linear();
void set_numeric_fields_linear(bool linear);

class ColourPicker {
public:
    ColourPicker(std::string_view title, bool preview) : title(title), preview(preview) {}

    // Hue in turns, saturation, value in linear light, alpha.
    float hue = 0.0f, saturation = 0.0f, value = 0.0f, alpha = 1.0f;
    std::string_view title;
    bool open = false;
    bool preview = false;

    // Takes the colour of 8-bit sRGB channels, alpha 1.
    void load(colour::Bytes bytes);
    // The colour as 8-bit sRGB channels.
    colour::Bytes get() const;
    colour::Hsva hsva() const { return {hue, saturation, value, alpha}; }

    // The button (a click toggles the window) and, while open, the window.
    // A zero salt identifies the window by its title, any other by itself.
    ShowResult show(std::uint64_t id_salt);

private:
    bool editor();
};

// The editor's work on a gamma copy of the colour: takes the linear form
// back only when the copy was edited, so that showing a colour never
// changes it by the rounding of a round trip.
struct Edit {
    colour::Hsva before;  // gamma copy as shown
    colour::Hsva after;   // gamma copy after the widgets
};
// The gamma copy of a linear-value colour, and back.
colour::Hsva to_gamma(const colour::Hsva& linear);
colour::Hsva to_linear(const colour::Hsva& gamma);
// The new linear colour when the edit changed anything.
std::optional<colour::Hsva> edited(const Edit& edit);

}  // namespace skarvelons::client::menus::settings_screen::colour_picker
