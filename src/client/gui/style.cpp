/*
 * The menus' widget kit. `apply` sets a dark palette with reddish hover and press colours, and
 * `menu_page` sets up a centred column inside a scrolling child window. The widgets draw in the
 * proportional font at a given size, pushing it with `FontScope` and passing their text to
 * `note_text` so its glyphs get baked. `text_block` does its own wrapping and centring. For
 * selectable text it keeps a mouse selection in one static `Selection`, shared by all blocks;
 * `selected_text` returns that selection's text and Ctrl+C copies it. `running_text_row` flows
 * words and links together with wrapping.
 */
#include "client/gui/style.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "client/gui/current.hpp"
#include "client/gui/fonts.hpp"

namespace skarvelons::client::gui::style {

namespace {

// Converts 0..255 channels to the 0..1 floats ImGui's style colours use.
ImVec4 colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
ImU32 packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Pushes the font only when one exists and pops only what it pushed, so a missing font leaves the
// current font in use.
struct FontScope {
    explicit FontScope(Family family, float size) {
        ImFont* f = font(family, size);
        pushed = f != nullptr;
        if (pushed) ImGui::PushFont(f);
    }
    ~FontScope() {
        if (pushed) ImGui::PopFont();
    }
    bool pushed;
};

}  // namespace

void apply(ImGuiStyle& s) {
    // Starts from ImGui's dark colours and overrides most entries below.
    ImGui::StyleColorsDark(&s);
    ImVec4* c = s.Colors;
    // Labels and other non-interactive text.
    c[ImGuiCol_Text] = colour(175, 175, 175);
    c[ImGuiCol_TextDisabled] = colour(100, 100, 100);
    c[ImGuiCol_WindowBg] = colour(23, 23, 23);
    c[ImGuiCol_ChildBg] = colour(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = colour(23, 23, 23);
    c[ImGuiCol_Border] = colour(63, 63, 63);
    c[ImGuiCol_BorderShadow] = colour(0, 0, 0, 0);
    // Inactive, hovered and pressed widgets.
    c[ImGuiCol_FrameBg] = colour(63, 63, 63);
    c[ImGuiCol_FrameBgHovered] = colour(95, 47, 47);
    c[ImGuiCol_FrameBgActive] = colour(127, 47, 47);
    c[ImGuiCol_Button] = colour(63, 63, 63);
    c[ImGuiCol_ButtonHovered] = colour(95, 47, 47);
    c[ImGuiCol_ButtonActive] = colour(127, 47, 47);
    c[ImGuiCol_Header] = colour(63, 63, 63);
    c[ImGuiCol_HeaderHovered] = colour(95, 47, 47);
    c[ImGuiCol_HeaderActive] = colour(127, 47, 47);
    c[ImGuiCol_CheckMark] = colour(223, 223, 223);
    c[ImGuiCol_SliderGrab] = colour(175, 79, 79);
    c[ImGuiCol_SliderGrabActive] = colour(207, 79, 79);
    c[ImGuiCol_ScrollbarBg] = colour(23, 23, 23);
    c[ImGuiCol_ScrollbarGrab] = colour(63, 63, 63);
    c[ImGuiCol_ScrollbarGrabHovered] = colour(95, 47, 47);
    c[ImGuiCol_ScrollbarGrabActive] = colour(127, 47, 47);
    // Open widgets (window title bars, open combo boxes).
    c[ImGuiCol_TitleBg] = colour(23, 23, 23);
    c[ImGuiCol_TitleBgActive] = colour(23, 23, 23);
    c[ImGuiCol_TitleBgCollapsed] = colour(23, 23, 23);
    c[ImGuiCol_Separator] = colour(79, 79, 79);
    c[ImGuiCol_SeparatorHovered] = colour(175, 79, 79);
    c[ImGuiCol_SeparatorActive] = colour(207, 79, 79);
    c[ImGuiCol_ResizeGrip] = colour(63, 63, 63);
    c[ImGuiCol_ResizeGripHovered] = colour(175, 79, 79);
    c[ImGuiCol_ResizeGripActive] = colour(207, 79, 79);
    c[ImGuiCol_TextSelectedBg] = colour(111, 51, 51);
    c[ImGuiCol_NavHighlight] = colour(255, 207, 207);
    // Widget frames have no border, while windows keep a one-pixel border.
    s.FrameBorderSize = 0.0f;
    s.WindowBorderSize = 1.0f;
}

float side_margin(float available_width) {
    // Below 1120 points the margin is 60; above, the column stays 1000 wide: 1400 gives 200 per
    // side, and at 1120 both formulas give 60.
    return available_width < 1120.0f ? 60.0f : (available_width - 1000.0f) * 0.5f;
}

std::pair<float, float> menu_page(std::string_view page_id, const std::function<void()>& contents) {
    std::string id(page_id);
    // The child window fills the panel and has its own scroll, which is read back below.
    ImGui::BeginChild(id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    float m = side_margin(ImGui::GetContentRegionAvail().x);
    // The column: widgets stretch to its right edge, text wraps there.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Narrowing both rectangles by `m`, together with indenting by `m`, leaves a column of the
    // available width minus two margins.
    window->ContentRegionRect.Max.x -= m;
    window->WorkRect.Max.x -= m;
    ImGui::Indent(m);
    // A width of `-FLT_MIN` makes items stretch to the column's right edge.
    ImGui::PushItemWidth(-FLT_MIN);
    contents();
    ImGui::PopItemWidth();
    ImGui::Dummy(ImVec2(0.0f, 60.0f));
    ImGui::Unindent(m);
    // Read before `EndChild`, while the child is still the current window, so these are the
    // child's scroll offsets.
    std::pair<float, float> scroll{ImGui::GetScrollX(), ImGui::GetScrollY()};
    ImGui::EndChild();
    return scroll;
}

void HeaderBuilder::add() && {
    // The space before a heading is one size tall and the space after is half a size.
    if (space_before) ImGui::Dummy(ImVec2(0.0f, size));
    text_block(text, size, colour, selectable);
    if (space_after) ImGui::Dummy(ImVec2(0.0f, size * 0.5f));
}

void heading(std::string text, const HeadingStyle& level, bool space_before, bool space_after) {
    auto h = HeaderBuilder::of(std::move(text), level);
    h.space_before = space_before;
    h.space_after = space_after;
    std::move(h).add();
}

void vertical_space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

namespace {

// One row of a text block: a byte range of the text and its width.
struct BlockLine {
    std::size_t begin = 0, end = 0;
    float width = 0.0f;
};

const char* next_char(const char* p, const char* end) {
    ++p;
    while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
    return p;
}

// Rows of `text` wrapped at `width` as ImGui wraps its labels: at blanks,
// a word wider than the row on a row of its own (cut where it must be), and
// at every line feed; the blanks at a break belong to no row.
std::vector<BlockLine> wrap_block(ImFont* font, float size, std::string_view text, float width) {
    std::vector<BlockLine> lines;
    const float scale = size / font->FontSize;
    const char* base = text.data();
    const char* end = base + text.size();
    const char* s = base;
    for (;;) {
        const char* feed = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
        if (!feed) feed = end;
        const char* p = s;
        // The do-while gives even an empty paragraph one empty row, so blank lines keep their
        // height.
        do {
            // A row starting at the feed is empty: wrapping is searched only while text remains
            // before the feed.
            const char* wrap = p < feed ? font->CalcWordWrapPositionA(scale, p, feed, width) : feed;
            // When not even one character fits, the row takes exactly one whole UTF-8 character so
            // wrapping always moves forward.
            if (wrap == p && p < feed) wrap = next_char(p, feed);
            const char* last = wrap;
            while (last > p && last[-1] == ' ') --last;
            lines.push_back(BlockLine{static_cast<std::size_t>(p - base), static_cast<std::size_t>(last - base),
                                      font->CalcTextSizeA(size, FLT_MAX, 0.0f, p, last).x});
            p = wrap;
            while (p < feed && *p == ' ') ++p;
        } while (p < feed);
        if (feed == end) break;
        s = feed + 1;
    }
    return lines;
}

// The selection of the one selectable text that has one.
struct Selection {
    // An id of 0 means no block holds the selection.
    ImGuiID id = 0;
    std::size_t anchor = 0, cursor = 0;  // byte offsets
    bool dragging = false;
    std::string text;
};
// A function-local static: one selection exists across all blocks and passes.
Selection& selection() {
    static Selection s;
    return s;
}

}  // namespace

std::string selected_text() { return selection().text; }

void text_block(std::string_view text, float size, Rgba colour, bool selectable) {
    // The text is noted before the font push and the skip check, so glyphs are recorded even for a
    // block that is not drawn.
    note_text(Family::Proportional, size, text);
    FontScope scope(Family::Proportional, size);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImFont* f = ImGui::GetFont();
    const float line_height = ImGui::GetFontSize();
    // Kept at least 1 point so the wrap width stays positive in a collapsed column.
    const float column = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::vector<BlockLine> lines = wrap_block(f, line_height, text, column);
    float widest = 0.0f;
    for (const BlockLine& l : lines) widest = std::max(widest, l.width);
    // The centre is taken from the column's left edge, before the cursor is shifted to the block's
    // own left edge.
    const float centre = ImGui::GetCursorScreenPos().x + column * 0.5f;
    // The item is the block's own rectangle, centred like its rows.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(column - widest, 0.0f) * 0.5f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 block(widest, line_height * static_cast<float>(lines.size()));
    const ImRect bb(origin, ImVec2(origin.x + block.x, origin.y + block.y));
    // The ID comes from the text bytes, so it stays the same across passes while the text does;
    // non-selectable blocks use 0.
    const ImGuiID id = selectable ? window->GetID(text.data(), text.data() + text.size()) : 0;
    ImGui::ItemSize(block);
    // `ItemAdd` is false when the block is clipped; it then takes space but draws nothing and
    // handles no mouse input.
    if (!ImGui::ItemAdd(bb, id)) return;

    // Each row is centred on its own width but never starts left of the block.
    auto row_x = [&](const BlockLine& l) { return std::max(centre - l.width * 0.5f, bb.Min.x); };
    auto part_width = [&](std::size_t from, std::size_t to) {
        return f->CalcTextSizeA(line_height, FLT_MAX, 0.0f, text.data() + from, text.data() + to).x;
    };
    std::size_t sel_from = 0, sel_to = 0;
    if (selectable) {
        // The byte offset nearest to a point: the character boundary
        // closest to it on its row.
        auto hit = [&](ImVec2 p) -> std::size_t {
            // With rows 15 points tall and the block top at 100, a pointer at y 131 falls on row
            // 2. Points above the block map to the start of the text, and points below it map to
            // the end.
            const float row = std::floor((p.y - origin.y) / line_height);
            if (row < 0.0f) return lines.front().begin;
            if (row >= static_cast<float>(lines.size())) return lines.back().end;
            const BlockLine& l = lines[static_cast<std::size_t>(row)];
            float x = row_x(l);
            const char* at = text.data() + l.begin;
            const char* last = text.data() + l.end;
            while (at < last) {
                const char* next = next_char(at, last);
                const float w = f->CalcTextSizeA(line_height, FLT_MAX, 0.0f, at, next).x;
                // A boundary is chosen once the pointer is left of a character's midpoint, which
                // picks the nearest boundary.
                if (p.x < x + w * 0.5f) break;
                x += w;
                at = next;
            }
            return static_cast<std::size_t>(at - text.data());
        };
        Selection& sel = selection();
        const ImGuiIO& io = ImGui::GetIO();
        const bool hovered = ImGui::ItemHoverable(bb, id);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        // A press on this block starts a new empty selection and captures the mouse for the drag.
        // A press elsewhere drops this block's selection.
        if (hovered && io.MouseClicked[0]) {
            const std::size_t at = hit(io.MousePos);
            sel = Selection{id, at, at, true, {}};
            ImGui::SetActiveID(id, window);
        } else if (io.MouseClicked[0] && sel.id == id) {
            sel = Selection{};
        }
        if (sel.id == id) {
            if (sel.dragging) {
                if (io.MouseDown[0]) {
                    sel.cursor = hit(io.MousePos);
                } else {
                    sel.dragging = false;
                    // Releasing the button ends the drag and frees the mouse, but keeps the
                    // selected range.
                    if (ImGui::GetActiveID() == id) ImGui::ClearActiveID();
                }
            }
            // Clamped to the text length, because the text may have become shorter since the
            // selection was made.
            sel_from = std::min({sel.anchor, sel.cursor, text.size()});
            sel_to = std::min(std::max(sel.anchor, sel.cursor), text.size());
            // Refreshed every pass, so `selected_text` follows the text currently shown.
            sel.text.assign(text.substr(sel_from, sel_to - sel_from));
            // Ctrl+C copies only on the first press, not on key repeat.
            if (!sel.text.empty() && io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false))
                ImGui::SetClipboardText(sel.text.c_str());
        }
    }

    ImDrawList* list = window->DrawList;
    // `GetColorU32` also applies the style's global alpha, for example a disabled scope.
    const ImU32 ink =
        ImGui::GetColorU32(ImVec4(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const BlockLine& l = lines[i];
        const float x = row_x(l), y = origin.y + line_height * static_cast<float>(i);
        // The highlight on each row covers the overlap of the selection with that row's byte
        // range.
        const std::size_t a = std::max(sel_from, l.begin), b = std::min(sel_to, l.end);
        if (a < b) {
            const float x0 = x + part_width(l.begin, a), x1 = x + part_width(l.begin, b);
            list->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + line_height),
                                ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
        }
        list->AddText(f, line_height, ImVec2(x, y), ink, text.data() + l.begin, text.data() + l.end);
    }
}

void label(std::string_view text, float size, const Rgba* colour) {
    const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5, which truncates to 128.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // Labels are never selectable and default to the style's text colour.
    text_block(text, size, colour ? *colour : Rgba{byte(c.x), byte(c.y), byte(c.z), byte(c.w)}, false);
}

bool checkbox(const char* label, bool& value) {
    // The width covers the box, its spacing and the visible part of the label, so the checkbox is
    // centred only when it fits the column.
    const float width =
        ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
    const float column = ImGui::GetContentRegionAvail().x;
    if (column > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (column - width) * 0.5f);
    return ImGui::Checkbox(label, &value);
}

void next_item_beside_label(std::string_view label) {
    const std::string text(label);
    // The next item gets the space left after the label text and ImGui's inner spacing.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(text.c_str(), nullptr, true).x -
                            ImGui::GetStyle().ItemInnerSpacing.x);
}

bool text_field(const char* id, std::string& text, float size, TextEditCallback on_edit) {
    FontScope scope(Family::Proportional, size);
    // ImGui puts the old text back when Escape reaches an open field. The
    // field takes this pass's typing without seeing the key, and is closed
    // after it; the key stays pressed for the rest of the pass.
    ImGuiIO& io = ImGui::GetIO();
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    // Closing is caught only when this field is the active item and Escape was newly pressed in
    // this pass.
    const bool closing = escape >= 0 && ImGui::GetActiveID() == ImGui::GetID(id) && ImGui::IsKeyPressed(escape, false);
    const float held = closing ? io.KeysDownDuration[escape] : 0.0f;
    // A negative duration makes ImGui treat Escape as not held while `InputText` runs; the real
    // duration is restored afterwards.
    if (closing) io.KeysDownDuration[escape] = -1.0f;
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool changed = ImGui::InputText(id, &text, on_edit ? ImGuiInputTextFlags_CallbackEdit : 0, on_edit);
    // Noted after the edit, so characters typed in this pass get baked.
    note_text(Family::Proportional, size, text);
    if (closing) {
        io.KeysDownDuration[escape] = held;
        ImGui::ClearActiveID();
    }
    return changed;
}

bool button(std::string_view text, bool enabled, float size) {
    FontScope scope(Family::Proportional, size);
    std::string label(text);
    ImGui::PushStyleColor(ImGuiCol_Text, packed(button_text));
    // A disabled button is drawn at half alpha and takes no input, and the pushes and pops are
    // paired.
    if (!enabled) {
        ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    }
    bool clicked = ImGui::Button(label.c_str(), ImVec2(-FLT_MIN, 0.0f));
    if (!enabled) {
        ImGui::PopStyleVar();
        ImGui::PopItemFlag();
    }
    ImGui::PopStyleColor();
    // `enabled` is checked again, so a disabled button never reports a click.
    return clicked && enabled;
}

namespace {

// An invisible button, at least 1×1, takes the clicks and hover, and the text is drawn over it.
// The two IDs, suffix and label, keep repeated words apart.
bool link_item(std::string_view text, std::string_view url, const char* id_suffix) {
    std::string label(text);
    ImVec2 size = ImGui::CalcTextSize(label.c_str());
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(id_suffix);
    ImGui::PushID(label.c_str());
    bool clicked = ImGui::InvisibleButton("##link", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::PopID();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddText(pos, packed(hyperlink_colour), label.c_str(), label.c_str() + label.size());
    if (hovered) {
        // The underline sits one pixel above the bottom of the text and appears only on hover.
        float y = pos.y + size.y - 1.0f;
        list->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), packed(hyperlink_colour), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        // Nothing is opened when no backend is set for the current GUI.
        if (auto* o = current().backend) o->open_url(std::string(url));
    }
    return clicked;
}

}  // namespace

bool hyperlink(std::string_view text, std::string_view url, float size) {
    FontScope scope(Family::Proportional, size);
    note_text(Family::Proportional, size, text);
    return link_item(text, url, "hyperlink");
}

// Flows the pieces word by word on shared rows, breaking to the left edge when the next word would
// pass the column's right edge.
void running_text_row(const std::vector<TextPiece>& pieces, float size) {
    FontScope scope(Family::Proportional, size);
    for (const TextPiece& piece : pieces) note_text(Family::Proportional, size, piece.text);
    const float left = ImGui::GetCursorPosX();
    const float right = left + ImGui::GetContentRegionAvail().x;
    const float space = ImGui::CalcTextSize(" ").x;
    bool first = true;
    bool blank_before = false;  // the text so far ended with a blank
    int index = 0;
    for (const TextPiece& piece : pieces) {
        // A piece starting with a blank gets a gap before its first word.
        if (!piece.text.empty() && piece.text.front() == ' ') blank_before = true;
        std::size_t at = 0;
        bool piece_start = true;
        while (at < piece.text.size()) {
            std::size_t next = piece.text.find(' ', at);
            std::size_t end = next == std::string::npos ? piece.text.size() : next;
            std::string word = piece.text.substr(at, end - at);
            at = next == std::string::npos ? piece.text.size() : next + 1;
            // Runs of blanks produce empty words, which are skipped.
            if (word.empty()) continue;
            float w = ImGui::CalcTextSize(word.c_str()).x;
            if (!first) {
                // Words of a piece are apart; pieces touch unless a blank
                // separates them ("see " + link + ".").
                float gap = piece_start && !blank_before ? 0.0f : space;
                // The next word goes on the same row with no spacing; the gap is added only if the
                // word then still fits.
                ImGui::SameLine(0.0f, 0.0f);
                if (ImGui::GetCursorPosX() + gap + w > right) {
                    ImGui::NewLine();
                    ImGui::SetCursorPosX(left);
                } else {
                    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + gap);
                }
            }
            if (piece.url.empty()) {
                ImGui::TextUnformatted(word.c_str(), word.c_str() + word.size());
            } else {
                // The piece index keeps two link pieces with the same word from sharing an ID.
                std::string id = std::to_string(index);
                link_item(word, piece.url, id.c_str());
            }
            first = false;
            piece_start = false;
        }
        // Records whether this piece ended in a blank, so the next piece's first word gets a gap.
        blank_before = !piece.text.empty() && piece.text.back() == ' ';
        ++index;
    }
}

}  // namespace skarvelons::client::gui::style
