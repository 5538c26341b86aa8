/*
 * Parses the command line into a Cli that holds at most one Command. define registers every
 * subcommand and option on a CLI11 app, storing values as strings in Texts with validators for
 * ports and UTF-8. Cli::parse runs the parse, turns help, version and parse errors into an exit
 * code, and answers the help subcommand itself. Otherwise it converts the texts with to_command.
 * Usage errors print the usage of the deepest subcommand reached and return 2; help and version
 * return 0.
 */
#include "cli/cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

#include "utils/utf8/utf8.hpp"

namespace skarvelons {

namespace {

// Appears in the --version output as "skarvelons 1.4.3".
constexpr const char* version = "1.4.3";

// Every decimal number from 0 to 65535 (a leading "+" allowed).
std::optional<std::uint16_t> parse_u16(std::string_view s) {
    // The plus is removed before the empty check, so "+" alone gives none.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after every digit keeps value at most 655359, so it cannot wrap; "+080" gives
        // 80 and "65536" gives none.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

const CLI::Validator port_check(
    [](std::string& s) -> std::string {
        // A CLI11 validator passes on an empty string and fails with any other, which becomes the
        // error message.
        if (parse_u16(s)) return {};
        return "'" + s + "' is not a number from 0 to 65535";
    },
    "");

const CLI::Validator utf8_check(
    [](std::string& s) -> std::string {
        if (utils::utf8::is_valid(s)) return {};
        return "invalid UTF-8 was detected in one or more arguments";
    },
    "");

// Values are parsed as texts (defaults included) and converted afterwards.
struct Texts {
    // play
    std::string play_host = "127.0.0.1", play_game_id, play_port = "4080";
    bool singleplayer = false, spectate = false, play_sanity = false;
    std::string name, colour;
    // info
    std::string info_host, info_port = "4080";
    // server
    std::vector<std::string> game_servers;
    // These defaults match the default_str values shown in help, so an option left out converts
    // the same as one given with its default.
    std::string addr = "::", server_port = "4080", cert_path, key_path, lan_discovery = "enabled",
                privacy = "local", publish_addr, publish_port = "4080", server_name;
    bool accept_publications = false, server_sanity = false;
    // save-blocks
    std::string config_path, output_path;
    // help
    std::vector<std::string> help_names;
};

struct Definition {
    // Owns the subcommands; the pointers below point into it and stay valid while it lives.
    CLI::App app;
    CLI::App* play;
    CLI::App* info;
    CLI::App* server;
    CLI::App* save_blocks;
    CLI::App* help;
};

// Every free-text option is checked to be valid UTF-8.
CLI::Option* text(CLI::Option* opt, const char* value_name) { return opt->type_name(value_name)->check(utf8_check); }
// Every port option shows a default of 4080, matching the 4080 each port text starts with.
CLI::Option* port(CLI::Option* opt) { return opt->type_name("PORT")->check(port_check)->default_str("4080"); }

void define(Definition& d, Texts& t) {
    CLI::App& app = d.app;
    app.set_version_flag("-V,--version", std::string("skarvelons ") + version, "Print version");
    app.set_help_flag("-h,--help", "Print help");
    // At most one subcommand; none leaves the Cli without a command.
    app.require_subcommand(0, 1);

    d.play = app.add_subcommand("play", "Starts a game immediately rather than opening the GUI");
    auto* play_host = text(d.play->add_option("HOST", t.play_host, "The address of the server"), "")
                          ->default_str("127.0.0.1");
    auto* play_game_id =
        text(d.play->add_option("GAME_ID", t.play_game_id, "The game id of the server to join"), "")->default_str("");
    auto* play_port = port(d.play->add_option("-p,--port", t.play_port, "The UDP port of the server"));
    auto* singleplayer =
        d.play->add_flag("-s,--singleplayer", t.singleplayer, "Plays singleplayer rather than multiplayer");
    d.play->add_flag("-e,--spectate", t.spectate, "Requests to join as a spectator");
    text(d.play->add_option("-n,--name", t.name, "Joins the game with this name"), "NAME");
    text(d.play->add_option("-c,--colour", t.colour, "Joins the game with this colour"), "COLOUR");
    d.play->add_flag("--sanity-checks", t.play_sanity, "Whether to check sanity checks sent by the server");
    // A host, game id or port given together with -s is a usage error.
    play_host->excludes(singleplayer);
    play_game_id->excludes(singleplayer);
    play_port->excludes(singleplayer);

    d.info = app.add_subcommand("info", "Requests build information about a server or the client");
    auto* info_host = text(d.info->add_option("HOST", t.info_host,
                                              "The address of the server, skip this to print info about the client"),
                           "");
    // A port without a host is a usage error.
    port(d.info->add_option("-p,--port", t.info_port, "The UDP port of the server"))->needs(info_host);

    d.server = app.add_subcommand("server", "Starts a server");
    text(d.server->add_option("GAME_SERVERS", t.game_servers, "List of game servers to start"), "");
    text(d.server->add_option("-a,--address", t.addr, "The address to bind on"), "ADDRESS")->default_str("::");
    port(d.server->add_option("-p,--port", t.server_port, "The UDP port to listen to"));
    auto* cert = text(d.server->add_option("--cert-path", t.cert_path, "The path of the certificate chain in PEM format"),
                      "PATH");
    auto* key =
        text(d.server->add_option("--key-path", t.key_path, "The path of the private key in PEM format"), "PATH");
    // The certificate and the key must be given together.
    cert->needs(key);
    key->needs(cert);
    d.server->add_option("--lan-discovery", t.lan_discovery, "Whether LAN discovery is enabled")
        ->type_name("SETTING")
        ->check(CLI::IsMember({"enabled", "disabled"}))
        ->default_str("enabled");
    text(d.server->add_option("-P,--privacy", t.privacy, "Default game server privacy config"), "PRIVACY")
        ->default_str("local");
    text(d.server->add_option("--publish", t.publish_addr, "Publishes game servers to this address"), "ADDRESS");
    port(d.server->add_option("--publish-port", t.publish_port,
                              "Destination UDP port used when making the publication request"));
    text(d.server->add_option("--server-name", t.server_name, "The server's hostname published to a publication server"),
         "NAME");
    d.server
        ->add_flag("--accept-publications", t.accept_publications,
                   "Whether to accept publications and include them in discovery results")
        ->default_str("false");
    d.server
        ->add_flag("--sanity-checks", t.server_sanity,
                   "Whether to periodically send copies of the world to allow clients to perform sanity checks")
        ->default_str("false");

    d.save_blocks =
        app.add_subcommand("save-blocks", "Saves the block map generated from a configuration file to an image");
    d.save_blocks->add_option("-c,--config", t.config_path, "Path of the input configuration file")
        ->type_name("PATH")
        ->required();
    d.save_blocks->add_option("-o,--output", t.output_path, "Path of the output image file of the blocks in the world")
        ->type_name("PATH")
        ->required();

    d.help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    d.help->add_option("COMMAND", t.help_names, "Print help for the subcommand(s)")->type_name("");
}

std::optional<std::string> given(const CLI::App* sub, const char* name, const std::string& value) {
    // count is zero for an option left out, so its default text becomes none rather than a value.
    if (sub->count(name) == 0) return std::nullopt;
    return value;
}

Command to_command(const Definition& d, const Texts& t) {
    // Ports were checked by port_check or kept their 4080 default, so dereferencing parse_u16
    // always finds a value.
    if (d.play->parsed()) {
        return {Command::Play{
            .host = t.play_host,
            .game_id = t.play_game_id,
            .port = *parse_u16(t.play_port),
            .singleplayer = t.singleplayer,
            .spectate = t.spectate,
            .name = given(d.play, "--name", t.name),
            .colour = given(d.play, "--colour", t.colour),
            .sanity_checks = t.play_sanity,
        }};
    }
    if (d.info->parsed()) {
        return {Command::Info{.host = given(d.info, "HOST", t.info_host), .port = *parse_u16(t.info_port)}};
    }
    if (d.server->parsed()) {
        // IsMember allows only enabled or disabled, so anything but disabled maps to Enabled.
        return {Command::Server{ServerArgs{
            .game_servers = t.game_servers,
            .addr = t.addr,
            .port = *parse_u16(t.server_port),
            .cert_path = given(d.server, "--cert-path", t.cert_path),
            .key_path = given(d.server, "--key-path", t.key_path),
            .lan_discovery = t.lan_discovery == "disabled" ? LanDiscoverySetting::Disabled : LanDiscoverySetting::Enabled,
            .privacy = t.privacy,
            .publish_addr = given(d.server, "--publish", t.publish_addr),
            .publish_port = *parse_u16(t.publish_port),
            .server_name = given(d.server, "--server-name", t.server_name),
            .accept_publications = t.accept_publications,
            .sanity_checks = t.server_sanity,
        }}};
    }
    // Reached only for save-blocks, since parse calls this only after one of the four subcommands
    // was parsed.
    return {Command::SaveBlocks{t.config_path, t.output_path}};
}

// The subcommand the parse reached, and its name as the usage shows it.
std::pair<const CLI::App*, std::string> reached(const CLI::App& app) {
    const CLI::App* cur = &app;
    std::string name = app.get_name();
    // get_subcommands() lists the parsed subcommands, so this follows the chain the arguments
    // selected, e.g. "skarvelons server".
    while (!cur->get_subcommands().empty()) {
        cur = cur->get_subcommands().front();
        name += " " + cur->get_name();
    }
    return {cur, name};
}

int usage_error(const CLI::App& app, const std::string& message, std::ostream& err) {
    auto [sub, name] = reached(app);
    err << "error: " << message << "\n\n"
        << CLI::Formatter().make_usage(sub, name) << "\nFor more information, try '--help'.\n";
    err.flush();
    // 2 is the exit code of every usage error.
    return 2;
}

}  // namespace

std::expected<Cli, int> Cli::parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The program name is the file name of the first argument; no arguments or an empty file name
    // fall back to "skarvelons".
    std::string program = args.empty() ? "skarvelons" : std::filesystem::path(args.front()).filename().string();
    if (program.empty()) program = "skarvelons";
    Definition d{CLI::App("A simple free-as-in-freedom multiplayer game.", program), nullptr, nullptr, nullptr, nullptr,
                 nullptr};
    Texts t;
    define(d, t);

    // The vector form of CLI11's parse consumes arguments from the back, so they are reversed and
    // the program name, now last, is dropped.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    if (!reversed.empty()) reversed.pop_back();
    try {
        d.app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // exit prints the help; a zero result maps to 0 and any other result to the usage code 2.
        return std::unexpected(d.app.exit(e, out, err) == 0 ? 0 : 2);
    } catch (const CLI::CallForAllHelp& e) {
        return std::unexpected(d.app.exit(e, out, err) == 0 ? 0 : 2);
    } catch (const CLI::CallForVersion& e) {
        // e.what() carries the text set by set_version_flag.
        out << e.what() << '\n';
        out.flush();
        return std::unexpected(0);
    } catch (const CLI::ParseError& e) {
        return std::unexpected(usage_error(d.app, e.what(), err));
    } catch (const std::exception& e) {
        return std::unexpected(usage_error(d.app, e.what(), err));
    }

    // The help subcommand is answered here and never becomes a Command; it exits with 0 after
    // printing.
    if (d.help->parsed()) {
        const CLI::App* target = &d.app;
        std::string name = program;
        // Only one name is accepted: "help play info" is rejected, naming info.
        if (t.help_names.size() > 1) {
            return std::unexpected(usage_error(d.app, "unrecognized subcommand '" + t.help_names[1] + "'", err));
        }
        if (!t.help_names.empty()) {
            const std::string& sub = t.help_names.front();
            const CLI::App* found = nullptr;
            // Names are compared exactly; a match switches the help to that subcommand and extends
            // the usage name.
            for (const CLI::App* s : {d.play, d.info, d.server, d.save_blocks, d.help}) {
                if (s->get_name() == sub) found = s;
            }
            if (!found) return std::unexpected(usage_error(d.app, "unrecognized subcommand '" + sub + "'", err));
            target = found;
            name += " " + sub;
        }
        out << d.app.get_formatter()->make_help(target, name, CLI::AppFormatMode::Normal);
        out.flush();
        return std::unexpected(0);
    }

    Cli cli;
    // With no subcommand, the returned Cli keeps its default command.
    if (d.play->parsed() || d.info->parsed() || d.server->parsed() || d.save_blocks->parsed()) {
        cli.command = to_command(d, t);
    }
    return cli;
}

std::expected<Cli, int> Cli::parse(int argc, const char* const* argv) {
    // Copies argv into strings and sends help and errors to the standard streams.
    return parse(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}

}  // namespace skarvelons
