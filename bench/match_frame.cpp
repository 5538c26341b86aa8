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
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include "blocks/compressed.hpp"
#include "game/config/config.hpp"
#include "game/state.hpp"
#include "gui/gui.hpp"
#include "net/client/client.hpp"
#include "platform/event_loop.hpp"
#include "platform/window.hpp"
#include "playing/model/model.hpp"
#include "playing/view/view.hpp"
#include "world/player/collision.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
namespace msg = net::message;

class QueueStream final : public net::MessageStream {
public:
    std::deque<msg::Message> inbox;
    std::expected<void, net::MsError> send(msg::Message) override { return {}; }
    std::expected<std::optional<msg::Message>, net::MsError> receive() override {
        if (inbox.empty()) return std::optional<msg::Message>();
        msg::Message m = std::move(inbox.front());
        inbox.pop_front();
        return std::optional<msg::Message>(std::move(m));
    }
    std::expected<void, net::MsError> flush() override { return {}; }
    bool is_networked() const override { return true; }
    std::chrono::nanoseconds ping() const override { return {}; }
    net::Security security() const override { return net::Security::Secure; }
};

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
    auto loop = platform::EventLoop::try_new();
    if (!loop) {
        state.SkipWithError(loop.error().c_str());
        return;
    }
    auto graphics = platform::create_window_and_context(*loop);
    if (!graphics) {
        state.SkipWithError(graphics.error().c_str());
        return;
    }
    asio::io_context io;
    game::GameContext ctx{.window = std::move(graphics->window),
                          .display = std::move(graphics->display),
                          .gui = {},
                          .final_tasks = {},
                          .data_root = data_root(),
                          .settings = std::make_shared<game::SettingsCell>(game::config::Config::defaults()),
                          .endpoints = game::EndpointContainer(io.get_executor()),
                          .executor = io.get_executor(),
                          .player_gfx = {}};
    auto gui = gui::Gui::try_new(*ctx.display, *ctx.window, ctx.data_root, 1.0f);
    if (!gui) {
        state.SkipWithError(gui.error().c_str());
        return;
    }
    ctx.gui.emplace(std::move(*gui));

    // 64 ships on a 256 x 256 map with 10 % blocks, half of them shooting.
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(5);
    auto uniform = [&] { return static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f; };
    msg::world_message::InitWorld init;
    blocks::Blocks grid;
    grid.grid_size = {256, 256};
    grid.block_size = 1;
    grid.cells.resize(256 * 256);
    for (auto& c : grid.cells) c = rng.next_u32() % 100 < 10 ? 1 : 0;
    init.world.config.size = {256.0f, 256.0f};
    init.world.teams.resize(4);
    InputMap inputs;
    for (std::uint32_t i = 0; i < ships; ++i) {
        Player p;
        for (;;) {
            // All within a few screens of the own ship, so that they are drawn.
            p.pos = {(uniform() - 0.5f) * 60.0f, (uniform() - 0.5f) * 40.0f};
            if (!player::collision::colliding(grid, p.pos)) break;
        }
        p.ammo = AmmoCount(AmmoCount::INFINITE);
        p.team = TeamId(i % 4);
        p.style.name = *player::style::PlayerName::try_new("ship " + std::to_string(i + 1));
        init.world.players[PlayerId(i + 1)] = p;
        const auto bits = static_cast<std::uint8_t>(rng.next_u32() % 9 | (i % 2 == 0 ? InputState::SHOOT : 0));
        inputs[PlayerId(i + 1)] =
            PlayerUpdate{Direction(static_cast<std::uint16_t>(rng.next_u32() % 4096)), InputState(bits)};
    }
    init.id = PlayerId(1);
    init.block_size = utils::NonZeroU32::must(1);
    init.width = 256;
    init.height = 256;
    init.runs = blocks::compressed::encode(grid);

    auto owned = std::make_unique<QueueStream>();
    QueueStream* stream = owned.get();
    auto joined = net::client::Client::build(msg::WorldMessage{std::move(init)}, std::move(owned), false);
    if (!joined) {
        state.SkipWithError(joined.error().c_str());
        return;
    }
    playing::model::Model model(std::move(*joined));
    playing::view::View view(ctx);
    view.start_match(ctx, model);
    playing::MatchInput input;
    input.shoot = true;
    input.cursor = {900.0f, 300.0f};
    platform::Frame frame = ctx.display->begin_frame();

    // Half a second of server steps, so that bullets fly.
    for (int i = 0; i < 120; ++i) {
        msg::world_message::Update u;
        u.update.players = inputs;
        stream->inbox.push_back(msg::WorldMessage{std::move(u)});
    }
    (void)model.update(view, input, 0, -0.001f);

    using Clock = std::chrono::steady_clock;
    double driver_seconds = 0.0;
    for (auto _ : state) {
        msg::world_message::Update u;
        u.update.players = inputs;
        u.acked_steps = view.smooth().sequence;
        stream->inbox.push_back(msg::WorldMessage{std::move(u)});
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
