/*
 * Draws the colour control: a swatch button that toggles a floating editor window, with the colour
 * held in the picker as HSV of linear light. The editor works on a gamma-encoded copy, runs every
 * widget on it in turn (numeric fields, three gradient sliders, the saturation/value square) and
 * writes the picker only when the copy differs at the end. The byte-or-float choice of the numeric
 * fields lives in ImGui's shared colour-edit options, so it holds for every picker at once.
 */
#include "client/menus/settings_screen/colour_picker.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace skarvelons::client::menus::settings_screen::colour_picker {

namespace {

using colour::Bytes;
using colour::Hsva;

ImU32 packed(Bytes b, float alpha) {
    // Alpha rounds to the nearest step and clamps, so 0.5 becomes 128.
    const int a = static_cast<int>(std::clamp(std::floor(alpha * 255.0f + 0.5f), 0.0f, 255.0f));
    return IM_COL32(b[0], b[1], b[2], a);
}

// As drawn in the current region, which may be dimmed.
ImU32 faded(ImU32 c) {
    const float alpha = ImGui::GetStyle().Alpha;
    // Only the alpha byte is scaled by the style alpha; with style alpha 0.5, 255 becomes
    // lround(127.5) = 128, while the colour bytes stay.
    const auto a = static_cast<ImU32>(std::lround(static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xff) * alpha));
    return (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

// The colour of a gamma copy as it shows on screen.
ImU32 shown(const Hsva& gamma) {
    // A gamma copy goes back to linear before the bytes are made, since bytes_from_hsv takes a
    // linear value.
    return faded(packed(colour::bytes_from_hsv(to_linear(gamma)), gamma.a));
}

// A one-dimensional slider over a component of the colour: the colour with
// that component running from 0 to 1 behind it, a marker at the value.
bool component_slider(const char* id, float& x, const std::function<Hsva(float)>& at, const char* hover) {
    const ImVec2 size(slider_width, ImGui::GetFrameHeight());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(id, size);
    bool changed = false;
    if (ImGui::IsItemActive()) {
        // While the slider is held, the pointer's x across the width gives the new value, clamped
        // to 0..1; changed is set only when it differs.
        const float t = std::clamp((ImGui::GetIO().MousePos.x - pos.x) / size.x, 0.0f, 1.0f);
        if (t != x) {
            x = t;
            changed = true;
        }
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    ImDrawList* list = ImGui::GetWindowDrawList();
    constexpr int segments = 36;
    for (int i = 0; i < segments; ++i) {
        const float t0 = static_cast<float>(i) / segments, t1 = static_cast<float>(i + 1) / segments;
        // Each of the 36 strips fades between the colours at its two ends, so the bar approximates
        // the continuous sweep.
        const ImU32 c0 = shown(at(t0)), c1 = shown(at(t1));
        list->AddRectFilledMultiColor(ImVec2(pos.x + t0 * size.x, pos.y), ImVec2(pos.x + t1 * size.x, pos.y + size.y),
                                      c0, c1, c1, c0);
    }
    const float mx = pos.x + std::clamp(x, 0.0f, 1.0f) * size.x;
    list->AddRectFilled(ImVec2(mx - 2.0f, pos.y), ImVec2(mx + 2.0f, pos.y + size.y), faded(IM_COL32(0, 0, 0, 255)));
    list->AddRectFilled(ImVec2(mx - 1.0f, pos.y), ImVec2(mx + 1.0f, pos.y + size.y),
                        faded(IM_COL32(255, 255, 255, 255)));
    return changed;
}

// Saturation across, gamma value upwards, in the current hue.
bool saturation_value_square(Hsva& c) {
    const ImVec2 size(slider_width, slider_width);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##sv", size);
    bool changed = false;
    if (ImGui::IsItemActive()) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        const float s = std::clamp((m.x - pos.x) / size.x, 0.0f, 1.0f);
        // Screen y grows downwards, so the value is flipped: the top edge is 1.
        const float v = std::clamp(1.0f - (m.y - pos.y) / size.y, 0.0f, 1.0f);
        if (s != c.s || v != c.v) {
            c.s = s;
            c.v = v;
            changed = true;
        }
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    constexpr int cells = 16;
    auto at = [&](int i, int j) {
        // Corners are computed opaque in the current hue; a cell blends its four corner colours
        // across it.
        return shown(Hsva{c.h, static_cast<float>(i) / cells, 1.0f - static_cast<float>(j) / cells, 1.0f});
    };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const ImVec2 a(pos.x + size.x * i / cells, pos.y + size.y * j / cells);
            const ImVec2 b(pos.x + size.x * (i + 1) / cells, pos.y + size.y * (j + 1) / cells);
            list->AddRectFilledMultiColor(a, b, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    const ImVec2 marker(pos.x + std::clamp(c.s, 0.0f, 1.0f) * size.x,
                        pos.y + (1.0f - std::clamp(c.v, 0.0f, 1.0f)) * size.y);
    list->AddCircle(marker, 5.0f, faded(IM_COL32(0, 0, 0, 255)), 16, 3.0f);
    list->AddCircle(marker, 5.0f, faded(IM_COL32(255, 255, 255, 255)), 16, 1.5f);
    return changed;
}

// The toggle between byte and linear numeric fields.
void input_type_button_ui() {
    const bool linear = numeric_fields_linear();
    if (ImGui::Button(linear ? "0-1" : "0-255")) set_numeric_fields_linear(!linear);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", linear ? "Linear 0-1" : "sRGB bytes 0-255");
}

}  // namespace

bool numeric_fields_linear() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g && (g->ColorEditOptions & ImGuiColorEditFlags_Float) != 0;
}

void set_numeric_fields_linear(bool linear) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    // The data-type bits are cleared before one is set, so only the chosen type stays set.
    ImGuiColorEditFlags f = g->ColorEditOptions & ~ImGuiColorEditFlags_DataTypeMask_;
    g->ColorEditOptions = f | (linear ? ImGuiColorEditFlags_Float : ImGuiColorEditFlags_Uint8);
}

// Only value is re-encoded; hue, saturation and alpha carry over unchanged.
Hsva to_gamma(const Hsva& c) { return {c.h, c.s, colour::linear_to_gamma(c.v), c.a}; }
Hsva to_linear(const Hsva& c) { return {c.h, c.s, colour::gamma_to_linear(c.v), c.a}; }

std::optional<Hsva> edited(const Edit& edit) {
    // Exact float equality: an untouched copy is equal, so nothing is written back.
    if (edit.after == edit.before) return std::nullopt;
    return to_linear(edit.after);
}

void ColourPicker::load(Bytes bytes) {
    Hsva c = colour::hsv_from_bytes(bytes);
    hue = c.h;
    saturation = c.s;
    value = c.v;
    alpha = 1.0f;
}

Bytes ColourPicker::get() const { return colour::bytes_from_hsv(hsva()); }

bool ColourPicker::editor() {
    ImGui::BeginGroup();
    // before stays as shown this pass; c is the working copy every widget below writes into.
    Edit edit{to_gamma(hsva()), {}};
    Hsva c = edit.before;

    // Numeric row.
    input_type_button_ui();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The three fields share what the toggle button and three spacings leave of the slider width,
    // at least 20 each; a 50-point button with 8-point spacing gives (256 − 50 − 24) / 3 ≈ 60.7.
    const float field = std::max((slider_width - ImGui::GetItemRectSize().x - 3.0f * spacing) / 3.0f, 20.0f);
    static constexpr const char* ids[3] = {"##r", "##g", "##b"};
    if (numeric_fields_linear()) {
        // The fields show linear RGB, so the gamma value is decoded first; after an edit the value
        // is re-encoded and alpha kept.
        colour::Rgb rgb = colour::hsv_to_rgb(c.h, c.s, colour::gamma_to_linear(c.v));
        float* ch[3] = {&rgb.r, &rgb.g, &rgb.b};
        static constexpr const char* formats[3] = {"R %.3f", "G %.3f", "B %.3f"};
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(field);
            any |= ImGui::DragFloat(ids[i], ch[i], 0.003f, 0.0f, 1.0f, formats[i], ImGuiSliderFlags_AlwaysClamp);
        }
        if (any) {
            Hsva n = colour::rgb_to_hsv(rgb);
            c = Hsva{n.h, n.s, colour::linear_to_gamma(n.v), c.a};
        }
    } else {
        Bytes b = colour::bytes_from_hsv(to_linear(c));
        int v[3] = {b[0], b[1], b[2]};
        static constexpr const char* formats[3] = {"R %d", "G %d", "B %d"};
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(field);
            any |= ImGui::DragInt(ids[i], &v[i], 0.5f, 0, 255, formats[i], ImGuiSliderFlags_AlwaysClamp);
        }
        if (any) {
            Bytes nb{};
            // Clamped again before narrowing, so a value outside 0..255 cannot wrap.
            for (int i = 0; i < 3; ++i) nb[i] = static_cast<std::uint8_t>(std::clamp(v[i], 0, 255));
            Hsva n = colour::hsv_from_bytes(nb);
            c = Hsva{n.h, n.s, colour::linear_to_gamma(n.v), c.a};
        }
    }

    // The selected colour.
    {
        const ImVec2 size(slider_width, ImGui::GetFrameHeight());
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        ImGui::Dummy(size);
        ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), shown(c));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Selected colour");
    }

    // The slider gradients are drawn from this snapshot, so a slider dragged this pass does not
    // recolour the others until the next pass; the square below reads c and so sees a new hue at
    // once.
    const Hsva base = c;
    component_slider("##hue", c.h, [&](float t) { return Hsva{t, base.s, base.v, base.a}; }, "Hue");
    component_slider("##saturation", c.s, [&](float t) { return Hsva{base.h, t, base.v, base.a}; }, "Saturation");
    component_slider("##value", c.v, [&](float t) { return Hsva{base.h, base.s, t, base.a}; }, "Value");
    saturation_value_square(c);
    ImGui::EndGroup();

    edit.after = c;
    // Widget return values are ignored; any change shows up here as a difference between the two
    // copies.
    if (auto n = edited(edit)) {
        hue = n->h;
        saturation = n->s;
        value = n->v;
        alpha = n->a;
        return true;
    }
    return false;
}

ShowResult ColourPicker::show(std::uint64_t id_salt) {
    ShowResult result;
    // The swatch shows the stored bytes with the picker's own alpha, dimmed like its region.
    const ImU32 fill = faded(packed(get(), alpha));

    const ImGuiStyle& style = ImGui::GetStyle();
    const float h = ImGui::GetFrameHeight();
    const ImVec2 size(2.0f * h, h);
    // The salt's low 31 bits, then the title, make the button's id, so pickers with the same title
    // stay apart when their salts differ.
    ImGui::PushID(static_cast<int>(id_salt & 0x7fffffff));
    ImGui::PushID(title.data(), title.data() + title.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    result.clicked = ImGui::InvisibleButton("##colour-button", size);
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    ImGui::PopID();
    ImGui::PopID();
    if (ImGui::IsItemVisible()) {
        // The border reads open before this pass's click toggles it, so the toggle shows from the
        // next pass.
        const ImU32 stroke = ImGui::GetColorU32(open || active ? ImGuiCol_ButtonActive
                                                : hovered      ? ImGuiCol_ButtonHovered
                                                               : ImGuiCol_Button);
        const float expand = hovered || active || open ? 1.0f : 0.0f;
        const ImVec2 a(pos.x - expand, pos.y - expand), b(pos.x + size.x + expand, pos.y + size.y + expand);
        const float rounding = std::min(style.FrameRounding, 2.0f);
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(a, b, fill, rounding);
        list->AddRect(a, b, stroke, rounding, 0, 2.0f);
    }
    if (result.clicked) open = !open;

    if (open) {
        std::string name(title);
        // Text after ### is ImGui's window id, so the window is identified by the salt while only
        // the title is shown.
        if (id_salt != 0) name += "###colour-window-" + std::to_string(id_salt);
        bool still_open = true;
        // Point windows cascade from the player colour window's place.
        const float offset = 40.0f + 24.0f * static_cast<float>(id_salt % 16);
        ImGui::SetNextWindowPos(ImVec2(offset, offset), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(name.c_str(), &still_open, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::PushItemWidth(slider_width);
            result.changed = editor();
            ImGui::PopItemWidth();
            if (preview) {
                // After the editor's group, the last item is the whole group, so the square
                // matches its larger side.
                const ImVec2 used = ImGui::GetItemRectSize();
                const float side = std::max(used.x, used.y);
                ImGui::SameLine();
                const ImVec2 p = ImGui::GetCursorScreenPos();
                ImGui::Dummy(ImVec2(side, side));
                result.preview_hovered = ImGui::IsItemHovered();
                ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + side, p.y + side), IM_COL32(0, 0, 0, 255));
                // The caller paints into this area after the GUI; the style alpha lets it match
                // the dimming.
                result.preview = PreviewArea{p.x, p.y, side, side, ImGui::GetStyle().Alpha};
            }
        }
        ImGui::End();
        // The title-bar close button clears open just as the swatch does.
        if (!still_open) open = false;
    }
    return result;
}

}  // namespace skarvelons::client::menus::settings_screen::colour_picker
