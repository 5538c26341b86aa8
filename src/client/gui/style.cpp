#include "client/gui/style.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>

#include "client/gui/current.hpp"
#include "client/gui/fonts.hpp"

namespace skarvelons::client::gui::style {

namespace {

ImVec4 colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
ImU32 packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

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
    s.FrameBorderSize = 0.0f;
    s.WindowBorderSize = 1.0f;
}

float side_margin(float available_width) {
    return available_width < 1120.0f ? 60.0f : (available_width - 1000.0f) * 0.5f;
}

std::pair<float, float> menu_page(std::string_view page_id, const std::function<void()>& contents) {
    std::string id(page_id);
    ImGui::BeginChild(id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    float m = side_margin(ImGui::GetContentRegionAvail().x);
    // The column: widgets stretch to its right edge, text wraps there.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x -= m;
    window->WorkRect.Max.x -= m;
    ImGui::Indent(m);
    ImGui::PushItemWidth(-FLT_MIN);
    contents();
    ImGui::PopItemWidth();
    ImGui::Dummy(ImVec2(0.0f, 60.0f));
    ImGui::Unindent(m);
    std::pair<float, float> scroll{ImGui::GetScrollX(), ImGui::GetScrollY()};
    ImGui::EndChild();
    return scroll;
}

void HeaderBuilder::add() && {
    if (space_before) ImGui::Dummy(ImVec2(0.0f, size));
    {
        FontScope scope(Family::Proportional, size);
        float column = ImGui::GetContentRegionAvail().x;
        ImVec2 text_size = ImGui::CalcTextSize(text.c_str(), nullptr, false, column);
        if (text_size.x < column) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (column - text_size.x) * 0.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, packed(colour));
        ImGui::PushTextWrapPos(0.0f);
        // Selecting text in a label is not something ImGui offers; the
        // heading is shown the same either way.
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    if (space_after) ImGui::Dummy(ImVec2(0.0f, size * 0.5f));
}

void heading(std::string text, const HeadingStyle& level, bool space_before, bool space_after) {
    auto h = HeaderBuilder::of(std::move(text), level);
    h.space_before = space_before;
    h.space_after = space_after;
    std::move(h).add();
}

void vertical_space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

bool text_field(const char* id, std::string& text, float size, TextEditCallback on_edit) {
    FontScope scope(Family::Proportional, size);
    // ImGui puts the old text back when Escape reaches an open field. The
    // field takes this pass's typing without seeing the key, and is closed
    // after it; the key stays pressed for the rest of the pass.
    ImGuiIO& io = ImGui::GetIO();
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    const bool closing = escape >= 0 && ImGui::GetActiveID() == ImGui::GetID(id) && ImGui::IsKeyPressed(escape, false);
    const float held = closing ? io.KeysDownDuration[escape] : 0.0f;
    if (closing) io.KeysDownDuration[escape] = -1.0f;
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool changed = ImGui::InputText(id, &text, on_edit ? ImGuiInputTextFlags_CallbackEdit : 0, on_edit);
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
    return clicked && enabled;
}

namespace {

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
        float y = pos.y + size.y - 1.0f;
        list->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), packed(hyperlink_colour), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        if (auto* o = current().backend) o->open_url(std::string(url));
    }
    return clicked;
}

}  // namespace

bool hyperlink(std::string_view text, std::string_view url, float size) {
    FontScope scope(Family::Proportional, size);
    return link_item(text, url, "hyperlink");
}

void running_text_row(const std::vector<TextPiece>& pieces, float size) {
    FontScope scope(Family::Proportional, size);
    const float left = ImGui::GetCursorPosX();
    const float right = left + ImGui::GetContentRegionAvail().x;
    const float space = ImGui::CalcTextSize(" ").x;
    bool first = true;
    bool blank_before = false;  // the text so far ended with a blank
    int index = 0;
    for (const TextPiece& piece : pieces) {
        if (!piece.text.empty() && piece.text.front() == ' ') blank_before = true;
        std::size_t at = 0;
        bool piece_start = true;
        while (at < piece.text.size()) {
            std::size_t next = piece.text.find(' ', at);
            std::size_t end = next == std::string::npos ? piece.text.size() : next;
            std::string word = piece.text.substr(at, end - at);
            at = next == std::string::npos ? piece.text.size() : next + 1;
            if (word.empty()) continue;
            float w = ImGui::CalcTextSize(word.c_str()).x;
            if (!first) {
                // Words of a piece are apart; pieces touch unless a blank
                // separates them ("see " + link + ".").
                float gap = piece_start && !blank_before ? 0.0f : space;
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
                std::string id = std::to_string(index);
                link_item(word, piece.url, id.c_str());
            }
            first = false;
            piece_start = false;
        }
        blank_before = !piece.text.empty() && piece.text.back() == ' ';
        ++index;
    }
}

}  // namespace skarvelons::client::gui::style
