#pragma once
// Terminal colours: SGR escape sequences and the environment's say on whether
// to use them (CLICOLOR_FORCE, NO_COLOR, CLICOLOR, TERM, CI, terminals).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skarvelons::utils::terminal {

// Reads one environment variable; nothing when unset.
using Env = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// Whether coloured text carries escape sequences at all: CLICOLOR_FORCE other
// than "0" says yes, else a set NO_COLOR says no, else CLICOLOR "0" says no,
// else yes exactly when standard output is a terminal.
bool decide_colours(const Env& env, bool stdout_is_terminal);
// That decision for this process, taken once at the first call.
bool colours_enabled();

// Whether a stream's writer keeps escape sequences under the automatic style.
bool decide_auto_style(const Env& env, bool stream_is_terminal);

bool stdout_is_terminal();
bool stderr_is_terminal();

// SGR codes of the pieces the program colours.
namespace sgr {
inline constexpr std::string_view bright_black = "90";
inline constexpr std::string_view bold_red = "1;31";
inline constexpr std::string_view red = "31";
inline constexpr std::string_view green = "32";
inline constexpr std::string_view yellow = "33";
inline constexpr std::string_view blue = "34";
inline constexpr std::string_view cyan = "36";
}  // namespace sgr

// Appends text wrapped in the escape sequence of `codes` and a reset; plain
// text when `enabled` is false.
void append_painted(std::string& out, std::string_view text, std::string_view codes, bool enabled);

}  // namespace skarvelons::utils::terminal
