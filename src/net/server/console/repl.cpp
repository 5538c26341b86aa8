/*
 * Runs the server console: each line from a `LineReader` is parsed into a `Command` and dispatched
 * to one handler per kind, which writes results and "error: ..." lines to `out_`. Handlers reach
 * the game servers through the endpoint's router lock. They take the read side for lookups and
 * status, and the write side only around the mutation itself, so starting a game or querying
 * publication happens outside it. The loop ends on `exit`, end of input or a read error, and the
 * endpoint is closed afterwards in each case. The default privacy lives here and fills in when
 * `add` gives none.
 */
#include "net/server/console/repl.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace skarvelons::net::server::console {

using endpoint::router::GameServer;
using endpoint::router::Router;

namespace {

// Merges several lambdas into one visitor for `std::visit`.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// "s" unless the count is 1.
std::string_view plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

Repl::Repl(std::shared_ptr<ConsoleEndpoint> endpoint, StartGame start_game, wire::privacy::PrivacyConfig default_privacy,
           std::ostream& out, bool colour)
    : endpoint_(std::move(endpoint)), start_game_(std::move(start_game)), default_privacy_(default_privacy),
      out_(out), colour_(colour) {}

void Repl::run(LineReader& input) {
    for (;;) {
        ReadResult result = input.read_line();
        if (auto* line = std::get_if<Line>(&result)) {
            // `handle_line` returns false only for `exit`, so that line never enters the history;
            // lines that failed to parse are still recorded.
            if (!handle_line(line->text)) break;
            input.add_history(line->text);
        } else if (std::holds_alternative<Interrupted>(result)) {
            // Ctrl+C dropped the line, or a signal cut the read short; a fresh prompt follows.
            continue;
        } else if (auto* error = std::get_if<ReadError>(&result)) {
            print("error reading line, exiting early: " + error->text + "\n");
            break;
        } else {
            break;  // end of input
        }
    }
    // Every way out of the loop shuts the endpoint down.
    endpoint_->close();
}

std::expected<void, std::string> Repl::run_stdin() {
    auto input = open_stdin();
    if (!input) {
        // The endpoint is closed here too, so the caller never has to close it on a failed start.
        endpoint_->close();
        return std::unexpected(input.error());
    }
    run(**input);
    return {};
}

bool Repl::handle_line(std::string_view line) {
    auto parsed = parse_line(line);
    // A bad line is reported and the console keeps running.
    if (!parsed) {
        print("error: " + parsed.error() + "\n");
        return true;
    }
    if (!*parsed) return true;
    return execute(std::move(**parsed));
}

bool Repl::execute(Command command) {
    return std::visit(Overloaded{
                          [&](const cmd::Help& c) { help(c); return true; },
                          [&](const cmd::Exit&) { return false; },
                          [&](const cmd::Clear&) {
                              out_ << CLEAR_SCREEN;
                              out_.flush();
                              // Resets the stream's error state so that later prints are not
                              // swallowed.
                              out_.clear();  // a failed flush is ignored
                              return true;
                          },
                          [&](const cmd::Add& c) { add(c); return true; },
                          [&](const cmd::Remove& c) { remove(c); return true; },
                          [&](const cmd::Reload& c) { reload(c); return true; },
                          [&](const cmd::Rename& c) { rename(c); return true; },
                          [&](const cmd::Privacy& c) { privacy(c); return true; },
                          [&](const cmd::Status& c) { status(c); return true; },
                          [&](const cmd::Cert& c) { cert(c); return true; },
                          [&](const cmd::Info&) { info(); return true; },
                          [&](const cmd::Message& c) { message(c); return true; },
                      },
                      command);
}

void Repl::print(std::string_view text) {
    out_ << text;
    out_.flush();
}

// E.g. `fail(Kind::Add, "x")` prints "error: add: x".
void Repl::fail(Kind kind, std::string_view text) { print(fmt::format("error: {}: {}\n", word(kind), text)); }

std::expected<GameServer, std::string> Repl::create_game_server(const skarvelons::utils::ArcStr& path,
                                                                std::optional<wire::privacy::PrivacyConfig> privacy) {
    // A privacy given with the command overrides the default.
    return start_game_(path, privacy.value_or(default_privacy_));
}

void Repl::help(const cmd::Help& c) {
    if (c.command) {
        print(help_text(*c.command));
        return;
    }
    std::string text = "Showing help of all commands:\n";
    // Help texts are joined in `ALL_KINDS` order; each already ends in a line feed.
    for (Kind kind : ALL_KINDS) text += help_text(kind);
    print(text);
}

void Repl::add(const cmd::Add& c) {
    // The game is started before the lock is taken, so the router is not held while its
    // configuration loads.
    auto game = create_game_server(c.entry.path, c.privacy);
    if (!game) return fail(Kind::Add, game.error());
    std::expected<void, std::string> added;
    {
        auto router = endpoint_->router().write();
        added = router->add_game_server(c.entry.game_id, std::move(*game));
    }
    if (!added) fail(Kind::Add, "failed adding game server: " + added.error());
}

void Repl::remove(const cmd::Remove& c) {
    bool found;
    {
        auto router = endpoint_->router().write();
        // Success is judged only by whether a server under that id was present.
        found = router->remove(c.game_id).has_value();  // the game ends here
    }
    if (!found) {
        fail(Kind::Remove, fmt::format("cannot remove game server: game server with id \"{}\" not found", c.game_id));
    }
}

void Repl::reload(const cmd::Reload& c) {
    skarvelons::utils::ArcStr path;
    wire::privacy::PrivacyConfig privacy;
    {
        // Path and privacy are copied under the read lock, which is released before the new server
        // is built.
        auto router = endpoint_->router().read();
        const GameServer* game = router->find(c.game_id);
        if (!game) return fail(Kind::Reload, fmt::format("game id \"{}\" does not exist", c.game_id));
        path = game->path();
        privacy = game->privacy();
    }
    // A configuration that fails leaves the running game in place.
    auto fresh = create_game_server(path, privacy);
    if (!fresh) return fail(Kind::Reload, fresh.error());

    std::optional<GameServer> old;
    std::string_view error;
    {
        auto router = endpoint_->router().write();
        // The write lock stays held from `take` to `insert`, so no other writer sees the id
        // missing in between.
        old = router->take(c.game_id);
        if (!old) {
            error = "cannot find old server (possible race condition?)";
        } else if (std::filesystem::path(std::string(old->path().view())) ==
                   std::filesystem::path(std::string(fresh->path().view()))) {
            // The id is rebuilt from the command's string because `insert` takes a `GameId`.
            auto id = endpoint::router::GameId::try_new(c.game_id);
            router->insert(std::move(*id), std::move(*fresh));
            // Inserting is followed by a change notice in both branches.
            router->notify_changed();
        } else {
            // Another writer replaced the game meanwhile: keep what it put there.
            auto id = endpoint::router::GameId::try_new(c.game_id);
            router->insert(std::move(*id), std::move(*old));
            router->notify_changed();
            error = "paths of old and new server don't match (possible race condition?)";
        }
    }
    // An empty error means the reload succeeded, and success prints nothing.
    if (!error.empty()) fail(Kind::Reload, error);
}

void Repl::rename(const cmd::Rename& c) {
    std::expected<void, Router::RenameError> renamed;
    {
        auto router = endpoint_->router().write();
        renamed = router->rename(c.old_id, c.new_id);
    }
    if (renamed) return;
    // Each rename error maps to its own message.
    switch (renamed.error()) {
        case Router::RenameError::Equal:
            return fail(Kind::Rename, "equal game ids given");
        case Router::RenameError::Missing:
            return fail(Kind::Rename, fmt::format("game id \"{}\" does not exist", c.old_id.view()));
        case Router::RenameError::Taken:
            return fail(Kind::Rename, fmt::format("new game id \"{}\" already exists", c.new_id.view()));
    }
}

void Repl::privacy(const cmd::Privacy& c) {
    std::visit(Overloaded{
                   [&](const cmd::Privacy::Show&) { print("Default privacy = " + default_privacy_.to_string() + "\n"); },
                   [&](const cmd::Privacy::SetDefault& set) {
                       // Only servers added later use the new default; running games keep their
                       // privacy.
                       default_privacy_ = set.privacy;
                       print("Updated default privacy config\n");
                   },
                   [&](const cmd::Privacy::SetGame& set) {
                       bool found;
                       {
                           auto router = endpoint_->router().write();
                           // `set_privacy` reports whether the id was found.
                           found = router->set_privacy(set.game_id, set.privacy);
                       }
                       if (!found) return fail(Kind::Privacy, fmt::format("game id \"{}\" does not exist", set.game_id));
                       print("Updated privacy config\n");
                   },
               },
               c.form);
}

void Repl::status(const cmd::Status& c) {
    std::string text;
    if (c.game_id) {
        {
            auto router = endpoint_->router().read();
            if (const GameServer* game = router->find(*c.game_id)) {
                text = fmt::format("Showing status of game server \"{}\":\n", *c.game_id);
                Router::write_server_status(text, *game);
            } else {
                text = fmt::format("No game server with id \"{}\" exists\n", *c.game_id);
            }
        }
        return print(text);
    }

    // The publication queries may block waiting for an answer and run without the router lock.
    if (auto publishing = endpoint_->publishing_status()) {
        text += "Publishing to " + publishing->address;
        if (!publishing->connected) text += " (connecting)";
        if (publishing->hostname) text += " with hostname of " + *publishing->hostname;
        text += '\n';
    } else {
        text += "Publishing disabled\n";
    }

    if (auto publications = endpoint_->publication_status()) {
        if (publications->empty()) {
            text += "Accepting publications from no servers\n";
        } else {
            // E.g. one server gives "1 server:", three give "3 servers:".
            text += fmt::format("Accepting publications from {} server{}:\n", publications->size(),
                                plural(publications->size()));
            for (const auto& server : *publications) {
                text += "   " + server.address.to_string();
                if (server.hostname) text += " (" + *server.hostname + ")";
                text += fmt::format(": {} game server{}\n", server.game_servers, plural(server.game_servers));
            }
        }
    } else {
        text += "Not accepting publications\n";
    }

    // A blank line separates the publication summary from the game list.
    text += '\n';
    {
        auto router = endpoint_->router().read();
        if (router->empty()) {
            text += "No game servers are running\n";
        } else {
            text += "Showing status of all game servers:\n";
            // Entries are separated by a blank line, with none before the first.
            bool first = true;
            for (const auto& [id, game] : router->game_servers()) {
                if (!first) text += '\n';
                first = false;
                text += fmt::format("\"{}\":\n", id.view());
                Router::write_server_status(text, game);
            }
        }
    }
    print(text);
}

void Repl::cert(const cmd::Cert& c) {
    auto loaded = endpoint_->load_cert_info(c.cert_path, c.key_path);
    if (!loaded) return fail(Kind::Cert, "failed loading certificate info: " + loaded.error());
    // The certificate is applied only after it has loaded, and a failure at either step prints its
    // own error.
    if (auto set = endpoint_->set_certificate(*loaded); !set) return fail(Kind::Cert, set.error());
    print("Successfully updated certificate information!\n");
}

void Repl::info() {
    std::string text;
    // `colour_` decides whether the build information is written with colour.
    endpoint_->info().write(text, colour_);
    print(text);
}

void Repl::message(const cmd::Message& c) {
    // The length is checked in bytes before `try_new`, so an overlong text is reported with both
    // sizes.
    if (c.text.size() > ServerMessage::max_len) {
        return fail(Kind::Message, fmt::format("admin message too long, expected at most {} bytes, got {}",
                                               ServerMessage::max_len, c.text.size()));
    }
    auto text = ServerMessage::try_new(c.text);
    // A refused target stops the command before anything is sent.
    auto send_all = [&]() -> std::expected<void, std::string> {
        auto router = endpoint_->router().read();
        std::optional<std::string> failed;
        auto send = [&](const GameServer& game) {
            // One game's failure does not stop sending to the others; only the last error is kept
            // and reported.
            if (auto sent = game.send_admin_message(*text); !sent) failed = sent.error();
        };
        if (c.game_ids.empty()) {
            for (const auto& [id, game] : router->game_servers()) send(game);
        } else {
            // Checked in the order given; sent in the order of the ids.
            std::map<std::string_view, const GameServer*> targets;
            for (const std::string& id : c.game_ids) {
                // Duplicates and unknown ids return before anything is sent.
                if (targets.contains(id)) return std::unexpected(fmt::format("duplicate game id \"{}\"", id));
                const GameServer* game = router->find(id);
                if (!game) return std::unexpected(fmt::format("game id \"{}\" does not exist", id));
                targets.emplace(id, game);
            }
            for (const auto& [id, game] : targets) send(*game);
        }
        if (failed) return std::unexpected(std::move(*failed));
        return {};
    };
    if (auto sent = send_all(); !sent) fail(Kind::Message, sent.error());
}

}  // namespace skarvelons::net::server::console
