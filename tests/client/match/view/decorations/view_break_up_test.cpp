// A ship's break-up in the match view's frame under Xvfb: the view built
// from its data folder, a match on a small world, the model's call for a
// killed ship, and the frames that follow, read back and compared.
// Screenshots view-before-death.png and view-break-up.png stay in the
// test's output folder.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "client/match/model/model.hpp"
#include "client/match/view/match_renderer.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/gl/gl_session.hpp"
#include "client/platform/window.hpp"
#include "client/settings/config.hpp"
#include "client/shell/state.hpp"
#include "net/client/client.hpp"
#include "support/headless_context.hpp"
#include "support/scripted_stream.hpp"
#include "support/world_builder.hpp"

namespace skarvelons::view_break_up_test {
namespace {

namespace fs = std::filesystem;
namespace msg = wire::message;

struct ViewMatch {
    asio::io_context io;
    std::optional<client::platform::EventLoop> loop;
    client::shell::GameContext ctx = test::headless_context(io.get_executor(), fs::path(test::exe_path()).parent_path());
    std::shared_ptr<test_support::StreamState> stream = std::make_shared<test_support::StreamState>();
    std::optional<client::match::model::Model> model;
    std::unique_ptr<client::match::view::View> view;
    client::match::MatchInput input;

    ~ViewMatch() {
        view.reset();
        model.reset();
        ctx.player_gfx = {};
        ctx.display.reset();
        ctx.window.reset();
    }

    std::vector<std::uint8_t> frame(float dt) {
        auto f = ctx.display->begin_frame(1280, 720);
        (void)model->update(*view, input, 0, -0.001f);
        view->render(ctx, f, *model, input, dt, -0.001f);
        auto pixels = ctx.display->read_pixels(0, 0, 1280, 720);
        EXPECT_TRUE(ctx.display->finish_frame(f));
        return pixels;
    }
};

void save_shot(const std::vector<std::uint8_t>& rgba, const std::string& name) {
    test::Shot{1280, 720, rgba, {0, 0}, {1, 1}}.save(name);
}

TEST(ViewBreakUp, AKilledShipBreaksIntoPiecesInTheMatchFrame) {
    SKARVELONS_START_XVFB(xvfb);
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ViewMatch m;
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    m.loop.emplace(std::move(*loop));
    auto graphics = client::platform::create_window_and_context(*m.loop);
    ASSERT_TRUE(graphics) << graphics.error();
    m.ctx.window.emplace(std::move(graphics->window));
    m.ctx.display.emplace(std::move(graphics->display));
    {
        // No clouds and no stars: a black sky, so that only the ship and
        // its pieces show.
        auto s = m.ctx.settings->borrow_mut();
        s->graphics.sky_perf = {0, false, true};
        s->colour = {40, 220, 40};
    }

    msg::world_message::InitWorld init;
    init.id = test::pid(1);
    init.world = test::world_of_size(100.0f, 100.0f);
    init.world.players[test::pid(1)] = test::ship_at({0.0f, 0.0f});
    init.world.players[test::pid(1)].style.colour = {40, 220, 40};
    init.block_size = utils::NonZeroU32::must(1);
    auto joined = net::client::Client::build(msg::WorldMessage{std::move(init)},
                                             std::make_unique<test_support::ScriptedStream>(m.stream), false);
    ASSERT_TRUE(joined) << joined.error();
    m.model.emplace(std::move(*joined));
    auto made = client::match::view::View::try_create(m.ctx);
    ASSERT_TRUE(made) << made.error();
    m.view = std::move(*made);
    m.view->start_match(m.ctx, *m.model);

    m.frame(1.0f / 60);
    const auto before = m.frame(1.0f / 60);
    save_shot(before, "view-before-death.png");

    // What the model asks of the view for a hit that killed the ship.
    auto& decorations = m.view->decorations();
    ASSERT_TRUE(decorations.death_particles());
    decorations.add_death_effect({0.0f, 0.0f}, {0.0f, 0.0f}, world::player::direction::Direction(0), {40, 220, 40});
    m.frame(0.05f);
    const auto after = m.frame(0.05f);
    save_shot(after, "view-break-up.png");

    // Around the ship (the middle of the window), well beyond its own
    // outline, the pieces and embers light pixels that were black.
    const auto lit = [](const std::vector<std::uint8_t>& px, int x, int y) {
        const auto* p = &px[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
        return p[0] + p[1] + p[2] > 90;
    };
    int new_light = 0, far_light = 0;
    for (int y = 200; y < 520; ++y)
        for (int x = 480; x < 800; ++x)
            if (lit(after, x, y) && !lit(before, x, y)) ++new_light;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 200; ++x) far_light += lit(after, x, y) ? 1 : 0;
    EXPECT_GT(new_light, 300);
    EXPECT_EQ(far_light, 0);

    // Half a second later the pieces and the embers are gone.
    for (int i = 0; i < 40; ++i) m.frame(0.02f);
    const auto later = m.frame(0.02f);
    int left = 0;
    for (int y = 200; y < 520; ++y)
        for (int x = 480; x < 800; ++x)
            if (lit(later, x, y) && !lit(before, x, y)) ++left;
    EXPECT_LT(left, 20);
}

}  // namespace
}  // namespace skarvelons::view_break_up_test
