#pragma once
// The commands players type into the chat box: help, switching between
// spectating and playing, ready votes, handicaps, and name, colour and team
// changes. Every line is echoed to its sender, then answered; nobody else
// sees either.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "rules/client.hpp"
#include "utils/command/command.hpp"
#include "wire/message/message.hpp"
#include "world/colour.hpp"
#include "world/event/effect_controller.hpp"
#include "world/player/style.hpp"

namespace skarvelons::rules {
class Server;
}

namespace skarvelons::rules::commands {

// The chat allowance is spent; sent to the sender alone.
inline constexpr std::string_view RATE_LIMIT_TEXT = "Rate limit reached, slow down.";
wire::message::Message rate_limit_notice();

using world::event::effect_controller::underpower::UnderpowerEffect;

struct Command;

// A command word: exact and case-sensitive, "r" and "up" as aliases.
struct CommandVariant {
    enum class Kind : std::uint8_t { Help, Spectate, Play, Ready, Underpower, Name, Colour, Team, Teams };
    Kind kind;

    using Command = commands::Command;
    static std::optional<CommandVariant> try_from(std::string_view word);
    // The command with its arguments, or the failure text (without the
    // command word).
    std::expected<Command, std::string> build(skarvelons::utils::command::Args args) const;
    // Its lines joined by a line feed, lines after the first indented.
    std::string_view help() const;

    friend bool operator==(const CommandVariant&, const CommandVariant&) = default;
};

namespace command {
struct Help {
    std::optional<CommandVariant> command;  // none: all of them
};
struct Spectate {};
struct Play {};
struct Ready {};
struct Clear {};
struct Show {};
struct Set {
    float power = 1.0f;
};
struct Underpower {
    std::optional<UnderpowerEffect> effect;  // none: all effects
    std::variant<Clear, Show, Set> action;
};
struct Name {
    world::player::style::PlayerName name;
};
struct Colour {
    world::Colour colour;
};
struct Team {
    std::string name;
};
struct Teams {};
}  // namespace command

struct Command {
    std::variant<command::Help, command::Spectate, command::Play, command::Ready, command::Underpower,
                 command::Name, command::Colour, command::Team, command::Teams>
        value;
};

// A command line: nothing for a line without words, else the command or
// the complete error reply ("error: ...").
std::expected<std::optional<Command>, std::string> parse(std::string_view line);

// A power as typed: a decimal number, or a percentage with "%", in [0, 1].
std::expected<float, std::string> parse_power(std::string_view text);
// The shortest decimal form of a power ("1", "0.5").
std::string power_text(float power);

// What a command may change besides the sender's own record.
struct CommandContext {
    Server& server;
    PlayerId id;
    Client& client;
    std::size_t broadcast_len;  // the index of the echo and the reply
    Joined& joined;
    ChangeMap& changes;
    TeamChangeMap& team_changes;
    bool can_play_now;  // in the lobby, or joining mid-game allowed
};

// Runs a parsed command; the reply, when it has one.
std::optional<std::string> execute(CommandContext& ctx, const Command& command);

// Echoes the line to its sender, runs it, and queues the reply after the
// echo.
void run_line(CommandContext& ctx, std::string_view line);

}  // namespace skarvelons::rules::commands
