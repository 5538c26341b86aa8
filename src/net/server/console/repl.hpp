#pragma once
// The server console: reads one line at a time, runs the command it names and
// prints the reply on standard output. It ends with `exit`, at the end of its
// input or when reading fails, closing the endpoint first.

#include <asio/any_io_executor.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "net/runtime/notify.hpp"
#include "net/server/console/command.hpp"
#include "net/server/console/endpoint.hpp"
#include "net/server/console/line_reader.hpp"
#include "net/server/endpoint/router.hpp"
#include "net/server/load_config.hpp"
#include "utils/arc_str.hpp"
#include "wire/privacy/privacy.hpp"

namespace skarvelons::net::server::console {

// Starts a game server from a configuration file with the given privacy:
// loads it ("failed loading config: {e}") and starts the game ("failed
// creating game server: {e}").
using StartGame = std::function<std::expected<endpoint::router::GameServer, std::string>(
    const skarvelons::utils::ArcStr& path, wire::privacy::PrivacyConfig privacy)>;

// Game servers as the process runs them: the configuration file is loaded
// on the calling thread, then `GameServer::try_new` builds the game with
// `make_game` and starts its task on the executor `executors` gives for it;
// count changes wake `notify`.
template <class Make>
StartGame game_starter(GameExecutors executors, std::shared_ptr<skarvelons::net::runtime::notify::Notify> notify,
                       Make make_game) {
    return [executors = std::move(executors), notify = std::move(notify), make_game = std::move(make_game)](
               const skarvelons::utils::ArcStr& path,
               wire::privacy::PrivacyConfig privacy) -> std::expected<endpoint::router::GameServer, std::string> {
        auto config = rules::load_config_sync(path.view());
        if (!config) return std::unexpected("failed loading config: " + config.error());
        auto game = endpoint::router::GameServer::try_new(executors(), std::move(*config), path, privacy, notify,
                                                          make_game);
        if (!game) return std::unexpected("failed creating game server: " + game.error());
        return game;
    };
}

// Every game on the one executor.
template <class Make>
StartGame game_starter(asio::any_io_executor executor, std::shared_ptr<skarvelons::net::runtime::notify::Notify> notify,
                       Make make_game) {
    return game_starter(GameExecutors([executor = std::move(executor)] { return executor; }), std::move(notify),
                        std::move(make_game));
}

// ESC [H, ESC [2J, ESC [3J: cursor home, clear the screen and the scroll-back.
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[H\x1b[2J\x1b[3J";

class Repl {
public:
    // `out` takes every reply; `colour` says whether build information is
    // printed in colour there.
    Repl(std::shared_ptr<ConsoleEndpoint> endpoint, StartGame start_game, wire::privacy::PrivacyConfig default_privacy,
         std::ostream& out, bool colour);

    // Reads and runs lines until `exit`, the end of the input or a read error;
    // then closes the endpoint.
    void run(LineReader& input);
    // `run` on standard input; a line editor that cannot start is an error
    // (the endpoint is closed all the same).
    std::expected<void, std::string> run_stdin();

    // Runs one line; false when the console ends (`exit`).
    bool handle_line(std::string_view line);

    const wire::privacy::PrivacyConfig& default_privacy() const { return default_privacy_; }

private:
    bool execute(Command command);
    void help(const cmd::Help& c);
    void add(const cmd::Add& c);
    void remove(const cmd::Remove& c);
    void reload(const cmd::Reload& c);
    void rename(const cmd::Rename& c);
    void privacy(const cmd::Privacy& c);
    void status(const cmd::Status& c);
    void cert(const cmd::Cert& c);
    void info();
    void message(const cmd::Message& c);

    std::expected<endpoint::router::GameServer, std::string> create_game_server(
        const skarvelons::utils::ArcStr& path, std::optional<wire::privacy::PrivacyConfig> privacy);
    // "error: {command}: {text}"
    void fail(Kind kind, std::string_view text);
    void print(std::string_view text);

    std::shared_ptr<ConsoleEndpoint> endpoint_;
    StartGame start_game_;
    wire::privacy::PrivacyConfig default_privacy_;
    std::ostream& out_;
    bool colour_;
};

}  // namespace skarvelons::net::server::console
