/*
 * Runs the dedicated server process. `run` checks the privacy text and the bind address, loads
 * every game named on the command line into a router, binds the socket and creates the endpoint.
 * It then starts the accept loop and, if enabled, LAN discovery before handing the terminal to the
 * console on the blocking pool. Once the console returns, it waits for the accept loop to end,
 * stops LAN discovery and waits for it, and only then returns the console's error, if any. Ctrl-C
 * presses are counted by a detached task; the console decides when the server stops.
 */
#include "net/server/run.hpp"

#include "net/server/load_config.hpp"
#include "net/server/make_game.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/address.hpp>
#include <asio/this_coro.hpp>

#include <iostream>
#include <memory>
#include <optional>

#include "log/log.hpp"
#include "net/address/addr_text.hpp"
#include "net/lan_discovery/server.hpp"
#include "net/runtime/blocking.hpp"
#include "net/runtime/ctrl_c.hpp"
#include "net/runtime/notify.hpp"
#include "net/server/console/repl.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/server/endpoint/router.hpp"
#include "net/socket/udp.hpp"
#include "utils/terminal/terminal.hpp"
#include "wire/hostname/hostname.hpp"
#include "wire/privacy/privacy.hpp"

namespace skarvelons::net::server {

namespace {

constexpr std::string_view log_target = "skarvelons::net::server";

using Result = std::expected<void, std::string>;
using skarvelons::net::runtime::notify::Notify;

// An IP address in its plain text form: IPv4 tried first, then IPv6; no host
// names and no IPv6 zone.
std::optional<asio::ip::address> parse_ip(const std::string& text) {
    asio::error_code ec;
    auto v4 = asio::ip::make_address_v4(text, ec);
    if (!ec) return asio::ip::address(v4);
    // Text with an IPv6 zone, such as "fe80::1%1", is refused here rather than parsed.
    if (text.find('%') != std::string::npos) return std::nullopt;
    auto v6 = asio::ip::make_address_v6(text, ec);
    if (!ec) return asio::ip::address(v6);
    return std::nullopt;
}

asio::awaitable<void> lan_discovery(asio::ip::udp::endpoint game_addr, std::shared_ptr<Notify> stop) {
    auto executor = co_await asio::this_coro::executor;
    auto server = lan_discovery::server::LanDiscoveryServer::try_new(executor, game_addr);
    // Failing to create it only logs a warning; returning still fires the task's completion
    // handler, so the wait for LAN discovery ends.
    if (!server) {
        log::warn(log_target, "failed creating LAN discovery: {}", server.error());
        co_return;
    }
    log::info(log_target, "Created LAN discovery server");
    co_await lan_discovery::server::LanDiscoveryServer::loop_forever(std::move(*server), std::move(stop));
}

// The address to bind, from its text and the port.
std::expected<asio::ip::udp::endpoint, std::string> bind_address(const ServerArgs& args) {
    auto ip = parse_ip(args.addr);
    // Host names are not resolved: the text must be an IPv4 or IPv6 literal.
    if (!ip) return std::unexpected(std::string("invalid address: invalid IP address syntax"));
    return asio::ip::udp::endpoint(*ip, args.port);
}

// One game server behind the router for every entry named on the command line.
asio::awaitable<Result> add_game_servers(endpoint::router::Router& router, ServerArgs args, GameExecutors games,
                                         wire::privacy::PrivacyConfig privacy, std::shared_ptr<Notify> changed) {
    // Entries are loaded in command-line order; the first that fails ends the run, its error
    // prefixed with the step that failed.
    for (const std::string& entry_text : args.game_servers) {
        auto entry = endpoint::router::RouterEntry::try_new(entry_text);
        if (!entry) co_return Result(std::unexpect, "invalid router entry: " + entry.error());
        auto load = load_config(entry->path.str());
        auto config = co_await std::move(load);
        if (!config) co_return Result(std::unexpect, "failed loading config: " + config.error());
        // games() is called once per game, so each may get its own executor.
        auto game = endpoint::router::GameServer::try_new(games(), std::move(*config), entry->path, privacy, changed,
                                                          game_maker(args.sanity_checks));
        if (!game) co_return Result(std::unexpect, "failed creating game server: " + game.error());
        auto added = router.add_game_server(std::move(entry->game_id), std::move(*game));
        if (!added) co_return Result(std::unexpect, "failed adding game server: " + added.error());
    }
    co_return Result{};
}

// Only counts and logs the presses: the console stops the server, the fourth
// press ends the process.
void count_ctrl_c(const asio::any_io_executor& executor) {
    asio::co_spawn(
        executor,
        [handler = skarvelons::net::runtime::ctrl_c::CtrlCHandler()]() mutable -> asio::awaitable<void> {
            co_await handler.listen();
        },
        asio::detached);
}

// Builds the endpoint's options; only an invalid server name fails.
std::expected<endpoint::EndpointArgs, std::string> endpoint_args_of(const ServerArgs& args) {
    std::optional<wire::hostname::Hostname> server_name;
    // A server name is checked only when given, and is used only for publishing.
    if (args.server_name) {
        auto checked = wire::hostname::Hostname::try_new(*args.server_name);
        if (!checked) return std::unexpected("cannot create endpoint args: invalid hostname: " + checked.error());
        server_name = std::move(*checked);
    }
    endpoint::EndpointArgs endpoint_args;
    // A certificate is used only when both paths are given; one path alone is ignored.
    if (args.cert_path && args.key_path) endpoint_args.cert = endpoint::CertInfo{*args.cert_path, *args.key_path};
    if (args.publish_addr) {
        // game_port starts as the requested port and is replaced in `run` by the bound one.
        endpoint_args.publishing = endpoint::publish::publishing::PublishingArgs{
            .addr = *args.publish_addr,
            .hostname = server_name,
            .port = args.publish_port,
            .game_port = args.port,
        };
    }
    endpoint_args.accept_publications = args.accept_publications;
    return endpoint_args;
}

std::expected<asio::ip::udp::socket, std::string> bind_socket(const asio::any_io_executor& executor,
                                                              const asio::ip::udp::endpoint& bind_addr) {
    auto socket = net::socket::udp::create(executor, bind_addr);
    if (!socket) {
        return std::unexpected(fmt::format("failed binding socket on {}: {}", net::address::to_string(bind_addr),
                                           socket.error().message()));
    }
    return std::move(*socket);
}

// With port 0 the system chose the port: that one is announced everywhere.
asio::ip::udp::endpoint announced_address(const asio::ip::udp::socket& socket,
                                          const asio::ip::udp::endpoint& bind_addr) {
    asio::error_code ec;
    const asio::ip::udp::endpoint bound = socket.local_endpoint(ec);
    // Example: binding port 0 may give 51234, which is then announced; if the local endpoint
    // cannot be read, the requested address is used.
    return ec ? bind_addr : bound;
}

// The accept loop and LAN discovery: started before the console, waited for
// after it, so no task of this server is left to the runtime's end.
struct BackgroundTasks {
    std::shared_ptr<Notify> accept_done = std::make_shared<Notify>();
    // Tickets are taken when the tasks are set up, before start_background_tasks spawns them.
    Notify::Ticket accept_ticket = accept_done->ticket();
    std::shared_ptr<Notify> lan_stop = std::make_shared<Notify>();
    std::shared_ptr<Notify> lan_done = std::make_shared<Notify>();
    Notify::Ticket lan_ticket = lan_done->ticket();
    // True only when LAN discovery was spawned; lan_done is notified only by that task.
    bool lan = false;
};

BackgroundTasks start_background_tasks(const asio::any_io_executor& executor,
                                       std::shared_ptr<endpoint::ServerEndpoint> endpoint,
                                       asio::ip::udp::endpoint game_addr, LanDiscoverySetting lan_discovery_setting) {
    BackgroundTasks tasks;
    asio::co_spawn(executor, endpoint::ServerEndpoint::run(std::move(endpoint)),
                   [done = tasks.accept_done](std::exception_ptr) { done->notify_waiters(); });
    tasks.lan = lan_discovery_setting == LanDiscoverySetting::Enabled;
    if (tasks.lan) {
        asio::co_spawn(executor, lan_discovery(game_addr, tasks.lan_stop),
                       [done = tasks.lan_done](std::exception_ptr) { done->notify_waiters(); });
    }
    return tasks;
}

asio::awaitable<void> wait_for_background_tasks(BackgroundTasks tasks) {
    // The console closes the endpoint, which ends the accept loop; only then is LAN discovery told
    // to stop, and it is waited for only if it was started, since nothing else notifies lan_done.
    co_await tasks.accept_done->wait(tasks.accept_ticket);
    tasks.lan_stop->notify_waiters();
    if (tasks.lan) co_await tasks.lan_done->wait(tasks.lan_ticket);
}

}  // namespace

asio::awaitable<Result> run(ServerArgs args, GameExecutors games) {
    auto executor = co_await asio::this_coro::executor;
    // Without a source of game executors, every game runs on this task's executor.
    if (!games) games = [executor] { return executor; };

    auto privacy = wire::privacy::PrivacyConfig::try_from_str(args.privacy);
    if (!privacy) co_return Result(std::unexpect, "invalid default privacy config: " + privacy.error());
    auto bind_addr = bind_address(args);
    if (!bind_addr) co_return Result(std::unexpect, bind_addr.error());

    auto changed = std::make_shared<Notify>();
    // The router starts with the requested port and gets the bound one after binding.
    endpoint::router::Router router(changed, args.port);
    auto adding = add_game_servers(router, args, games, *privacy, changed);
    auto added = co_await std::move(adding);
    // Errors from adding games come back already prefixed.
    if (!added) co_return added;

    // Started once the games have loaded, before the socket is bound.
    count_ctrl_c(executor);

    auto endpoint_args = endpoint_args_of(args);
    if (!endpoint_args) co_return Result(std::unexpect, endpoint_args.error());
    auto socket = bind_socket(executor, *bind_addr);
    if (!socket) co_return Result(std::unexpect, socket.error());
    const asio::ip::udp::endpoint game_addr = announced_address(*socket, *bind_addr);
    router.set_port(game_addr.port());
    // With port 0 requested, publishing must carry the port actually bound.
    if (endpoint_args->publishing) endpoint_args->publishing->game_port = game_addr.port();

    auto create = endpoint::ServerEndpoint::try_new(std::move(*endpoint_args), std::move(router), std::move(*socket));
    auto endpoint = co_await std::move(create);
    if (!endpoint) co_return Result(std::unexpect, "failed creating server endpoint: " + endpoint.error());
    log::info(log_target, "Starting the server!");
    log::info(log_target, "listening, addr = {}", game_addr);

    // Started before the console so connections are accepted while it runs.
    BackgroundTasks background = start_background_tasks(executor, *endpoint, game_addr, args.lan_discovery);

    // The console blocks its thread, so it runs on the runtime's blocking
    // pool (joined before the runtime is freed); it closes the endpoint when
    // it ends.
    console::StartGame start_game = console::game_starter(games, changed, game_maker(args.sanity_checks));
    auto repl = std::make_shared<console::Repl>(*endpoint, std::move(start_game), *privacy, std::cout,
                                                skarvelons::utils::terminal::colours_enabled());
    // The repl is shared with the blocking job so it lives until run_stdin returns.
    auto console = skarvelons::net::runtime::blocking::run([repl] { return repl->run_stdin(); });
    auto console_done = co_await std::move(console);
    // A console that failed on its thread has not closed the endpoint.
    if (!console_done) (*endpoint)->close();

    auto waiting = wait_for_background_tasks(std::move(background));
    co_await std::move(waiting);
    // A console error is returned only after the background tasks have ended.
    if (console_done && !*console_done) co_return Result(std::unexpect, console_done->error());
    co_return Result{};
}

}  // namespace skarvelons::net::server
