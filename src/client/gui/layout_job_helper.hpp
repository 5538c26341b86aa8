#pragma once
// Text made of sections of different colours, laid out as one piece: word
// wrapped across the sections (at a width when one is given; otherwise only
// at line feeds) and drawn run by run. ImGui draws one colour per text call;
// this is the multi-colour layouter the menus and the HUD use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/gui/fonts.hpp"
#include "client/gui/style.hpp"

struct ImDrawList;
struct ImFont;

namespace skarvelons::client::gui::layout_job_helper {

struct Section {
    std::size_t begin = 0, end = 0;  // byte range of the text
    style::Rgba colour;              // straight alpha
    float leading_space = 0.0f;
};

// The colour of a section: the alpha scaled by `opacity`, rounded and
// clamped to 0..255.
style::Rgba section_colour(style::Rgba colour, float opacity);

// One laid-out line: byte ranges of the text and its top offset.
struct Line {
    std::size_t begin = 0, end = 0;
    float y = 0.0f;
};

struct LayoutJobHelper {
    Family family = Family::Proportional;
    float size = style::body_size;
    float opacity = 1.0f;
    float leading_space = 0.0f;
    std::optional<float> wrap_width{};  // none: no wrapping but at line feeds
    bool centred = false;               // `show` centres each line in the column
    std::string text{};
    std::vector<Section> sections{};

    LayoutJobHelper add(std::string_view piece, style::Rgba colour) &&;
    LayoutJobHelper& add_ref(std::string_view piece, style::Rgba colour);

    // Lines of the text with `font` at `size` points.
    std::vector<Line> layout(ImFont* font) const;
    // The width of a line as drawn: its text and the leading space of every
    // section that starts in it.
    float line_width(const Line& line, ImFont* font) const;
    // The laid-out size in points: the widest line as drawn, and the height.
    std::pair<float, float> measure(ImFont* font) const;
    // Draws at a position in points, each line from `x`, or centred in
    // `centre_in` points from `x` when given.
    void draw(ImDrawList& list, float x, float y, ImFont* font, std::optional<float> centre_in = std::nullopt) const;
    // As a widget of the current window: reserves the space and draws.
    void show() const;
};

}  // namespace skarvelons::client::gui::layout_job_helper
