#pragma once
// The look every screen shares: the style set at start-up, the page layout of
// menus, headings, buttons, links and rows of running text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiStyle;
struct ImGuiInputTextCallbackData;

namespace skarvelons::client::gui::style {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Colours of the style (opaque).
inline constexpr Rgba panel_fill{23, 23, 23};
inline constexpr Rgba menu_background{0x1b, 0x1b, 0x1b};
inline constexpr Rgba hyperlink_colour{63, 207, 255};
inline constexpr Rgba button_text{0xe7, 0xe7, 0xe7};

// Heading levels: size and colour.
struct HeadingStyle {
    float size;
    Rgba colour;
};
inline constexpr HeadingStyle screen_title{60.0f, {0xff, 0x5f, 0x4f}};
inline constexpr HeadingStyle section{30.0f, {0xff, 0x7f, 0x6f}};
inline constexpr HeadingStyle subsection{20.0f, {0xff, 0x9f, 0x8f}};

// Text sizes in points.
inline constexpr float body_size = 12.0f;
inline constexpr float button_size = 16.0f;
inline constexpr float heading_size = 16.0f;

// The dark style with the client's colours.
void apply(ImGuiStyle& style);

// Side margin of a menu page for an available width in points: 60 below
// 1120 points, else what centres a column of 1000 points.
float side_margin(float available_width);

// The menu page: a vertical scroll area (identity from `page_id`), inside it
// a column between the side margins in which widgets stretch to the column's
// width, the contents, and 60 points of space at the end. Returns the scroll
// offset (x, y) of the area.
std::pair<float, float> menu_page(std::string_view page_id, const std::function<void()>& contents);

// A heading label, each of its lines centred in its column; a selectable one
// can be selected with the pointer and copied with Ctrl+C.
struct HeaderBuilder {
    std::string text;
    float size = screen_title.size;
    Rgba colour = screen_title.colour;
    bool space_before = false;
    bool space_after = false;
    bool selectable = false;

    static HeaderBuilder of(std::string text, const HeadingStyle& style) {
        return HeaderBuilder{std::move(text), style.size, style.colour};
    }
    // Space of `size` before when asked, the label, space of `size` / 2
    // after when asked.
    void add() &&;
};

// A heading of the given level, with its space before and after when asked.
void heading(std::string text, const HeadingStyle& level, bool space_before, bool space_after);

// Empty vertical space of `points`.
void vertical_space(float points);

// A label at `size` points in the proportional family, wrapped at the
// column's width, each line centred in the column; in the style's label
// colour unless one is given.
void label(std::string_view text, float size = body_size, const Rgba* colour = nullptr);

// Text laid out as a label: wrapped at the column's width, each line centred
// (a line is one row of text, `size` points high). With `selectable` the
// pointer selects a part of it (dragged over, the text cursor shown while
// hovered) and Ctrl+C copies that part; one selection exists at a time, and
// a click elsewhere ends it.
void text_block(std::string_view text, float size, Rgba colour, bool selectable);

// The part of the text the pointer has selected in a selectable text, if any.
std::string selected_text();

// A checkbox with its label, at its natural width, centred in the column.
// True when clicked.
bool checkbox(const char* label, bool& value);

// The width for the next widget that draws `label` on its right (a combo
// box, a slider), so that widget and label together fill the column.
void next_item_beside_label(std::string_view label);

using TextEditCallback = int (*)(ImGuiInputTextCallbackData*);
// A single-line text field at `size` points stretched to the column,
// editing `text` directly. Escape closes the field and keeps what was typed
// (ImGui would put back the text the field had when it was opened): every
// way out of a field or a screen keeps the typed text. True when the text
// changed.
bool text_field(const char* id, std::string& text, float size = 15.0f, TextEditCallback on_edit = nullptr);

// A button with its label at `size` points in the button text colour,
// stretched to the column; disabled ones cannot be clicked. True when
// clicked.
bool button(std::string_view text, bool enabled, float size = button_size);

// Text in the link colour, underlined while hovered, with the hand cursor;
// a click opens `url` in the system's browser. True when clicked.
bool hyperlink(std::string_view text, std::string_view url, float size = body_size);

// One piece of a row of running text: plain text or a link.
struct TextPiece {
    std::string text;
    std::string url;  // empty: plain text
};
// Lays the pieces out word by word, wrapping at the column's edge, links
// inline with the text around them.
void running_text_row(const std::vector<TextPiece>& pieces, float size = body_size);

}  // namespace skarvelons::client::gui::style
