/*
 * Validates what the user typed into a port field, showing the field through the shared
 * `text_field` under an ID scoped to this object. The value is parsed after the edit, so the red
 * tint reflects the text of the previous frame.
 */
#include "client/gui/port_edit.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"

namespace skarvelons::client::gui::port_edit {

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // `value` cannot overflow, because it is checked after each digit: "65536" gives 65536 at
        // its last digit and is rejected.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

void PortEdit::add() {
    const bool invalid = !value.has_value();
    if (invalid) ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0x5f, 0x00, 0x00, 0xff));
    // The object's address makes the ID unique, so several port fields can share the "##port"
    // label.
    ImGui::PushID(this);
    style::text_field("##port", text);
    ImGui::PopID();
    if (invalid) ImGui::PopStyleColor();
    value = parse_port(text);
}

}  // namespace skarvelons::client::gui::port_edit
