#pragma once
// A text field for a UDP port: what the user typed and its value when it is
// one; the field turns dark red while it is not.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skarvelons::client::gui::port_edit {

// A decimal port: an optional single '+', then one or more ASCII digits, at
// most 65535. Anything else (empty, signs alone, '-', blanks, other
// characters, overflow) is none.
std::optional<std::uint16_t> parse_port(std::string_view text);

struct PortEdit {
    std::string text;
    std::optional<std::uint16_t> value;

    static PortEdit from_value(std::uint16_t port) { return PortEdit{std::to_string(port), port}; }
    // Shows the field (proportional font, 15 points) and updates `value`.
    void add();
};

}  // namespace skarvelons::client::gui::port_edit
