// Physical keys of the window layer under their settings names.

#include <gtest/gtest.h>

#include <map>

#include "client/platform/keys.hpp"

namespace skarvelons::client::platform {
namespace {

using client::settings::KeyCode;
using client::settings::key_code_name;

// Scancodes 49 and 50 both map to Backslash, the one name that two scancodes share.
TEST(Keys, ScancodesTakeTheSettingsNamesOfTheirPlaces) {
    // SDL's USB-HID based numbers.
    const std::vector<std::pair<std::uint32_t, std::string_view>> cases = {
        {4, "KeyA"},          {29, "KeyZ"},        {30, "Digit1"},      {38, "Digit9"},
        {39, "Digit0"},       {40, "Enter"},       {41, "Escape"},      {44, "Space"},
        {49, "Backslash"},    {50, "Backslash"},   {53, "Backquote"},   {58, "F1"},
        {68, "F11"},          {69, "F12"},         {79, "ArrowRight"},  {82, "ArrowUp"},
        {89, "Numpad1"},      {98, "Numpad0"},     {100, "IntlBackslash"}, {104, "F13"},
        {115, "F24"},         {224, "ControlLeft"}, {225, "ShiftLeft"},  {230, "AltRight"},
        {231, "SuperRight"},
    };
    for (auto [scancode, name] : cases) {
        auto code = key_code_from_scancode(scancode);
        ASSERT_TRUE(code) << scancode;
        EXPECT_EQ(key_code_name(*code), name) << scancode;
    }
    // Scancode 0 and scancode 511 have no key.
    EXPECT_FALSE(key_code_from_scancode(0));
    EXPECT_FALSE(key_code_from_scancode(511));
}

TEST(Keys, NoTwoPlacesShareANameButTheKeyBesideEnter) {
    std::map<KeyCode, std::uint32_t> seen;
    int mapped = 0;
    // Every scancode below 512 is tried, and the first scancode seen for each key code is kept. A
    // later scancode for the same code passes only if that code is named Backslash.
    for (std::uint32_t s = 0; s < 512; ++s) {
        auto code = key_code_from_scancode(s);
        if (!code) continue;
        ++mapped;
        auto [it, fresh] = seen.emplace(*code, s);
        if (!fresh) {
            EXPECT_EQ(key_code_name(*code), "Backslash") << s << " and " << it->second;
        }
    }
    // More than 120 scancodes must map to a key.
    EXPECT_GT(mapped, 120);
}

}  // namespace
}  // namespace skarvelons::client::platform
