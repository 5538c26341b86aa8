/*
 * Runs the graphical client. Each entry form blocks on a runtime that keeps the body on the
 * calling thread. The body finds the data root and settings, may join a match, then hands off to
 * Game::run. Game::run makes the event loop, starts the Ctrl-C listener, builds the graphics, the
 * context and the state manager, and drives the loop until the handler leaves it. Shut-down then
 * keeps a fixed order: states and graphics while the context lives, then the settings released and
 * saved once more within a limit, then the shared endpoint closed and idled, and last the
 * background tasks awaited.
 */
#include "client/shell/game.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "client/platform/event_loop.hpp"
#include "client/settings/file.hpp"
#include "client/settings/save_task.hpp"
#include "client/shell/filesystem.hpp"
#include "client/shell/final_tasks.hpp"
#include "client/shell/play_connection.hpp"
#include "client/shell/setup.hpp"
#include "client/shell/window_events.hpp"
#include "log/log.hpp"
#include "net/quic/wait_idle.hpp"
#include "net/runtime/ctrl_c.hpp"
#include "net/runtime/runtime.hpp"

namespace skarvelons::client::shell {

namespace {

constexpr std::string_view target = "skarvelons::game";

template <class MakeBody>
Result on_client_runtime(MakeBody make_body) {
    // The body (window, loop, states) stays on the calling thread.
    return net::runtime::block_on(std::move(make_body), {.body = net::runtime::Body::OnCaller});
}

// The player's style from the command line where given, else from the
// settings, which are only read.
wire::PlayRequest play_request(const settings::Config& settings, std::string game_id, bool spectate,
                              const std::optional<PlayerName>& name, const std::optional<world::Colour>& colour) {
    wire::PlayRequest request;
    request.game_id = std::move(game_id);
    request.spectate = spectate;
    if (name) {
        request.style.name = *name;
    } else {
        // The settings hold at most 100 bytes as well.
        auto from_settings = PlayerName::try_new(settings.name.as_str());
        if (from_settings) request.style.name = std::move(*from_settings);
    }
    // The colour needs no check: it is taken from the command line when given, otherwise from the
    // settings.
    request.style.colour = colour ? *colour : settings.colour;
    return request;
}

asio::awaitable<void> listen_ctrl_c(net::runtime::ctrl_c::CtrlCHandler::Counter counter, platform::LoopProxy proxy) {
    net::runtime::ctrl_c::CtrlCHandler handler(std::move(counter));
    // The loop may be gone already; a refused wake-up is of no concern.
    auto listening = handler.listen_with([proxy] { (void)proxy.send_wake_up(); });
    co_await std::move(listening);
}

// The phases of a run after its set-up, in order.

// The event loop with the window event handler until the handler leaves
// it. The run's result: the loop's failure, a state that could not be
// built, or the error the last state left with.
Result loop_until_exit(platform::EventLoop loop, GameContext& ctx, StateManager& states,
                       const std::atomic<std::uint8_t>& ctrl_c_count, settings::ConfigSaveTask& save_task) {
    // The handler forwards each serialised settings text to the save task, which outlives the loop
    // because it belongs to Game::run.
    WindowEventHandler handler(ctx, states, ctrl_c_count, [&save_task](std::optional<settings::SerialisedConfig> text) {
        save_task.save(std::move(text));
    });
    Result looped = platform::EventLoop::run(
        std::move(loop), [&handler](const platform::LoopEvent& e, platform::ActiveLoop& l) { handler(e, l); });
    if (!looped) log::error(target, "the event loop failed: {}", looped.error());
    // A state that could not be built is the run's error, reported once
    // everything is shut.
    if (handler.failure()) looped = std::unexpected(*handler.failure());
    log::debug(target, "shutting down");
    // The client's own end is its result, once it has shut down.
    if (looped && states.exit_error()) looped = std::unexpected(*states.exit_error());
    return looped;
}

// The states, then the graphics, while the context still exists for what
// they free.
void tear_down_graphics(GameContext& ctx, std::optional<StateManager>& states) {
    // The states are shut down with the context still complete. Then the graphics parts are reset
    // in the reverse of their order in the context.
    states->shut_down(ctx);
    states.reset();
    ctx.player_gfx = {};
    ctx.gui.reset();
    ctx.display.reset();
    ctx.window.reset();
}

// The settings, written once more if they changed. Nothing else may hold
// them by now.
asio::awaitable<void> save_last_settings(asio::any_io_executor executor, std::shared_ptr<SettingsCell> settings,
                                         settings::ConfigSaveTask save_task) {
    // Any other shared_ptr to the cell could borrow it after take has moved the value out, so a
    // second holder ends the client.
    if (settings.use_count() != 1) {
        log::error(target, "the settings are still referenced at shut-down ({} references)", settings.use_count());
        std::abort();
    }
    // take also aborts if a borrow is still live. Resetting the pointer afterwards destroys the
    // now-empty cell.
    settings::Config last = settings->take();
    settings.reset();
    // The text is empty when nothing changed. It is passed to finish either way, so the save task
    // always gets its final call.
    std::optional<settings::SerialisedConfig> text = last.serialise_if_changed();
    // The save runs as its own job so the wait can be bounded by settings_save_limit. A save that
    // outlasts the limit keeps running, because dropping the handle does not stop it.
    JoinHandle saving =
        JoinHandle::spawn(executor, settings::ConfigSaveTask::finish(std::move(save_task), std::move(text)));
    auto save_wait = saving.wait_for(settings_save_limit);
    const bool saved = co_await std::move(save_wait);
    if (!saved) {
        log::warn(target, "the settings were not saved within {} s, exiting without waiting for them",
                  settings_save_limit.count());
    }
}

// The shared endpoint's connections, then the tasks that must end before
// the process does.
asio::awaitable<void> drain_connections_and_tasks(EndpointContainer endpoints, FinalTasks final_tasks) {
    // take empties the container. When no endpoint was ever made there is nothing to close or wait
    // on.
    if (std::optional<net::quic::Endpoint> endpoint = endpoints.take()) {
        // The close comes before the idle wait, so open connections are told to end instead of
        // being waited out.
        endpoint->close(0, "");
        auto idle = net::quic::wait_idle_timeout(*endpoint);
        co_await std::move(idle);
    }
    auto finishing = FinalTasks::finish(std::move(final_tasks), final_tasks_limit);
    // The result is dropped because finish logs the unfinished tasks itself.
    const bool finished = co_await std::move(finishing);
    (void)finished;
}

asio::awaitable<Result> title_body(asio::any_io_executor executor) {
    auto creating = Game::create_fs_and_config();
    std::expected<FsAndConfig, std::string> fs = co_await std::move(creating);
    if (!fs) co_return std::unexpected(fs.error());
    // The title starts with an empty payload and an empty container, so an endpoint is made only
    // when a menu first asks for one.
    auto running = Game::run(executor, state_id::title, Payload{}, fs->data_root, EndpointContainer(executor),
                             std::move(fs->settings));
    Result result = co_await std::move(running);
    co_return result;
}

asio::awaitable<Result> singleplayer_body(asio::any_io_executor executor, bool spectate,
                                          std::optional<PlayerName> name, std::optional<world::Colour> colour,
                                          bool sanity_checks) {
    auto creating = Game::create_fs_and_config();
    std::expected<FsAndConfig, std::string> fs = co_await std::move(creating);
    if (!fs) co_return std::unexpected(fs.error());
    // The shared borrow ends with the lambda, before the connection and Game::run borrow the
    // settings again.
    wire::PlayRequest request = [&] {
        auto settings = fs->settings->borrow();
        return play_request(*settings, "", spectate, name, colour);
    }();
    // This join is synchronous and happens before any window exists. Its error ends the run with
    // nothing to tear down.
    std::expected<Payload, std::string> joined = connect_singleplayer(std::move(request), sanity_checks);
    if (!joined) co_return std::unexpected(joined.error());
    auto running = Game::run(executor, state_id::playing, std::move(*joined), fs->data_root,
                             EndpointContainer(executor), std::move(fs->settings));
    Result result = co_await std::move(running);
    co_return result;
}

asio::awaitable<Result> multiplayer_body(asio::any_io_executor executor, std::string host, std::string game_id,
                                         std::uint16_t port, bool spectate, std::optional<PlayerName> name,
                                         std::optional<world::Colour> colour, bool sanity_checks) {
    auto creating = Game::create_fs_and_config();
    std::expected<FsAndConfig, std::string> fs = co_await std::move(creating);
    if (!fs) co_return std::unexpected(fs.error());
    // A failure is reported by the connection, as its own.
    std::expected<net::quic::Endpoint, std::string> endpoint = net::quic::client_endpoint(executor);
    // Borrowed only inside the lambda, so no Ref is live across the co_await below.
    wire::PlayRequest request = [&] {
        auto settings = fs->settings->borrow();
        return play_request(*settings, game_id, spectate, name, colour);
    }();
    auto connecting = connect_multiplayer(host, port, std::move(request), endpoint, sanity_checks);
    std::expected<Payload, std::string> joined = co_await std::move(connecting);
    if (!joined) co_return std::unexpected(joined.error());
    // The endpoint used for the join goes into the container, so the shut-down closes it and waits
    // for it to go idle.
    EndpointContainer endpoints(executor);
    endpoints.put(std::move(*endpoint));
    auto running = Game::run(executor, state_id::playing, std::move(*joined), fs->data_root, std::move(endpoints),
                             std::move(fs->settings));
    Result result = co_await std::move(running);
    co_return result;
}

}  // namespace

Result Game::title() {
    return on_client_runtime([](asio::any_io_executor executor) { return title_body(std::move(executor)); });
}

Result Game::singleplayer(bool spectate, std::optional<PlayerName> name, std::optional<world::Colour> colour,
                          bool sanity_checks) {
    // The arguments are copied into the body coroutine's by-value parameters when the body is
    // made.
    return on_client_runtime([&](asio::any_io_executor executor) {
        return singleplayer_body(std::move(executor), spectate, name, colour, sanity_checks);
    });
}

Result Game::multiplayer(std::string host, std::string game_id, std::uint16_t port, bool spectate,
                         std::optional<PlayerName> name, std::optional<world::Colour> colour, bool sanity_checks) {
    return on_client_runtime([&](asio::any_io_executor executor) {
        return multiplayer_body(std::move(executor), host, game_id, port, spectate, name, colour, sanity_checks);
    });
}

// Only the data root can fail. load_or_create always yields a Config, made with the defaults when
// there is none.
asio::awaitable<std::expected<FsAndConfig, std::string>> Game::create_fs_and_config() {
    std::expected<std::filesystem::path, std::string> root = filesystem::data_root();
    if (!root) co_return std::unexpected(root.error());
    auto loading = settings::load_or_create(*root);
    settings::Config settings = co_await std::move(loading);
    co_return FsAndConfig{std::move(*root), std::make_shared<SettingsCell>(std::move(settings))};
}

asio::awaitable<Result> Game::run(asio::any_io_executor executor, StateId first, Payload payload,
                                  std::filesystem::path data_root, EndpointContainer endpoints,
                                  std::shared_ptr<SettingsCell> settings, StateFactory factory) {
    auto loop = platform::EventLoop::try_new();
    // This happens before the listener or the graphics start, so nothing is left to tear down.
    if (!loop) co_return std::unexpected(loop.error());

    // Counted from now on: a press during the set-up ends the loop at its
    // first event.
    auto ctrl_c_count = std::make_shared<std::atomic<std::uint8_t>>(0);
    // Detached: the listener is never joined and only holds the loop proxy and the counter.
    asio::co_spawn(executor, listen_ctrl_c(ctrl_c_count, loop->proxy()), asio::detached);

    // The borrow ends with the lambda, so the settings are free again before the states can take
    // an exclusive borrow.
    std::expected<GraphicsSetup, std::string> graphics = [&] {
        auto s = settings->borrow();
        return setup_graphics(*loop, data_root, *s);
    }();
    if (!graphics) co_return std::unexpected(graphics.error());

    // ctx.settings is a second reference to the cell; it must be dropped before save_last_settings
    // checks the count.
    GameContext ctx{
        .window = std::move(graphics->window),
        .display = std::move(graphics->display),
        .gui = std::move(graphics->gui),
        .final_tasks = {},
        .data_root = data_root,
        .settings = settings,
        .endpoints = std::move(endpoints),
        .executor = executor,
        .player_gfx = {},
    };
    // Replacing the emptied set-up destroys what is left of it now instead of at the coroutine's
    // end.
    graphics = std::unexpected(std::string());
    // The states and the save task sit in optionals so the shut-down can destroy them at chosen
    // steps.
    std::optional<StateManager> states;
    // An empty factory falls back to build_state, the client's own screens.
    states.emplace(first, std::move(payload), factory ? std::move(factory) : StateFactory(build_state));
    std::optional<settings::ConfigSaveTask> save_task;
    save_task.emplace(executor, data_root);

    // The result is held through the whole shut-down and returned whatever the shut-down steps do.
    const Result looped = loop_until_exit(std::move(*loop), ctx, *states, *ctrl_c_count, *save_task);

    tear_down_graphics(ctx, states);
    // The states and the context's copy are gone, leaving the moved pointer below as the only
    // reference.
    ctx.settings.reset();
    auto saving = save_last_settings(executor, std::move(settings), std::move(*save_task));
    co_await std::move(saving);
    // Clears the task the move left behind in the optional.
    save_task.reset();
    // The endpoints and the final tasks are moved out of the context, which is not used after
    // this.
    auto draining = drain_connections_and_tasks(std::move(ctx.endpoints), std::move(ctx.final_tasks));
    co_await std::move(draining);
    co_return looped;
}

}  // namespace skarvelons::client::shell
