#pragma once
// The dedicated server: every world configuration named on the command line
// becomes a running game server behind one router and one QUIC endpoint.

#include <asio/awaitable.hpp>

#include <expected>
#include <string>

#include "cli/cli.hpp"
#include "net/server/game_loop.hpp"

namespace skarvelons::net::server {

// Starts the game servers, binds the socket, creates the endpoint and serves
// until the console ends (then closes the endpoint and waits for its
// connections to finish). Start-up failures come back as one text, context
// first: "invalid default privacy config: ...", "invalid address: ...",
// "invalid router entry: ...", "failed loading config: ...", "failed creating
// game server: ...", "failed adding game server: ...", "cannot create
// endpoint args: ...", "failed binding socket on ...", "failed creating
// server endpoint: ...". Run as the body of the server mode's runtime. Each
// game's task runs where `games` says (none: on the body's executor).
asio::awaitable<std::expected<void, std::string>> run(ServerArgs args, GameExecutors games = {});

}  // namespace skarvelons::net::server
