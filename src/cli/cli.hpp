#pragma once
// The command line: what the one executable does and with which arguments.
// The definitions live in cli.cpp and are handed to CLI11, which writes the
// usage, help, version and error texts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace skarvelons {

enum class LanDiscoverySetting { Enabled, Disabled };

struct ServerArgs {
    std::vector<std::string> game_servers;
    std::string addr = "::";
    std::uint16_t port = 4080;
    std::optional<std::string> cert_path;
    std::optional<std::string> key_path;
    LanDiscoverySetting lan_discovery = LanDiscoverySetting::Enabled;
    std::string privacy = "local";
    std::optional<std::string> publish_addr;
    std::uint16_t publish_port = 4080;
    std::optional<std::string> server_name;
    bool accept_publications = false;
    bool sanity_checks = false;

    friend bool operator==(const ServerArgs&, const ServerArgs&) = default;
};

struct Command {
    struct Play {
        std::string host = "127.0.0.1";
        std::string game_id;
        std::uint16_t port = 4080;
        bool singleplayer = false;
        bool spectate = false;
        std::optional<std::string> name;
        std::optional<std::string> colour;
        bool sanity_checks = false;
        friend bool operator==(const Play&, const Play&) = default;
    };
    struct Info {
        std::optional<std::string> host;
        std::uint16_t port = 4080;
        friend bool operator==(const Info&, const Info&) = default;
    };
    struct Server {
        ServerArgs args;
        friend bool operator==(const Server&, const Server&) = default;
    };
    struct SaveBlocks {
        std::filesystem::path config_path;
        std::filesystem::path output_path;
        friend bool operator==(const SaveBlocks&, const SaveBlocks&) = default;
    };

    std::variant<Play, Info, Server, SaveBlocks> value;
    friend bool operator==(const Command&, const Command&) = default;
};

struct Cli {
    // Absent: no subcommand, the title screen.
    std::optional<Command> command;

    // Parses the process arguments (the first one names the program). Help and
    // version requests are printed on `out` and end with status 0, every
    // other command-line error on `err` with status 2: the error then holds
    // the status the process must exit with.
    static std::expected<Cli, int> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
    static std::expected<Cli, int> parse(int argc, const char* const* argv);
};

}  // namespace skarvelons
