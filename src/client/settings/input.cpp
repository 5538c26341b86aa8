/*
 * Maps key codes to and from their settings-file names through the KeyCode name table. It also
 * builds the short text that the settings screen shows for a binding, which strips the "Key"
 * prefix from letter keys and spells out mouse buttons.
 */
#include "client/settings/input.hpp"

#include <fmt/format.h>

namespace skarvelons::client::settings {
namespace {

using KeyNames = utils::fields::EnumDescription<KeyCode>;
// The name table must cover exactly the enum's count, because key_code_from_name turns a table
// index straight into a KeyCode.
static_assert(KeyNames::names.size() == KEY_CODE_COUNT);

struct ButtonText {
    std::string operator()(const mouse_button::Left&) const { return "Left"; }
    std::string operator()(const mouse_button::Right&) const { return "Right"; }
    std::string operator()(const mouse_button::Middle&) const { return "Middle"; }
    std::string operator()(const mouse_button::Back&) const { return "Back"; }
    std::string operator()(const mouse_button::Forward&) const { return "Forward"; }
    std::string operator()(const mouse_button::Other& o) const { return fmt::format("Other({})", o.number); }
};

}  // namespace

std::string_view key_code_name(KeyCode code) { return utils::fields::enum_name(code); }

// This is a linear, exact, case-sensitive search, so "KeyA" gives KeyA but "keya" gives nullopt.
// The index found is the enumerator's value, because the names follow enum order.
std::optional<KeyCode> key_code_from_name(std::string_view name) {
    for (std::size_t i = 0; i < KeyNames::names.size(); ++i) {
        if (KeyNames::names[i] == name) return static_cast<KeyCode>(i);
    }
    return std::nullopt;
}

std::string display_text(const Input& input) {
    if (const auto* key = std::get_if<input::Key>(&input)) {
        std::string_view name = key_code_name(key->code);
        // For example, KeyA gives "Key A", while Escape has no prefix and gives "Key Escape".
        if (name.size() >= 3 && name.starts_with("Key")) name.remove_prefix(3);
        return fmt::format("Key {}", name);
    }
    // Any input that is not a Key is a Mouse. The button is cast to its variant base so that
    // std::visit picks the matching ButtonText overload.
    const auto& button = std::get<input::Mouse>(input).button;
    return "Mouse " + std::visit(ButtonText{}, static_cast<const MouseButton::variant&>(button));
}

}  // namespace skarvelons::client::settings
