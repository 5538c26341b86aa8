// One whole client frame of a 64-player match: the model's update (one
// world update acknowledging one input, replay, four ticks, sending) and the
// view's frame (camera, block mask, world, HUD, GUI pass) with a real
// window. Needs a display: `xvfb-run -s "-screen 0 1280x720x24"
// bench/bench_match_frame` draws with llvmpipe. The frame's CPU time on the main
// thread is the benchmark's time; the wait for the driver to finish the
// frame's drawing is reported apart as `driver_ms`.

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "client/gui/gui.hpp"
#include "client/match/model/model.hpp"
#include "client/match/view/match_renderer.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"
#include "client/settings/config.hpp"
#include "client/shell/state.hpp"
#include "support/ship_world.hpp"

namespace {
using namespace skarvelons;

// The folder holding "data": beside the client, one level above bench/.
std::filesystem::path data_root() {
    if (const char* root = std::getenv("SKARVELONS_DATA_ROOT")) return root;
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
}

void BM_MatchFrame(benchmark::State& state) {
    const std::size_t ships = static_cast<std::size_t>(state.range(0));
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run it under xvfb-run");
        return;
    }
    auto loop = skarvelons::client::platform::EventLoop::try_new();
    if (!loop) {
        state.SkipWithError(loop.error().c_str());
        return;
    }
    auto graphics = skarvelons::client::platform::create_window_and_context(*loop);
    if (!graphics) {
        state.SkipWithError(graphics.error().c_str());
        return;
    }
    asio::io_context io;
    skarvelons::client::shell::GameContext ctx{.window = std::move(graphics->window),
                          .display = std::move(graphics->display),
                          .gui = {},
                          .final_tasks = {},
                          .data_root = data_root(),
                          .settings = std::make_shared<skarvelons::client::shell::SettingsCell>(skarvelons::client::settings::Config::defaults()),
                          .endpoints = skarvelons::client::shell::EndpointContainer(io.get_executor()),
                          .executor = io.get_executor(),
                          .player_gfx = {}};
    auto gui = skarvelons::client::gui::Gui::try_new(*ctx.display, *ctx.window, ctx.data_root, 1.0f);
    if (!gui) {
        state.SkipWithError(gui.error().c_str());
        return;
    }
    ctx.gui.emplace(std::move(*gui));
    // As in a match: the cursor is the match's, not the GUI's.
    ctx.gui->set_cursor_control(false);

    // All within a few screens of the own ship, so that they are drawn.
    auto [init, inputs] = bench_support::ship_world(ships, {60.0f, 40.0f});
    auto [joined, stream] = bench_support::join_ship_world(std::move(init));
    if (!joined) {
        state.SkipWithError(joined.error().c_str());
        return;
    }
    skarvelons::client::match::model::Model model(std::move(*joined));
    auto made = skarvelons::client::match::view::View::try_create(ctx);
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    skarvelons::client::match::view::View& view = **made;
    view.start_match(ctx, model);
    skarvelons::client::match::MatchInput input;
    input.shoot = true;
    input.cursor = {900.0f, 300.0f};
    skarvelons::client::platform::Frame frame = ctx.display->begin_frame();

    // Half a second of server steps, so that bullets fly.
    for (int i = 0; i < 120; ++i) stream->push_update(inputs);
    (void)model.update(view, input, 0, -0.001f);

    // A few frames first, so that the driver's first-draw work (shader
    // variants, buffer growth) and the GUI's font sizes are not counted.
    for (int i = 0; i < 30; ++i) {
        stream->push_update(inputs, view.smooth().sequence);
        if (auto r = model.update(view, input, 4, -0.001f); !r) {
            state.SkipWithError(r.error().log_line().c_str());
            return;
        }
        view.render(ctx, frame, model, input, 1.0f / 60.0f, -0.001f);
        (void)ctx.display->finish_frame(frame);
        frame = ctx.display->begin_frame();
    }

    using Clock = std::chrono::steady_clock;
    double driver_seconds = 0.0;
    for (auto _ : state) {
        stream->push_update(inputs, view.smooth().sequence);
        auto r = model.update(view, input, 4, -0.001f);
        if (!r) {
            state.SkipWithError(r.error().log_line().c_str());
            return;
        }
        view.render(ctx, frame, model, input, 1.0f / 60.0f, -0.001f);
        // Waiting for the drawing is the driver's time, not the frame's.
        state.PauseTiming();
        const auto t0 = Clock::now();
        (void)ctx.display->read_pixels(0, 0, 1, 1);
        driver_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        (void)ctx.display->finish_frame(frame);
        frame = ctx.display->begin_frame();
        state.ResumeTiming();
    }
    state.counters["driver_ms"] =
        benchmark::Counter(driver_seconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ships"] = static_cast<double>(view.smooth().local_players.size());
    state.counters["bullets"] = static_cast<double>(model.world.bullets.bullets.size());

    ctx.gui.reset();
    ctx.player_gfx = {};
}
BENCHMARK(BM_MatchFrame)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
