/*
 * Turns a line typed by a player into a command and runs it against the sender's client record and
 * the server. run_line first echoes the line. parse then splits it into words, matches the first
 * word with CommandVariant::try_from, and build checks the argument count and turns the arguments
 * into one alternative of Command. execute visits that alternative and returns the reply text,
 * which run_line queues after the echo. Handicaps are read and written through the server's effect
 * controller under the sender's id. Name, colour and team changes go both into the client record
 * and into the context's change maps.
 */
#include "rules/commands.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "rules/server.hpp"
#include "utils/split/split.hpp"
#include "wire/message/message.hpp"
#include "world/update.hpp"

namespace skarvelons::rules::commands {

namespace {

using Kind = CommandVariant::Kind;
using skarvelons::utils::command::Args;
using world::event::effect_controller::Effect;
namespace underpower = world::event::effect_controller::underpower;

// help() indexes this array by the numeric value of Kind, so the entries must follow the
// enumeration order (Help, Spectate, Play, Ready, Underpower, Name, Colour, Team, Teams). A new
// kind needs a new entry in the same position. `help` with no argument prints them in this order.
constexpr std::array<std::string_view, 9> HELP_TEXTS{
    "help - prints help text\n"
    "   help: Prints the help text of all comamnds.\n"
    "   help <COMMAND>: Prints the help text of a particular command.",
    "spectate - enters spectator mode",
    "play - leaves spectator mode",
    "ready (or `r`) - votes for the game to start early",
    "underpower (or `up`) - weakens the player\n"
    "   underpower: Prints the power of all effects.\n"
    "   underpower <EFFECT>: Prints the power of a particular effect.\n"
    "   underpower <EFFECT> <POWER>: Sets the power of an effect (can be a number or a percentage).\n"
    "   underpower clear: Clears all effects.\n"
    "   underpower clear <EFFECT>: Clears a particular effect.",
    "name <NAME> - changes your name",
    "colour - changes your colour\n"
    "   colour <NAME>: Takes the name of a colour like \"red\" or \"blue\".\n"
    "   colour #<HEX>: Takes the colour as six hexadecimal digits.",
    "team <TEAM> - changes your team",
    "teams - lists all teams",
};

// These are the effects shown or cleared when the command names no effect. slot() indexes the
// controller infos by each effect's enum value.
constexpr std::array<UnderpowerEffect, 4> ALL_EFFECTS{UnderpowerEffect::Speed, UnderpowerEffect::Reload,
                                                      UnderpowerEffect::Regeneration, UnderpowerEffect::Damage};

std::string in_quotes(std::string_view s) { return fmt::format("\"{}\"", s); }

// Maps the argument shapes to actions. No argument gives Show for all effects. `<EFFECT>` gives
// Show for one effect. `<EFFECT> <POWER>` gives Set. `clear` gives Clear for all effects, and
// `clear <EFFECT>` gives Clear for one. Effect names are tried before the word "clear". Set is
// only ever built together with an effect, and run_underpower relies on that.
std::expected<Command, std::string> build_underpower(Args args) {
    // A third argument is refused before any argument is read.
    if (auto n = args.require_at_most(2); !n) return std::unexpected(n.error());
    command::Underpower out;
    auto a = args.next();
    if (!a) {
        out.action = command::Show{};
        return Command{out};
    }
    // The second word is read here, ahead of the branch, so both the effect branch and the "clear"
    // branch can use it.
    auto b = args.next();
    if (auto e = underpower::try_from(*a)) {
        out.effect = *e;
        if (!b) {
            out.action = command::Show{};
        } else {
            // A failure text from parse_power passes through unchanged. parse later prefixes it
            // with "error: " and the typed command word.
            auto power = parse_power(*b);
            if (!power) return std::unexpected(power.error());
            out.action = command::Set{*power};
        }
        return Command{out};
    }
    if (*a == "clear") {
        out.action = command::Clear{};
        if (b) {
            auto e = underpower::try_from(*b);
            if (!e) return std::unexpected("invalid effect of " + in_quotes(*b));
            out.effect = *e;
        }
        return Command{out};
    }
    return std::unexpected("invalid argument of " + in_quotes(*a));
}

// The handicap slots of the sender's own ship.
world::event::effect_controller::ControllerInfos& infos_of(CommandContext& ctx) {
    return ctx.server.events.effect_controller().get_all_controller_info(ctx.id);
}

std::optional<float>& slot(world::event::effect_controller::ControllerInfos& infos, UnderpowerEffect e) {
    // An empty slot means no handicap. effect_line shows an empty slot as full power 1.
    return infos[static_cast<std::size_t>(e)].underpower;
}

std::string effect_line(world::event::effect_controller::ControllerInfos& infos, UnderpowerEffect e) {
    // For example, a slot holding 0.5 prints as "<name> = 0.5", and an empty slot prints as
    // "<name> = 1".
    return fmt::format("{} = {}", underpower::name(e), power_text(slot(infos, e).value_or(1.0f)));
}

std::optional<std::string> run_underpower(CommandContext& ctx, const command::Underpower& c) {
    auto& infos = infos_of(ctx);
    auto& controller = ctx.server.events.effect_controller();
    if (std::holds_alternative<command::Show>(c.action)) {
        if (c.effect) return effect_line(infos, *c.effect);
        std::string out;
        for (auto e : ALL_EFFECTS) {
            if (!out.empty()) out += '\n';
            out += effect_line(infos, e);
        }
        return out;
    }
    if (auto* set = std::get_if<command::Set>(&c.action)) {
        // The controller may refuse the power. Its error text is returned with a prefix, and the
        // success message is not sent.
        if (auto r = controller.set_underpower(ctx.id, *c.effect, set->power); !r) {
            return "error: underpower: " + r.error();
        }
        return fmt::format("Updated underpower of {} to {}.", underpower::name(*c.effect), power_text(set->power));
    }
    if (!c.effect) {
        bool any = false;
        // The slots are checked first, so clearing when nothing is set replies "Already cleared."
        // and does not call the controller.
        for (auto e : ALL_EFFECTS) any = any || slot(infos, e).has_value();
        if (!any) return "Already cleared.";
        // Results of the clearing calls are discarded. All four effects are cleared, whether or
        // not their slots are set.
        for (auto e : ALL_EFFECTS) (void)controller.set_underpower(ctx.id, e, std::nullopt);
        return "Removed underpower from all effects.";
    }
    // The slot is read before clearing, so a second `clear <EFFECT>` reports "Already cleared.".
    if (!slot(infos, *c.effect)) return "Already cleared.";
    (void)controller.set_underpower(ctx.id, *c.effect, std::nullopt);
    return fmt::format("Removed underpower from {}.", underpower::name(*c.effect));
}

// Name and colour changes become events sent to everybody, so they share
// the chat allowance.
bool take_chat_token(Client& client) {
    // A whole token is needed. With 0.7 tokens the change is refused; with 1.7 tokens it goes
    // ahead and leaves 0.7.
    if (client.chat_tokens < 1.0f) return false;
    client.chat_tokens -= 1.0f;
    return true;
}

// Builds one line per team, in the order of world.teams. Each line has the team name, then its
// alias if short_names has one at that index, then a count from team_freqs (0 when freqs is
// shorter). The sender's team gets a marker that depends on whether the sender has a ship in
// world.players. Example: `Red (alias = "r"): 1 player (including you)`.
std::string team_list(CommandContext& ctx) {
    const auto& world = ctx.server.world;
    auto freqs = world::team_freqs(world);
    bool has_ship = world.players.contains(ctx.id);
    std::string out;
    for (std::size_t i = 0; i < world.teams.size(); ++i) {
        if (i > 0) out += '\n';
        out += world.teams[i].name.view();
        const auto& shorts = ctx.server.team_info.short_names;
        if (i < shorts.size() && shorts[i]) out += fmt::format(" (alias = \"{}\")", *shorts[i]);
        std::size_t n = i < freqs.size() ? freqs[i] : 0;
        // A count of 1 gives "player"; 0 or 2 gives "players".
        out += fmt::format(": {} player{}", n, n == 1 ? "" : "s");
        if (ctx.client.team && ctx.client.team->value == i) out += has_ship ? " (including you)" : " (your team)";
    }
    return out;
}

}  // namespace

// Searches the eleven words in order. The comparison is exact, so "Help" or "R" finds nothing.
std::optional<CommandVariant> CommandVariant::try_from(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, Kind>, 11> words{{
        {"help", Kind::Help},
        {"spectate", Kind::Spectate},
        {"play", Kind::Play},
        {"ready", Kind::Ready},
        {"r", Kind::Ready},
        {"underpower", Kind::Underpower},
        {"up", Kind::Underpower},
        {"name", Kind::Name},
        {"colour", Kind::Colour},
        {"team", Kind::Team},
        {"teams", Kind::Teams},
    }};
    for (const auto& [w, k] : words) {
        if (w == word) return CommandVariant{k};
    }
    return std::nullopt;
}

std::string_view CommandVariant::help() const { return HELP_TEXTS[static_cast<std::size_t>(kind)]; }

// Every branch checks the argument count before reading any argument. That is why `*args.next()`
// after require_exactly(1) always has a value.
std::expected<Command, std::string> CommandVariant::build(Args args) const {
    switch (kind) {
        case Kind::Help: {
            if (auto n = args.require_at_most(1); !n) return std::unexpected(n.error());
            auto word = args.next();
            if (!word) return Command{command::Help{}};
            // The named command is resolved through the shared command finder, and the finder's
            // error text is passed on unchanged.
            auto c = skarvelons::utils::command::find<CommandVariant>(*word);
            if (!c) return std::unexpected(c.error());
            return Command{command::Help{*c}};
        }
        // Returns the given command when there are no arguments, or an error otherwise.
        case Kind::Spectate: return args.require_none(Command{command::Spectate{}});
        case Kind::Play: return args.require_none(Command{command::Play{}});
        case Kind::Ready: return args.require_none(Command{command::Ready{}});
        case Kind::Teams: return args.require_none(Command{command::Teams{}});
        case Kind::Underpower: return build_underpower(std::move(args));
        case Kind::Name: {
            if (auto n = args.require_exactly(1); !n) return std::unexpected(n.error());
            auto name = world::player::style::PlayerName::try_new(std::string_view(*args.next()));
            if (!name) return std::unexpected("invalid name: " + name.error());
            return Command{command::Name{std::move(*name)}};
        }
        case Kind::Colour: {
            if (auto n = args.require_exactly(1); !n) return std::unexpected(n.error());
            auto colour = world::Colour::try_from(*args.next());
            if (!colour) return std::unexpected(colour.error());
            return Command{command::Colour{*colour}};
        }
        case Kind::Team: {
            if (auto n = args.require_exactly(1); !n) return std::unexpected(n.error());
            // The team name is stored without a check here. execute looks it up in team_info.names
            // when the command runs.
            return Command{command::Team{*args.next()}};
        }
    }
    // Reached only when kind holds a value outside the listed enumerators.
    return std::unexpected(std::string("unknown command"));
}

// g++ 12 at -O2 takes the moved command's strings for uninitialised once
// the optional's move is inlined here: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::expected<std::optional<Command>, std::string> parse(std::string_view line) {
    auto words = skarvelons::utils::split::split(line);
    if (!words) {
        return std::unexpected("error: failed parsing line: " +
                               std::string(skarvelons::utils::split::display(words.error())));
    }
    // A line with no words yields no command. run_line then sends only the echo.
    if (words->empty()) return std::optional<Command>{};
    // The command word is taken off the front, and the remaining words become the Args.
    std::string word = std::move(words->front());
    words->erase(words->begin());
    auto variant = CommandVariant::try_from(word);
    if (!variant) {
        return std::unexpected("error: " + skarvelons::utils::command::unknown_command(word) +
                               ", run `help` for more info");
    }
    auto built = variant->build(Args(std::move(*words)));
    // For example, "up foo" produces `error: up: invalid argument of "foo"`. The word shown is the
    // one typed, including an alias.
    if (!built) return std::unexpected(fmt::format("error: {}: {}", word, built.error()));
    return std::optional<Command>(std::move(*built));
}

#pragma GCC diagnostic pop

// Example: "50%" drops the "%", parses 50, divides by 100 and gives 0.5. "0.5x" fails because of
// the trailing character. "inf" and "nan" parse, but both fail the final range check.
std::expected<float, std::string> parse_power(std::string_view text) {
    // The percent sign is removed first. A lone "%" therefore leaves nothing to parse and is
    // refused as invalid.
    bool percent = !text.empty() && text.back() == '%';
    if (percent) text.remove_suffix(1);
    // The lambda quotes `text`, which keeps its sign but not the "%". For example, "-abc%" is
    // reported as `invalid number of "-abc"`.
    auto invalid = [&] { return std::unexpected("invalid number of " + in_quotes(text)); };
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars takes no sign of its own here, nor a NaN payload.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-' ||
        digits.find('(') != std::string_view::npos) {
        return invalid();
    }
    float value = 0.0f;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (end != digits.data() + digits.size()) return invalid();
    // An out-of-range float is parsed again as a double. For example, 1e-50 becomes a float close
    // to or equal to zero.
    if (ec == std::errc::result_out_of_range) {
        // Beyond a float: read it wider, then round (to infinity or zero).
        double wide = 0.0;
        auto [wend, wec] = std::from_chars(digits.data(), digits.data() + digits.size(), wide, std::chars_format::general);
        if (wec == std::errc{} && wend == digits.data() + digits.size()) {
            value = static_cast<float>(wide);
        } else {
            auto e = digits.find_first_of("eE");
            // When even a double cannot hold the value, a minus sign right after the exponent
            // marker means underflow. So "1e-999" gives 0 and is accepted, while "1e999" gives
            // infinity and is then refused.
            bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
            value = tiny ? 0.0f : INFINITY;
        }
    } else if (ec != std::errc{}) {
        return invalid();
    }
    // The negation comes after parsing. "-0" therefore gives -0.0, which passes the range test,
    // while "-0.5" fails it.
    if (negative) value = -value;
    // For example, "100%" gives 1 and "150%" gives 1.5, which is refused.
    if (percent) value /= 100.0f;
    // The test is written in negated form so that NaN, which fails every comparison, is also
    // refused.
    if (!(value >= 0.0f && value <= 1.0f)) return std::unexpected(std::string("power must be in [0, 1]"));
    return value;
}

std::string power_text(float power) {
    std::array<char, 64> buf{};
    // Fixed format without a precision gives the shortest digits that read back as the same float.
    // For example, 0.25f gives "0.25" and 1.0f gives "1".
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), power, std::chars_format::fixed);
    if (ec != std::errc{}) return fmt::format("{}", power);
    return std::string(buf.data(), end);
}

std::optional<std::string> execute(CommandContext& ctx, const Command& cmd) {
    auto& client = ctx.client;
    auto& server = ctx.server;
    // This is read once per command. It decides whether Colour is refused and whether Team and
    // Teams are allowed.
    const bool has_teams = !server.world.teams.empty();
    return std::visit(
        [&](const auto& c) -> std::optional<std::string> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::Help>) {
                // Returns one command's help, or all nine help texts joined by line feeds.
                if (c.command) return std::string(c.command->help());
                std::string out;
                for (auto text : HELP_TEXTS) {
                    if (!out.empty()) out += '\n';
                    out += text;
                }
                return out;
            } else if constexpr (std::is_same_v<C, command::Spectate>) {
                // An empty `spectating` means the client is playing. Automatic means the client
                // returns to play when the game ends, so Spectate turns Automatic into Manual to
                // keep the client spectating.
                if (!client.spectating) {
                    client.spectating = SpectatingMode::Manual;
                    return "Now spectating.";
                }
                if (*client.spectating == SpectatingMode::Automatic) {
                    client.spectating = SpectatingMode::Manual;
                    return "Already spectating, and will continue to spectate when the game ends.";
                }
                return "Already spectating.";
            } else if constexpr (std::is_same_v<C, command::Play>) {
                if (!client.spectating) return "Already playing.";
                // Only when the client may play now is spectating cleared and the joined record
                // updated. An absent entry becomes StartsPlaying, a NewSpectating entry becomes
                // NewPlaying, and any other entry is left as it is. Otherwise the client is marked
                // Automatic.
                if (ctx.can_play_now) {
                    client.spectating.reset();
                    auto it = ctx.joined.find(ctx.id);
                    if (it == ctx.joined.end()) {
                        ctx.joined.emplace(ctx.id, join_state::StartsPlaying{client.team, client.style});
                    } else if (std::holds_alternative<join_state::NewSpectating>(it->second)) {
                        it->second = join_state::NewPlaying{client.team, client.style};
                    }
                    return "Now playing.";
                }
                if (*client.spectating == SpectatingMode::Automatic) {
                    return "Already chose to leave spectator mode once the game ends (joining mid-game has been "
                           "disabled).";
                }
                client.spectating = SpectatingMode::Automatic;
                return "Will play once the game ends (joining mid-game has been disabled).";
            } else if constexpr (std::is_same_v<C, command::Ready>) {
                if (!server.in_lobby()) return "Game has already started.";
                if (client.spectating) return "Cannot vote ready while spectating.";
                // Earlier votes are in `ready` and this tick's votes are in `new_ready`, and both
                // are checked. A successful vote has no reply, so only the echo is sent.
                if (server.lobby.ready.contains(ctx.id)) return "Already voted.";
                if (!server.lobby.new_ready.insert(ctx.id).second) return "Already voted.";
                return std::nullopt;
            } else if constexpr (std::is_same_v<C, command::Underpower>) {
                return run_underpower(ctx, c);
            } else if constexpr (std::is_same_v<C, command::Name>) {
                // The token is spent before the change is applied. The new name is stored in the
                // client style and in the change map under the sender's id.
                if (!take_chat_token(client)) return std::string(RATE_LIMIT_TEXT);
                client.style.name = c.name;
                ctx.changes[ctx.id].name = c.name;
                return "Updated name.";
            } else if constexpr (std::is_same_v<C, command::Colour>) {
                // This refusal comes before the token check, so a refused colour change costs no
                // token. With teams, the team sets the colour.
                if (has_teams) return "Cannot change colour when teams are enabled.";
                if (!take_chat_token(client)) return std::string(RATE_LIMIT_TEXT);
                client.style.colour = c.colour;
                ctx.changes[ctx.id].colour = c.colour;
                return "Updated colour.";
            } else if constexpr (std::is_same_v<C, command::Team>) {
                if (!has_teams) return "Teams are not enabled.";
                if (!server.in_lobby()) return "Cannot change team mid-game.";
                // An unknown team name is refused without changing anything. A found id indexes
                // world.teams through at(), which throws if the id is out of range.
                auto it = server.team_info.names.find(c.name);
                if (it == server.team_info.names.end()) return "error: team: unknown team";
                TeamId team = it->second;
                auto colour = server.world.teams.at(team.value).colour;
                client.team = team;
                client.style.colour = colour;
                ctx.changes[ctx.id].colour = colour;
                ctx.team_changes[ctx.id] = team;
                return "Updated team.";
            } else {
                // Every other alternative has its own branch above. Adding an alternative to
                // Command without a branch makes this assertion fail to compile.
                static_assert(std::is_same_v<C, command::Teams>);
                if (!has_teams) return "Teams are not enabled.";
                return team_list(ctx);
            }
        },
        cmd.value);
}

// The echo is always queued first, and the reply follows it at the same broadcast_len. A parse
// error becomes the reply. An empty line, or a successful Ready, produces no reply.
void run_line(CommandContext& ctx, std::string_view line) {
    using namespace wire::message;
    // Wraps a text output as a server text output message, so the echo and the reply share one
    // message shape.
    auto text_message = [](auto output) -> Message {
        return MiscMessage{wire::message::misc_message::TextOutput{ServerTextOutput{std::move(output)}}};
    };
    ctx.client.push(ctx.broadcast_len,
                                    text_message(wire::message::text_output::CommandEcho{Text::new_truncate(std::string(line))}));
    std::optional<std::string> reply;
    auto parsed = parse(line);
    if (!parsed) {
        reply = std::move(parsed.error());
    } else if (*parsed) {
        reply = execute(ctx, **parsed);
    }
    if (reply) {
        ctx.client.push(ctx.broadcast_len,
                                        text_message(wire::message::text_output::CommandReply{Text::new_truncate(std::move(*reply))}));
    }
}

}  // namespace skarvelons::rules::commands
