/*
 * Maps an SDL scancode, which names a physical key position whatever the layout, to the settings'
 * KeyCode, or to nothing when the key has no settings name. Runs of consecutive scancodes are
 * converted by offset arithmetic, and the remaining keys by a single switch. The function keeps no
 * state.
 */
#include "client/platform/keys.hpp"

#include <SDL_scancode.h>

namespace skarvelons::client::platform {

using settings::KeyCode;

// The range checks run before the switch. A scancode that matches no range and no case returns
// nullopt, and that includes SDL_SCANCODE_UNKNOWN.
std::optional<KeyCode> key_code_from_scancode(std::uint32_t scancode) {
    using K = KeyCode;
    // The offset arithmetic relies on KeyA through KeyZ being consecutive in KeyCode and in
    // alphabetical order, as SDL's letter scancodes are. For example, SDL_SCANCODE_C is
    // SDL_SCANCODE_A plus 2, so it returns KeyA plus 2.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<K>(static_cast<int>(K::KeyA) + static_cast<int>(scancode - SDL_SCANCODE_A));
    // SDL places 0 after 9 in its digit row, so this range covers only 1 to 9 and Digit0 comes
    // from the switch. Digit1 through Digit9 must be consecutive in KeyCode.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<K>(static_cast<int>(K::Digit1) + static_cast<int>(scancode - SDL_SCANCODE_1));
    // SDL's F13 to F24 do not directly follow F12, so the function keys need two ranges, each
    // anchored at its own first KeyCode.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return static_cast<K>(static_cast<int>(K::F1) + static_cast<int>(scancode - SDL_SCANCODE_F1));
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return static_cast<K>(static_cast<int>(K::F13) + static_cast<int>(scancode - SDL_SCANCODE_F13));
    // As in the digit row, SDL puts keypad 0 after keypad 9, so Numpad0 is matched in the switch
    // instead.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return static_cast<K>(static_cast<int>(K::Numpad1) + static_cast<int>(scancode - SDL_SCANCODE_KP_1));
    // Every key outside the ranges is mapped one to one, except the two scancodes that both give
    // Backslash.
    switch (scancode) {
    case SDL_SCANCODE_0: return K::Digit0;
    case SDL_SCANCODE_RETURN: return K::Enter;
    case SDL_SCANCODE_ESCAPE: return K::Escape;
    case SDL_SCANCODE_BACKSPACE: return K::Backspace;
    case SDL_SCANCODE_TAB: return K::Tab;
    case SDL_SCANCODE_SPACE: return K::Space;
    case SDL_SCANCODE_MINUS: return K::Minus;
    case SDL_SCANCODE_EQUALS: return K::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return K::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return K::BracketRight;
    // The key beside Enter: US backslash, ISO "#~".
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return K::Backslash;
    case SDL_SCANCODE_SEMICOLON: return K::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return K::Quote;
    case SDL_SCANCODE_GRAVE: return K::Backquote;
    case SDL_SCANCODE_COMMA: return K::Comma;
    case SDL_SCANCODE_PERIOD: return K::Period;
    case SDL_SCANCODE_SLASH: return K::Slash;
    case SDL_SCANCODE_CAPSLOCK: return K::CapsLock;
    case SDL_SCANCODE_PRINTSCREEN: return K::PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return K::ScrollLock;
    case SDL_SCANCODE_PAUSE: return K::Pause;
    case SDL_SCANCODE_INSERT: return K::Insert;
    case SDL_SCANCODE_HOME: return K::Home;
    case SDL_SCANCODE_PAGEUP: return K::PageUp;
    case SDL_SCANCODE_DELETE: return K::Delete;
    case SDL_SCANCODE_END: return K::End;
    case SDL_SCANCODE_PAGEDOWN: return K::PageDown;
    case SDL_SCANCODE_RIGHT: return K::ArrowRight;
    case SDL_SCANCODE_LEFT: return K::ArrowLeft;
    case SDL_SCANCODE_DOWN: return K::ArrowDown;
    case SDL_SCANCODE_UP: return K::ArrowUp;
    case SDL_SCANCODE_NUMLOCKCLEAR: return K::NumLock;
    case SDL_SCANCODE_KP_DIVIDE: return K::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return K::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS: return K::NumpadSubtract;
    case SDL_SCANCODE_KP_PLUS: return K::NumpadAdd;
    case SDL_SCANCODE_KP_ENTER: return K::NumpadEnter;
    case SDL_SCANCODE_KP_0: return K::Numpad0;
    case SDL_SCANCODE_KP_PERIOD: return K::NumpadDecimal;
    // The extra key beside left Shift on ISO boards has its own code, distinct from Backslash.
    case SDL_SCANCODE_NONUSBACKSLASH: return K::IntlBackslash;
    case SDL_SCANCODE_APPLICATION: return K::ContextMenu;
    case SDL_SCANCODE_POWER: return K::Power;
    case SDL_SCANCODE_KP_EQUALS: return K::NumpadEqual;
    case SDL_SCANCODE_HELP: return K::Help;
    case SDL_SCANCODE_SELECT: return K::Select;
    case SDL_SCANCODE_AGAIN: return K::Again;
    case SDL_SCANCODE_UNDO: return K::Undo;
    case SDL_SCANCODE_CUT: return K::Cut;
    case SDL_SCANCODE_COPY: return K::Copy;
    case SDL_SCANCODE_PASTE: return K::Paste;
    case SDL_SCANCODE_FIND: return K::Find;
    case SDL_SCANCODE_MUTE: return K::AudioVolumeMute;
    case SDL_SCANCODE_VOLUMEUP: return K::AudioVolumeUp;
    case SDL_SCANCODE_VOLUMEDOWN: return K::AudioVolumeDown;
    case SDL_SCANCODE_KP_COMMA: return K::NumpadComma;
    case SDL_SCANCODE_INTERNATIONAL1: return K::IntlRo;
    case SDL_SCANCODE_INTERNATIONAL2: return K::KanaMode;
    case SDL_SCANCODE_INTERNATIONAL3: return K::IntlYen;
    case SDL_SCANCODE_INTERNATIONAL4: return K::Convert;
    case SDL_SCANCODE_INTERNATIONAL5: return K::NonConvert;
    case SDL_SCANCODE_LANG1: return K::Lang1;
    case SDL_SCANCODE_LANG2: return K::Lang2;
    case SDL_SCANCODE_LANG3: return K::Lang3;
    case SDL_SCANCODE_LANG4: return K::Lang4;
    case SDL_SCANCODE_LANG5: return K::Lang5;
    // Left and right modifiers stay distinct so that a binding can name one side. The GUI keys
    // become Super.
    case SDL_SCANCODE_LCTRL: return K::ControlLeft;
    case SDL_SCANCODE_LSHIFT: return K::ShiftLeft;
    case SDL_SCANCODE_LALT: return K::AltLeft;
    case SDL_SCANCODE_LGUI: return K::SuperLeft;
    case SDL_SCANCODE_RCTRL: return K::ControlRight;
    case SDL_SCANCODE_RSHIFT: return K::ShiftRight;
    case SDL_SCANCODE_RALT: return K::AltRight;
    case SDL_SCANCODE_RGUI: return K::SuperRight;
    case SDL_SCANCODE_AUDIONEXT: return K::MediaTrackNext;
    case SDL_SCANCODE_AUDIOPREV: return K::MediaTrackPrevious;
    case SDL_SCANCODE_AUDIOSTOP: return K::MediaStop;
    case SDL_SCANCODE_AUDIOPLAY: return K::MediaPlayPause;
    case SDL_SCANCODE_MEDIASELECT: return K::MediaSelect;
    case SDL_SCANCODE_MAIL: return K::LaunchMail;
    case SDL_SCANCODE_CALCULATOR: return K::LaunchApp2;
    case SDL_SCANCODE_COMPUTER: return K::LaunchApp1;
    case SDL_SCANCODE_AC_SEARCH: return K::BrowserSearch;
    case SDL_SCANCODE_AC_HOME: return K::BrowserHome;
    case SDL_SCANCODE_AC_BACK: return K::BrowserBack;
    case SDL_SCANCODE_AC_FORWARD: return K::BrowserForward;
    case SDL_SCANCODE_AC_STOP: return K::BrowserStop;
    case SDL_SCANCODE_AC_REFRESH: return K::BrowserRefresh;
    case SDL_SCANCODE_AC_BOOKMARKS: return K::BrowserFavorites;
    case SDL_SCANCODE_EJECT: return K::Eject;
    case SDL_SCANCODE_SLEEP: return K::Sleep;
    case SDL_SCANCODE_KP_LEFTPAREN: return K::NumpadParenLeft;
    case SDL_SCANCODE_KP_RIGHTPAREN: return K::NumpadParenRight;
    case SDL_SCANCODE_KP_BACKSPACE: return K::NumpadBackspace;
    case SDL_SCANCODE_KP_HASH: return K::NumpadHash;
    case SDL_SCANCODE_KP_MEMSTORE: return K::NumpadMemoryStore;
    case SDL_SCANCODE_KP_MEMRECALL: return K::NumpadMemoryRecall;
    case SDL_SCANCODE_KP_MEMCLEAR: return K::NumpadMemoryClear;
    case SDL_SCANCODE_KP_MEMADD: return K::NumpadMemoryAdd;
    case SDL_SCANCODE_KP_MEMSUBTRACT: return K::NumpadMemorySubtract;
    case SDL_SCANCODE_KP_CLEAR: return K::NumpadClear;
    case SDL_SCANCODE_KP_CLEARENTRY: return K::NumpadClearEntry;
    // Keys not listed here give nothing rather than a guessed code, so callers must handle an
    // empty result.
    default: return std::nullopt;
    }
}

}  // namespace skarvelons::client::platform
