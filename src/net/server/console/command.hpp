#pragma once
// The twelve commands of the server console: their names, their help texts,
// and how a command word and its arguments become a `Command`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/server/endpoint/router.hpp"
#include "utils/command/command.hpp"
#include "wire/privacy/privacy.hpp"

namespace skarvelons::net::server::console {

enum class Kind : std::uint8_t { Help, Exit, Clear, Add, Remove, Reload, Rename, Privacy, Status, Cert, Info, Message };

inline constexpr Kind ALL_KINDS[] = {Kind::Help,    Kind::Exit,   Kind::Clear, Kind::Add,  Kind::Remove,
                                     Kind::Reload,  Kind::Rename, Kind::Privacy, Kind::Status, Kind::Cert,
                                     Kind::Info,    Kind::Message};

// The command word: "help", "exit", ...
std::string_view word(Kind kind);
// The help text, one line feed after each line.
std::string_view help_text(Kind kind);

// Parses a privacy argument; errors read "invalid privacy config: {e}".
std::expected<wire::privacy::PrivacyConfig, std::string> get_privacy(std::string_view text);

namespace cmd {
struct Help {
    std::optional<Kind> command;
};
struct Exit {};
struct Clear {};
struct Add {
    endpoint::router::RouterEntry entry;
    std::optional<wire::privacy::PrivacyConfig> privacy;
};
struct Remove {
    std::string game_id;
};
struct Reload {
    std::string game_id;
};
struct Rename {
    endpoint::router::GameId old_id;
    endpoint::router::GameId new_id;
};
struct Privacy {
    struct Show {};
    struct SetDefault {
        wire::privacy::PrivacyConfig privacy;
    };
    struct SetGame {
        std::string game_id;
        wire::privacy::PrivacyConfig privacy;
    };
    std::variant<Show, SetDefault, SetGame> form;
};
struct Status {
    std::optional<std::string> game_id;
};
struct Cert {
    std::string cert_path;
    std::string key_path;
};
struct Info {};
struct Message {
    std::vector<std::string> game_ids;  // in the order given; none: every game
    std::string text;
};
}  // namespace cmd

using Command = std::variant<cmd::Help, cmd::Exit, cmd::Clear, cmd::Add, cmd::Remove, cmd::Reload, cmd::Rename,
                             cmd::Privacy, cmd::Status, cmd::Cert, cmd::Info, cmd::Message>;

// The console's command set: a command word selects a kind by exact,
// case-sensitive comparison; `build` applies the kind's argument rules.
struct CommandVariant {
    using Command = console::Command;

    Kind kind;

    static std::optional<CommandVariant> try_from(std::string_view word);
    // Errors are the argument rule's text alone (the console puts the command
    // word in front).
    std::expected<Command, std::string> build(skarvelons::utils::command::Args args) const;
};
static_assert(skarvelons::utils::command::CommandVariant<CommandVariant>);

// A line to a command: nothing for a blank line; errors are the console's
// texts without "error: " ("failed parsing line: ...", "unknown command of
// ..., run `help` for more info", "{word}: {argument error}").
std::expected<std::optional<Command>, std::string> parse_line(std::string_view line);

}  // namespace skarvelons::net::server::console
