/*
 * Keeps multi-colour text as one string plus byte-range sections, each with its own colour and
 * leading space. `layout` splits the string into lines at line feeds and, when a wrap width is
 * set, at ImGui's word-wrap positions. `line_width`, `measure` and `draw` walk the sections
 * clipped to each line. `show` measures with the family's font (or the window's font), reserves
 * the space with a `Dummy` item, and draws into the window's draw list, centring when asked.
 */
#include "client/gui/layout_job_helper.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace skarvelons::client::gui::layout_job_helper {

style::Rgba section_colour(style::Rgba colour, float opacity) {
    // For alpha 200: opacity 0.5 gives 100, opacity 2 gives 400, clamped to 255, and a negative
    // opacity gives 0.
    float a = std::round(static_cast<float>(colour.a) * opacity);
    colour.a = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
    return colour;
}

LayoutJobHelper& LayoutJobHelper::add_ref(std::string_view piece, style::Rgba colour) {
    Section s;
    s.begin = text.size();
    text.append(piece);
    s.end = text.size();
    // `opacity` and `leading_space` are read when a piece is added, so changing them later affects
    // only the sections added afterwards.
    s.colour = section_colour(colour, opacity);
    s.leading_space = leading_space;
    sections.push_back(s);
    return *this;
}

LayoutJobHelper LayoutJobHelper::add(std::string_view piece, style::Rgba colour) && {
    add_ref(piece, colour);
    // The rvalue form lets a temporary helper be built in one chained expression.
    return std::move(*this);
}

std::vector<Line> LayoutJobHelper::layout(ImFont* font) const {
    std::vector<Line> lines;
    if (!font) return lines;
    // ImGui's wrap search takes a scale relative to the baked size: drawing at 24 points with a
    // font baked at 12 gives 2.
    const float scale = size / font->FontSize;
    const float line_height = size;
    const char* base = text.c_str();
    const char* end = base + text.size();
    const char* s = base;
    float y = 0.0f;
    while (true) {
        const char* line_end = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
        if (!line_end) line_end = end;
        const char* wrap = line_end;
        if (wrap_width) {
            wrap = font->CalcWordWrapPositionA(scale, s, line_end, *wrap_width);
            // A word longer than the width still takes a line of its own.
            if (wrap == s && s < line_end) ++wrap;
        }
        // A line is the byte range from `s` up to the wrap point; its top is the running `y`, one
        // `size` per line.
        lines.push_back(Line{static_cast<std::size_t>(s - base), static_cast<std::size_t>(wrap - base), y});
        y += line_height;
        // After a wrap inside a paragraph, the blanks are skipped. If that reaches the end of the
        // text, layout stops; if it reaches a line feed, the feed is stepped over.
        if (wrap < line_end) {
            s = wrap;
            while (s < line_end && *s == ' ') ++s;  // the blank at a break is dropped
            if (s == line_end && line_end == end) break;
            if (s == line_end) s = line_end + 1;
            continue;
        }
        // A text ending in a line feed yields a final empty line: "a\n" lays out as "a" and "". An
        // empty text yields one empty line.
        if (line_end == end) break;
        s = line_end + 1;
    }
    return lines;
}

float LayoutJobHelper::line_width(const Line& line, ImFont* font) const {
    float w = 0.0f;
    for (const Section& s : sections) {
        std::size_t b = std::max(s.begin, line.begin), e = std::min(s.end, line.end);
        if (b >= e) continue;
        // A section's leading space counts only on the line where that section begins, not on the
        // lines it continues onto.
        if (b == s.begin) w += s.leading_space;
        w += font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str() + b, text.c_str() + e).x;
    }
    return w;
}

std::pair<float, float> LayoutJobHelper::measure(ImFont* font) const {
    auto lines = layout(font);
    float w = 0.0f;
    for (const Line& l : lines) w = std::max(w, line_width(l, font));
    // The height counts every line, empty ones included, at `size` each.
    return {w, static_cast<float>(lines.size()) * size};
}

void LayoutJobHelper::draw(ImDrawList& list, float x, float y, ImFont* font, std::optional<float> centre_in) const {
    // The text is noted before the null check, so its characters are recorded even when nothing
    // can be drawn yet.
    note_text(family, size, text);
    if (!font) return;
    for (const Line& line : layout(font)) {
        float cx = x;
        // The offset is clamped at zero, so a line wider than `centre_in` starts at `x`.
        if (centre_in) cx += std::max(*centre_in - line_width(line, font), 0.0f) * 0.5f;
        for (const Section& s : sections) {
            std::size_t b = std::max(s.begin, line.begin), e = std::min(s.end, line.end);
            if (b >= e) continue;
            if (b == s.begin) cx += s.leading_space;
            const char* from = text.c_str() + b;
            const char* to = text.c_str() + e;
            // A fully transparent section is not drawn but still advances the pen, so the text
            // after it keeps its place.
            if (s.colour.a != 0)
                list.AddText(font, size, ImVec2(cx, y + line.y), IM_COL32(s.colour.r, s.colour.g, s.colour.b, s.colour.a),
                             from, to);
            cx += font->CalcTextSizeA(size, FLT_MAX, 0.0f, from, to).x;
        }
    }
}

void LayoutJobHelper::show() const {
    ImFont* f = font(family, size);
    if (!f) f = ImGui::GetFont();
    auto [w, h] = measure(f);
    const float column = ImGui::GetContentRegionAvail().x;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // Centring applies only when the column is wider than the text; the reserved item then spans
    // the whole column.
    if (centred && column > w) {
        ImGui::Dummy(ImVec2(column, h));
        draw(*ImGui::GetWindowDrawList(), pos.x, pos.y, f, column);
    } else {
        ImGui::Dummy(ImVec2(w, h));
        draw(*ImGui::GetWindowDrawList(), pos.x, pos.y, f);
    }
}

}  // namespace skarvelons::client::gui::layout_job_helper
