/*
 * Turns console text into `Command` values: a command word selects a `Kind` by exact match against
 * `KIND_TEXTS`, then a per-kind builder checks the argument count and parses ids, entries and
 * privacy texts. `KIND_TEXTS` is indexed by the numeric value of `Kind`, so its rows must stay in
 * enum order. Builders return only the rule's error text; `NamedVariant` adds the command word in
 * front, and `parse_line` hands the line to `utils::command::parse`, which drives `try_from` and
 * `build`.
 */
#include "net/server/console/command.hpp"

#include <utility>

namespace skarvelons::net::server::console {

namespace {

// One row per command: the word typed at the console and its help text.
struct KindText {
    std::string_view word;
    std::string_view help;
};

// In the order of `Kind`.
constexpr KindText KIND_TEXTS[] = {
    {"help",
     "help - prints help text\n"
     "   help: Prints the help text of all comamnds.\n"
     "   help <COMMAND>: Prints the help text of a particular command.\n"},
    {"exit", "exit - exits the server\n"},
    {"clear", "clear - clears the screen (you can also do this with Ctrl+L)\n"},
    {"add",
     "add - adds a new game server\n"
     "   add <ID>:<PATH>: Loads a game server from PATH with optional ID. If ID isn't given, \"default\" is used, "
     "which routes everything else to it.\n"
     "   add <ID>:<PATH> <PRIVACY> Adds a game server with given privacy config.\n"},
    {"remove",
     "remove - removes an existing game server\n"
     "   remove <ID>: Removes the game server with id of ID.\n"},
    {"reload",
     "reload - reloads the configuration of an existing game server\n"
     "   reload <ID>: Creates a new game server using the configuration file from the server with ID. Then "
     "replaces that server with the newly loaded server on success, preserving all routing information.\n"},
    {"rename",
     "rename - change a game server's id\n"
     "   rename <ID> <NEW_ID>: Renames the game server ID to NEW_ID. ID must be an existing game server and "
     "NEW_ID must not already be used.\n"},
    {"privacy",
     "privacy - change server privacy config\n"
     "   privacy: Prints default privacy config for newly created servers.\n"
     "   privacy <PRIVACY>: Sets default privacy config for newly created servers.\n"
     "   privacy <ID> <PRIVACY>: Changes the privacy config of an existing game server.\n"},
    {"status",
     "status - prints information about running game servers\n"
     "   status: Prints the status of all game servers, published servers and publications accepted.\n"
     "   status <ID>: Prints information about a server with the id of ID.\n"},
    {"cert",
     "cert - updates certificate information\n"
     "   cert <CERT_PATH> <KEY_PATH>: Updates the TLS certificate used by the server, taking paths to files in "
     "the PEM format.\n"},
    {"info", "info - prints the publicly available build information about the server\n"},
    {"message",
     "message - sends a message to users in the game\n"
     "   message <MESSAGE>: Sends a message to all game servers.\n"
     "   message <IDS> <MESSAGE>: Sends a message to the servers with game ids as provided in the previous "
     "arguments.\n"},
};
// Only the counts are compared; a row out of order still compiles and would give a kind another
// command's word and help.
static_assert(std::size(KIND_TEXTS) == std::size(ALL_KINDS));

using skarvelons::utils::command::Args;
using Built = std::expected<Command, std::string>;

// The next word; callers have checked the count.
std::string take(Args& args) { return args.next().value_or(std::string()); }

// No argument asks for help on every command; one argument is looked up as a command word, e.g.
// "help add" gives `Help{Kind::Add}`, and an unknown word returns the error text from `find`.
Built build_help(Args args) {
    if (auto ok = args.require_at_most(1); !ok) return std::unexpected(ok.error());
    if (args.count() == 0) return cmd::Help{};
    auto found = skarvelons::utils::command::find<CommandVariant>(take(args));
    if (!found) return std::unexpected(found.error());
    return cmd::Help{found->kind};
}

// One or two arguments: the entry text, then an optional privacy.
Built build_add(Args args) {
    if (auto ok = args.require_at_least(1); !ok) return std::unexpected(ok.error());
    if (auto ok = args.require_at_most(2); !ok) return std::unexpected(ok.error());
    std::string entry_text = take(args);
    std::optional<wire::privacy::PrivacyConfig> privacy;
    // The privacy is checked before the entry.
    if (args.count() == 1) {
        auto parsed = get_privacy(take(args));
        if (!parsed) return std::unexpected(parsed.error());
        privacy = *parsed;
    }
    auto entry = endpoint::router::RouterEntry::try_new(entry_text);
    if (!entry) return std::unexpected(entry.error());
    return cmd::Add{.entry = std::move(*entry), .privacy = privacy};
}

Built build_rename(Args args) {
    // Both ids are validated in order; the first one that fails is the one reported.
    if (auto ok = args.require_exactly(2); !ok) return std::unexpected(ok.error());
    auto old_id = endpoint::router::GameId::try_new(take(args));
    if (!old_id) return std::unexpected(old_id.error());
    auto new_id = endpoint::router::GameId::try_new(take(args));
    if (!new_id) return std::unexpected(new_id.error());
    return cmd::Rename{.old_id = std::move(*old_id), .new_id = std::move(*new_id)};
}

// Zero arguments show the default, one sets the default, two set a single game's privacy.
Built build_privacy(Args args) {
    if (auto ok = args.require_at_most(2); !ok) return std::unexpected(ok.error());
    if (args.count() == 0) return cmd::Privacy{cmd::Privacy::Show{}};
    if (args.count() == 1) {
        auto parsed = get_privacy(take(args));
        if (!parsed) return std::unexpected(parsed.error());
        return cmd::Privacy{cmd::Privacy::SetDefault{*parsed}};
    }
    // The game id is kept as a plain string here; whether it exists is settled when the command
    // runs.
    std::string game_id = take(args);
    auto parsed = get_privacy(take(args));
    if (!parsed) return std::unexpected(parsed.error());
    return cmd::Privacy{cmd::Privacy::SetGame{.game_id = std::move(game_id), .privacy = *parsed}};
}

// Every argument but the last is a game id and the last is the text; e.g. "message a b hi" gives
// ids {a, b} and text "hi", while a single argument leaves the ids empty.
Built build_message(Args args) {
    if (args.count() == 0) return std::unexpected(std::string("expected at least one argument, got none"));
    cmd::Message message;
    while (args.count() > 1) message.game_ids.push_back(take(args));
    message.text = take(args);
    return message;
}

}  // namespace

// Both lookups index `KIND_TEXTS` by the enum value, relying on its rows being in `Kind` order.
std::string_view word(Kind kind) { return KIND_TEXTS[static_cast<std::size_t>(kind)].word; }
std::string_view help_text(Kind kind) { return KIND_TEXTS[static_cast<std::size_t>(kind)].help; }

std::expected<wire::privacy::PrivacyConfig, std::string> get_privacy(std::string_view text) {
    auto parsed = wire::privacy::PrivacyConfig::try_from_str(text);
    if (!parsed) return std::unexpected("invalid privacy config: " + parsed.error());
    return *parsed;
}

// A linear, case-sensitive scan; "Help" matches nothing.
std::optional<CommandVariant> CommandVariant::try_from(std::string_view text) {
    for (Kind kind : ALL_KINDS) {
        if (word(kind) == text) return CommandVariant{kind};
    }
    return std::nullopt;
}

std::expected<Command, std::string> CommandVariant::build(skarvelons::utils::command::Args args) const {
    // Accepts a command only when no arguments remain; otherwise it returns the error from
    // `require_none`.
    auto none = [&](Command command) -> Built { return args.require_none(std::move(command)); };
    // Exactly one argument, returned as the raw game id string.
    auto one_id = [&]() -> std::expected<std::string, std::string> {
        if (auto ok = args.require_exactly(1); !ok) return std::unexpected(ok.error());
        return take(args);
    };
    switch (kind) {
        case Kind::Help:
            return build_help(std::move(args));
        case Kind::Exit:
            return none(cmd::Exit{});
        case Kind::Clear:
            return none(cmd::Clear{});
        case Kind::Info:
            return none(cmd::Info{});
        case Kind::Add:
            return build_add(std::move(args));
        case Kind::Remove: {
            auto id = one_id();
            if (!id) return std::unexpected(id.error());
            return cmd::Remove{std::move(*id)};
        }
        case Kind::Reload: {
            auto id = one_id();
            if (!id) return std::unexpected(id.error());
            return cmd::Reload{std::move(*id)};
        }
        case Kind::Rename:
            return build_rename(std::move(args));
        case Kind::Privacy:
            return build_privacy(std::move(args));
        case Kind::Status: {
            if (auto ok = args.require_at_most(1); !ok) return std::unexpected(ok.error());
            cmd::Status status;
            if (args.count() == 1) status.game_id = take(args);
            return status;
        }
        case Kind::Cert: {
            if (auto ok = args.require_exactly(2); !ok) return std::unexpected(ok.error());
            cmd::Cert cert;
            cert.cert_path = take(args);
            cert.key_path = take(args);
            return cert;
        }
        case Kind::Message:
            return build_message(std::move(args));
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return std::unexpected(std::string("unknown command"));
}

namespace {

// The console's reading of a command: an argument error names its command.
struct NamedVariant {
    using Command = console::Command;
    CommandVariant variant;

    static std::optional<NamedVariant> try_from(std::string_view text) {
        auto variant = CommandVariant::try_from(text);
        if (!variant) return std::nullopt;
        return NamedVariant{*variant};
    }
    std::expected<Command, std::string> build(skarvelons::utils::command::Args args) const {
        auto built = variant.build(std::move(args));
        // E.g. a rename argument error becomes "rename: " followed by the rule's text.
        if (!built) return std::unexpected(std::string(word(variant.kind)) + ": " + built.error());
        return built;
    }
};

}  // namespace

// A blank line yields an empty optional rather than an error.
std::expected<std::optional<Command>, std::string> parse_line(std::string_view line) {
    return skarvelons::utils::command::parse<NamedVariant>(line);
}

}  // namespace skarvelons::net::server::console
