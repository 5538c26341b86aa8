/*
 * Defines what a binding can hold: a physical key code from a fixed enum, or a mouse button that
 * is one of five named buttons or an Other with a platform number. Input and MouseButton are
 * std::variant subclasses. They forward comparison to their variant base, so the order of the
 * alternatives decides both sorting and equality. Key names come from the EnumDescription table at
 * the end of the file, whose order must match the enum. The variant_name, tuple_record and fields
 * members, together with the description specialisations, give the utils::fields reader and writer
 * the text form.
 */
#pragma once
// One physical key or mouse button, as the bindings hold it. Keys are named
// by their place on the keyboard (the physical key), not by the character
// they type; the window layer maps its own key codes onto these names.
// Inputs are ordered: every key before every mouse button, keys by their
// number, buttons Left, Right, Middle, Back, Forward, then Other by number.
//
// Text form in the settings file: Key(KeyA), MouseButton(Left),
// MouseButton(Other(8)).

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "utils/fields.hpp"

namespace skarvelons::client::settings {

// Enumerators are numbered 0 to 193 in the order listed. That number is both the index into the
// name table and the key order used when Inputs are compared.
enum class KeyCode : std::uint8_t {
    Backquote, Backslash, BracketLeft, BracketRight, Comma, Digit0, Digit1, Digit2, Digit3, Digit4,
    Digit5, Digit6, Digit7, Digit8, Digit9, Equal, IntlBackslash, IntlRo, IntlYen, KeyA, KeyB,
    KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM, KeyN, KeyO, KeyP, KeyQ, KeyR,
    KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ, Minus, Period, Quote, Semicolon, Slash,
    AltLeft, AltRight, Backspace, CapsLock, ContextMenu, ControlLeft, ControlRight, Enter,
    SuperLeft, SuperRight, ShiftLeft, ShiftRight, Space, Tab, Convert, KanaMode, Lang1, Lang2,
    Lang3, Lang4, Lang5, NonConvert, Delete, End, Help, Home, Insert, PageDown, PageUp, ArrowDown,
    ArrowLeft, ArrowRight, ArrowUp, NumLock, Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5,
    Numpad6, Numpad7, Numpad8, Numpad9, NumpadAdd, NumpadBackspace, NumpadClear, NumpadClearEntry,
    NumpadComma, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadHash,
    NumpadMemoryAdd, NumpadMemoryClear, NumpadMemoryRecall, NumpadMemoryStore,
    NumpadMemorySubtract, NumpadMultiply, NumpadParenLeft, NumpadParenRight, NumpadStar,
    NumpadSubtract, Escape, Fn, FnLock, PrintScreen, ScrollLock, Pause, BrowserBack,
    BrowserFavorites, BrowserForward, BrowserHome, BrowserRefresh, BrowserSearch, BrowserStop,
    Eject, LaunchApp1, LaunchApp2, LaunchMail, MediaPlayPause, MediaSelect, MediaStop,
    MediaTrackNext, MediaTrackPrevious, Power, Sleep, AudioVolumeDown, AudioVolumeMute,
    AudioVolumeUp, WakeUp, Meta, Hyper, Turbo, Abort, Resume, Suspend, Again, Copy, Cut, Find,
    Open, Paste, Props, Select, Undo, Hiragana, Katakana, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
    F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29,
    F30, F31, F32, F33, F34, F35,
};

// This must equal both the enumerator count and the size of the name table. input.cpp checks it
// against the table.
inline constexpr std::size_t KEY_CODE_COUNT = 194;

// "KeyA"; the name of every key code, by number.
std::string_view key_code_name(KeyCode code);
// Gives the enumerator whose name matches exactly, or nullopt for any other text.
std::optional<KeyCode> key_code_from_name(std::string_view name);

namespace mouse_button {

// Declares a button with no data. Its variant_name is the text written inside MouseButton(...),
// and its defaulted <=> makes any two values of it equal.
#define SKARVELONS_UNIT_BUTTON(Name)                                                   \
    struct Name {                                                                      \
        static constexpr std::string_view variant_name = #Name;                        \
        static constexpr auto fields = std::tuple{};                                   \
        friend constexpr auto operator<=>(const Name&, const Name&) = default;         \
    }

// Declaration order is the alternative order of MouseButton below, which is what ranks Left before
// Right, Middle, Back and Forward.
SKARVELONS_UNIT_BUTTON(Left);
SKARVELONS_UNIT_BUTTON(Right);
SKARVELONS_UNIT_BUTTON(Middle);
SKARVELONS_UNIT_BUTTON(Back);
SKARVELONS_UNIT_BUTTON(Forward);

#undef SKARVELONS_UNIT_BUTTON

// Any further button, by the platform's number.
struct Other {
    // The platform's button number, from 0 to 65535.
    std::uint16_t number = 0;

    static constexpr std::string_view variant_name = "Other";
    // A tuple record with the single field "0" is written by position, as in Other(8).
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Other::number)};
    friend constexpr auto operator<=>(const Other&, const Other&) = default;
};

}  // namespace mouse_button

struct MouseButton : std::variant<mouse_button::Left, mouse_button::Right, mouse_button::Middle,
                                  mouse_button::Back, mouse_button::Forward, mouse_button::Other> {
    using variant::variant;
    // Like std::variant, this default-constructs the first alternative, Left.
    MouseButton() = default;

    // Comparison falls to std::variant, which compares the alternative index first and then the
    // held values. So Right is less than Other{0} (index 1 against 5), and Other{3} is less than
    // Other{8}. Every alternative has strong ordering, so the result is strong.
    friend constexpr std::strong_ordering operator<=>(const MouseButton& a, const MouseButton& b) {
        return static_cast<const variant&>(a) <=> static_cast<const variant&>(b);
    }
    friend constexpr bool operator==(const MouseButton& a, const MouseButton& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

namespace input {

struct Key {
    // The zero value is Backquote, the first enumerator.
    KeyCode code{};

    static constexpr std::string_view variant_name = "Key";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Key::code)};
    friend constexpr auto operator<=>(const Key&, const Key&) = default;
};

struct Mouse {
    settings::MouseButton button;

    // The text tag is "MouseButton" rather than the struct's name, which gives the form
    // MouseButton(Left).
    static constexpr std::string_view variant_name = "MouseButton";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Mouse::button)};
    friend constexpr auto operator<=>(const Mouse&, const Mouse&) = default;
};

}  // namespace input

struct Input : std::variant<input::Key, input::Mouse> {
    using variant::variant;
    // This default-constructs Key{Backquote}, the first alternative with a zero code.
    Input() = default;

    static constexpr Input key(KeyCode code) { return input::Key{code}; }
    static constexpr Input mouse(MouseButton button) { return input::Mouse{button}; }

    // Key is alternative 0 and Mouse is alternative 1, so every key sorts before every mouse
    // button. Keys then compare by code number and mouse buttons by MouseButton's order.
    friend constexpr std::strong_ordering operator<=>(const Input& a, const Input& b) {
        return static_cast<const variant&>(a) <=> static_cast<const variant&>(b);
    }
    friend constexpr bool operator==(const Input& a, const Input& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// What the settings screen shows: "Key A", "Key Escape", "Key F1",
// "Mouse Middle", "Mouse Other(8)".
std::string display_text(const Input& input);

}  // namespace skarvelons::client::settings

// key_code_name and key_code_from_name read this table, so each name's position must equal its
// enumerator's value.
template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::client::settings::KeyCode> {
    static constexpr std::string_view type_name = "KeyCode";
    // The size of 194 must stay equal to KEY_CODE_COUNT, or the static_assert in input.cpp stops
    // the build.
    static constexpr std::array<std::string_view, 194> names{
        "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Digit0", "Digit1",
        "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Equal",
        "IntlBackslash", "IntlRo", "IntlYen", "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF",
        "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ",
        "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ", "Minus", "Period",
        "Quote", "Semicolon", "Slash", "AltLeft", "AltRight", "Backspace", "CapsLock",
        "ContextMenu", "ControlLeft", "ControlRight", "Enter", "SuperLeft", "SuperRight",
        "ShiftLeft", "ShiftRight", "Space", "Tab", "Convert", "KanaMode", "Lang1", "Lang2",
        "Lang3", "Lang4", "Lang5", "NonConvert", "Delete", "End", "Help", "Home", "Insert",
        "PageDown", "PageUp", "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "NumLock",
        "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
        "Numpad8", "Numpad9", "NumpadAdd", "NumpadBackspace", "NumpadClear", "NumpadClearEntry",
        "NumpadComma", "NumpadDecimal", "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadHash",
        "NumpadMemoryAdd", "NumpadMemoryClear", "NumpadMemoryRecall", "NumpadMemoryStore",
        "NumpadMemorySubtract", "NumpadMultiply", "NumpadParenLeft", "NumpadParenRight",
        "NumpadStar", "NumpadSubtract", "Escape", "Fn", "FnLock", "PrintScreen", "ScrollLock",
        "Pause", "BrowserBack", "BrowserFavorites", "BrowserForward", "BrowserHome",
        "BrowserRefresh", "BrowserSearch", "BrowserStop", "Eject", "LaunchApp1", "LaunchApp2",
        "LaunchMail", "MediaPlayPause", "MediaSelect", "MediaStop", "MediaTrackNext",
        "MediaTrackPrevious", "Power", "Sleep", "AudioVolumeDown", "AudioVolumeMute",
        "AudioVolumeUp", "WakeUp", "Meta", "Hyper", "Turbo", "Abort", "Resume", "Suspend", "Again",
        "Copy", "Cut", "Find", "Open", "Paste", "Props", "Select", "Undo", "Hiragana", "Katakana",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14",
        "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27",
        "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35",
    };
};

// The type name that the fields library uses for the MouseButton variant.
template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::client::settings::MouseButton> {
    static constexpr std::string_view type_name = "MouseButton";
};

// The type name that the fields library uses for the Input variant.
template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::client::settings::Input> {
    static constexpr std::string_view type_name = "Input";
};
