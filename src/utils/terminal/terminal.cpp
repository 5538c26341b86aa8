/*
 * Decides from environment variables and terminal checks whether output gets ANSI colour, and
 * wraps text in SGR sequences when it does.
 */
#include "utils/terminal/terminal.hpp"

#include <unistd.h>

#include <cstdlib>

namespace skarvelons::utils::terminal {

std::optional<std::string> process_env(const char* name) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
}

bool decide_colours(const Env& env, bool stdout_tty) {
    // CLICOLOR_FORCE is checked first, so CLICOLOR_FORCE=1 with NO_COLOR set still colours; an
    // empty NO_COLOR counts as set.
    if (auto force = env("CLICOLOR_FORCE"); force && *force != "0") return true;
    if (env("NO_COLOR")) return false;
    if (auto clicolor = env("CLICOLOR"); clicolor && *clicolor == "0") return false;
    return stdout_tty;
}

bool colours_enabled() {
    // Computed on the first call only; later environment changes are not seen.
    static const bool enabled = decide_colours(process_env, stdout_is_terminal());
    return enabled;
}

bool decide_auto_style(const Env& env, bool stream_tty) {
    auto non_empty = [&](const char* name) {
        auto v = env(name);
        return v && !v->empty();
    };
    // Unlike decide_colours, empty values are ignored here and NO_COLOR wins over CLICOLOR_FORCE.
    if (non_empty("NO_COLOR")) return false;
    if (non_empty("CLICOLOR_FORCE")) return true;
    auto clicolor = env("CLICOLOR");
    if (clicolor && *clicolor == "0") return false;
    if (!stream_tty) return false;
    auto term = env("TERM");
    bool term_ok = term && *term != "dumb";
    bool clicolor_on = clicolor && *clicolor != "0";
    bool ci = env("CI").has_value();
    // On a terminal, colour needs a TERM other than dumb, a CLICOLOR other than 0, or any CI
    // variable.
    return term_ok || clicolor_on || ci;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void append_painted(std::string& out, std::string_view text, std::string_view codes, bool enabled) {
    if (!enabled) {
        out += text;
        return;
    }
    out += "\x1b[";
    out += codes;
    out += 'm';
    out += text;
    out += "\x1b[0m";
}

}  // namespace skarvelons::utils::terminal
