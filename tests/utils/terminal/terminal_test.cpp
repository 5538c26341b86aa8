/*
 * Checks the terminal policy functions, which decide from environment variables and whether output
 * is a tty. An Env is a lookup from a variable name to an optional value, so tests inject fake
 * environments and never read the real one. append_painted wraps text in an SGR colour code and a
 * reset only when asked.
 */
#include "utils/terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace skarvelons::utils::terminal {
namespace {

// The map is moved into the lambda, so the returned Env owns its variables and stays valid after
// the caller's map is gone.
Env env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Terminal, ColourDecision) {
    struct Case {
        std::map<std::string, std::string> env;
        bool tty;
        bool colours;
    };
    // Together the rows encode these rules. CLICOLOR_FORCE set to any value other than "0", even
    // empty, forces colour and also beats NO_COLOR. With "0" the result falls back to tty.
    // NO_COLOR, even empty, turns colour off on a tty. CLICOLOR=0 turns it off, and CLICOLOR=1
    // does not turn it on without a tty.
    const Case cases[] = {
        {{}, true, true},
        {{}, false, false},
        {{{"CLICOLOR_FORCE", "1"}}, false, true},
        {{{"CLICOLOR_FORCE", ""}}, false, true},
        {{{"CLICOLOR_FORCE", "0"}}, true, true},
        {{{"CLICOLOR_FORCE", "0"}}, false, false},
        {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false, true},
        {{{"NO_COLOR", ""}}, true, false},
        {{{"CLICOLOR", "0"}}, true, false},
        {{{"CLICOLOR", "1"}}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_colours(env_of(c.env), c.tty), c.colours);
    }
}

TEST(Terminal, AutoStyleDecision) {
    struct Case {
        std::map<std::string, std::string> env;
        bool tty;
        bool keep;
    };
    // Unlike colour, this decision needs a TERM other than dumb, or CI set when TERM is dumb, or
    // CLICOLOR=1. CLICOLOR=0 forbids it. CLICOLOR_FORCE counts only when non-empty. NO_COLOR
    // blocks it only when non-empty.
    const Case cases[] = {
        {{{"TERM", "xterm"}}, true, true},
        {{{"TERM", "xterm"}}, false, false},
        {{}, true, false},
        {{{"TERM", "dumb"}}, true, false},
        {{{"TERM", "dumb"}, {"CI", ""}}, true, true},
        {{{"CLICOLOR", "1"}}, true, true},
        {{{"TERM", "xterm"}, {"CLICOLOR", "0"}}, true, false},
        {{{"CLICOLOR_FORCE", "1"}}, false, true},
        {{{"CLICOLOR_FORCE", ""}}, false, false},
        {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "x"}}, true, false},
        {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_auto_style(env_of(c.env), c.tty), c.keep);
    }
}

TEST(Terminal, Painting) {
    std::string out;
    append_painted(out, "Name:", sgr::yellow, true);
    append_painted(out, " x", sgr::yellow, false);
    EXPECT_EQ(out, "\x1b[33mName:\x1b[0m x");
}

}  // namespace
}  // namespace skarvelons::utils::terminal
