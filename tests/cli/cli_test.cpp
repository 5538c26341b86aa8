/*
 * Tests Cli::parse, which turns an argument list into either a Cli with an optional Command or an
 * integer exit code. Help and version text go to the out stream with code 0. Usage errors go to
 * the err stream with code 2, prefixed by "error: " and followed by the usage line. parse and
 * command_of add a program path and capture both streams. The tests then compare whole Command
 * values against defaults and fully set options for play, info, server and save-blocks.
 */
#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace skarvelons {
namespace {

// Keeps both streams' text next to the result, so tests can check which stream was written and
// that the other stayed empty.
struct Parsed {
    std::expected<Cli, int> cli;
    std::string out;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    // parse treats the first element as the program path and uses its file name in the usage text,
    // so every call gets one prepended.
    args.insert(args.begin(), "/some/dir/skarvelons");
    std::ostringstream out, err;
    auto cli = Cli::parse(args, out, err);
    return {std::move(cli), out.str(), err.str()};
}

Command command_of(std::vector<std::string> args) {
    auto p = parse(args);
    EXPECT_TRUE(p.cli.has_value()) << p.err;
    // After recording a failure, this returns a default Play so the caller's comparison still runs
    // on a value rather than dereferencing an empty optional.
    if (!p.cli || !p.cli->command) {
        ADD_FAILURE() << "no command";
        return Command{Command::Play{}};
    }
    return *p.cli->command;
}

TEST(Cli, NoArgumentsMeansNoCommand) {
    // An empty argument list is not an error. It gives a Cli with no command.
    auto p = parse({});
    ASSERT_TRUE(p.cli.has_value());
    EXPECT_FALSE(p.cli->command.has_value());
}

TEST(Cli, PlayDefaultsAndValues) {
    EXPECT_EQ(command_of({"play"}), Command{Command::Play{}});
    // Host and game id are positional and the rest are options. Port 0 is accepted, and -e sets
    // spectate.
    Command::Play full{
        .host = "example.org",
        .game_id = "ctf",
        .port = 0,
        .singleplayer = false,
        .spectate = true,
        .name = "Åse",
        .colour = "#ff0000",
        .sanity_checks = true,
    };
    EXPECT_EQ(command_of({"play", "example.org", "ctf", "-p", "0", "-e", "--name", "Åse", "-c", "#ff0000",
                          "--sanity-checks"}),
              Command{full});
    Command::Play single{};
    single.singleplayer = true;
    EXPECT_EQ(command_of({"play", "--singleplayer"}), Command{single});
    // An empty name is still a given name.
    auto empty_name = std::get<Command::Play>(command_of({"play", "-n", ""}).value);
    EXPECT_EQ(empty_name.name, "");
}

TEST(Cli, InfoDefaultsAndValues) {
    EXPECT_EQ(command_of({"info"}), Command{Command::Info{}});
    // A long --port works on info when a host is given. Without one, -p is a usage error (see the
    // error cases).
    EXPECT_EQ(command_of({"info", "10.0.0.1", "--port", "65535"}), (Command{Command::Info{"10.0.0.1", 65535}}));
}

TEST(Cli, ServerDefaultsAndValues) {
    EXPECT_EQ(command_of({"server"}), Command{Command::Server{}});
    // Game servers are positional and keep their order and text as given, including the "ctf:"
    // prefix.
    ServerArgs args{
        .game_servers = {"b.ron", "ctf:a.ron"},
        .addr = "0.0.0.0",
        .port = 1234,
        .cert_path = "cert.pem",
        .key_path = "key.pem",
        .lan_discovery = LanDiscoverySetting::Disabled,
        .privacy = "loopback/global",
        .publish_addr = "lists.example.org",
        .publish_port = 5,
        .server_name = "game.example.org",
        .accept_publications = true,
        .sanity_checks = true,
    };
    EXPECT_EQ(command_of({"server", "b.ron", "ctf:a.ron", "-a", "0.0.0.0", "-p", "1234", "--cert-path", "cert.pem",
                          "--key-path", "key.pem", "--lan-discovery", "disabled", "-P", "loopback/global",
                          "--publish", "lists.example.org", "--publish-port", "5", "--server-name",
                          "game.example.org", "--accept-publications", "--sanity-checks"}),
              Command{Command::Server{args}});
    // The setting must be lowercase: "Enabled" and "on" are refused below.
    auto enabled = std::get<Command::Server>(command_of({"server", "--lan-discovery", "enabled"}).value);
    EXPECT_EQ(enabled.args.lan_discovery, LanDiscoverySetting::Enabled);
}

TEST(Cli, SaveBlocksTakesOptions) {
    // Both -c and -o are required, and save-blocks takes no positionals.
    EXPECT_EQ(command_of({"save-blocks", "-c", "in.ron", "--output", "out.png"}),
              (Command{Command::SaveBlocks{"in.ron", "out.png"}}));
    // Paths take any bytes.
    auto bytes = std::get<Command::SaveBlocks>(command_of({"save-blocks", "-c", "\xff.ron", "-o", "o"}).value);
    // Names and privacy strings that are not valid UTF-8 ("\xff", "\xc3") are refused below, but
    // paths keep their raw bytes.
    EXPECT_EQ(bytes.config_path, std::filesystem::path("\xff.ron"));
}

TEST(Cli, PortsAcceptDecimalsUpTo65535) {
    struct Case {
        std::string value;
        std::optional<std::uint16_t> port;
    };
    // Only plain decimal digits with optional leading zeros and an optional '+' pass, up to 65535.
    // Overflow, a sign of '-', an empty value, hex and trailing junk all exit with 2.
    const Case cases[] = {
        {"0", 0}, {"65535", 65535}, {"4080", 4080}, {"010", 10}, {"+7", 7},
        {"65536", {}}, {"-1", {}}, {"", {}}, {"0x10", {}}, {"12a", {}}, {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        auto p = parse({"play", "-p", c.value});
        if (c.port) {
            ASSERT_TRUE(p.cli.has_value()) << c.value << ": " << p.err;
            EXPECT_EQ(std::get<Command::Play>(p.cli->command->value).port, *c.port);
        } else {
            ASSERT_FALSE(p.cli.has_value()) << c.value;
            EXPECT_EQ(p.cli.error(), 2) << c.value;
        }
    }
}

TEST(Cli, UsageErrorsExitWithTwo) {
    // Each case is an unknown command or flag, an explicit value conflicting with --singleplayer,
    // a port without a host, cert without key (or key without cert), a bad setting word, extra or
    // missing operands, --version after a subcommand, invalid UTF-8, or an unknown help topic.
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"--bogus"},
        {"play", "--bogus"},
        {"play", "-s", "10.0.0.1"},
        {"play", "-s", "host", "game"},
        {"play", "-s", "-p", "4080"},
        {"info", "-p", "1"},
        {"server", "--cert-path", "c.pem"},
        {"server", "--key-path", "k.pem"},
        {"server", "--lan-discovery", "Enabled"},
        {"server", "--lan-discovery", "on"},
        {"save-blocks", "a", "b"},
        {"save-blocks", "-c", "a"},
        {"save-blocks", "-o", "b"},
        {"play", "--version"},
        {"play", "-n", "\xff"},
        {"server", "-P", "\xc3"},
        {"help", "bogus"},
        {"play", "a", "b", "c"},
    };
    for (const auto& args : cases) {
        auto p = parse(args);
        ASSERT_FALSE(p.cli.has_value()) << args.front();
        EXPECT_EQ(p.cli.error(), 2) << args.front() << " " << (args.size() > 1 ? args[1] : "");
        // On a usage error, nothing reaches the out stream.
        EXPECT_TRUE(p.out.empty());
        EXPECT_NE(p.err.find("error: "), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("Usage: skarvelons"), std::string::npos) << p.err;
    }
}

TEST(Cli, ConflictsNeedExplicitValues) {
    // Defaults of host, game id and port do not conflict with --singleplayer.
    EXPECT_TRUE(parse({"play", "-s", "-e", "-n", "x", "-c", "red"}).cli.has_value());
    // Cert and key paths are accepted only together.
    EXPECT_TRUE(parse({"server", "--cert-path", "c", "--key-path", "k"}).cli.has_value());
}

TEST(Cli, HelpAndVersionExitWithZero) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{"--help"},
         {"A simple free-as-in-freedom multiplayer game.", "Usage: skarvelons", "play",
          "Starts a game immediately rather than opening the GUI", "Requests build information about a server or the client",
          "Starts a server", "Saves the block map generated from a configuration file to an image", "help"}},
        {{"-h"}, {"Usage: skarvelons"}},
        {{"--version"}, {"1.4.3"}},
        {{"-V"}, {"1.4.3"}},
        {{"play", "--help"},
         {"Usage: skarvelons play", "HOST", "GAME_ID", "-p,--port PORT", "4080", "The address of the server",
          "The game id of the server to join", "The UDP port of the server", "-s,--singleplayer",
          "Plays singleplayer rather than multiplayer", "-e,--spectate", "Requests to join as a spectator",
          "-n,--name NAME", "Joins the game with this name", "-c,--colour COLOUR", "Joins the game with this colour",
          "--sanity-checks", "Whether to check sanity checks sent by the server"}},
        {{"info", "--help"},
         {"Usage: skarvelons info", "HOST", "The address of the server, skip this to print info about the client",
          "The UDP port of the server"}},
        {{"server", "-h"},
         {"Starts a server", "Usage: skarvelons server", "GAME_SERVERS", "List of game servers to start",
          "-a,--address ADDRESS", "The address to bind on", "-p,--port PORT", "The UDP port to listen to",
          "--cert-path PATH", "The path of the certificate chain in PEM format", "--key-path PATH",
          "The path of the private key in PEM format", "--lan-discovery SETTING", "Whether LAN discovery is enabled",
          "-P,--privacy PRIVACY", "local", "Default game server privacy config", "--publish ADDRESS",
          "Publishes game servers to this address", "--publish-port PORT",
          "Destination UDP port used when making the publication request", "--server-name NAME",
          "The server's hostname published to a publication server", "--accept-publications",
          "Whether to accept publications and include them in discovery results",
          "Whether to periodically send copies of the world to allow clients to perform sanity checks"}},
        {{"save-blocks", "--help"},
         {"Saves the block map generated from a configuration file to an image", "Usage: skarvelons save-blocks",
          "-c,--config PATH", "Path of the input configuration file", "-o,--output PATH",
          "Path of the output image file of the blocks in the world"}},
        {{"help"}, {"A simple free-as-in-freedom multiplayer game.", "Usage: skarvelons [OPTIONS]"}},
        {{"help", "server"}, {"Starts a server", "Usage: skarvelons server", "--cert-path PATH"}},
    };
    // Help and version are reported as code 0 with text on out and nothing on err. Each listed
    // fragment must appear in the output.
    for (const auto& c : cases) {
        auto p = parse(c.args);
        ASSERT_FALSE(p.cli.has_value()) << c.args.front();
        EXPECT_EQ(p.cli.error(), 0) << c.args.front();
        EXPECT_TRUE(p.err.empty()) << p.err;
        for (const auto& text : c.texts) {
            EXPECT_NE(p.out.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << p.out;
        }
    }
}

TEST(Cli, ProgramNameIsTheFileNameOfTheFirstArgument) {
    std::ostringstream out, err;
    // Only the file name "skv" of the given path appears in the usage line, not its directory.
    auto cli = Cli::parse({"/opt/game/skv", "--bogus"}, out, err);
    ASSERT_FALSE(cli.has_value());
    EXPECT_NE(err.str().find("Usage: skv"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace skarvelons
