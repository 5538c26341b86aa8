// The match view's frame drawn into a real window: the block mask keeps
// special areas out of the blocks, and every frame starts from a cleared
// picture.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "blocks/compressed.hpp"
#include "client/match/model/model.hpp"
#include "client/match/view/match_renderer.hpp"
#include "client/platform/gl/gl_session.hpp"
#include "client/settings/config.hpp"
#include "net/client/client.hpp"
#include "support/scripted_stream.hpp"
#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"

namespace skarvelons::client::match::view::match_renderer_window_test {
namespace {

namespace fs = std::filesystem;
namespace msg = wire::message;

bool greenish(test::Rgb8 c) { return c.g > 100 && c.g > c.r + 60 && c.g > c.b + 60; }
bool black(test::Rgb8 c) { return c.r < 8 && c.g < 8 && c.b < 8; }
// A half-transparent grey block over the black background, with nothing of
// the area's green under it.
bool grey_block(test::Rgb8 c) { return c.r > 30 && c.r < 100 && std::abs(c.g - c.r) < 8 && std::abs(c.b - c.r) < 8; }

TEST(MatchViewFrame, SpecialAreasShowOnlyBetweenBlocksAndEveryFrameStartsCleared) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    fs::create_directories(dir.path() / "data");
    fs::copy(fs::path(test::source_dir()) / "data" / "textures", dir.path() / "data" / "textures",
             fs::copy_options::recursive);
    fs::copy(fs::path(test::source_dir()) / "data" / "sounds", dir.path() / "data" / "sounds",
             fs::copy_options::recursive);
    test::write_fixture_data(dir.path(), {120, 120, 120});
    fs::copy_file(fs::path(test::source_dir()) / "data" / "explosions", dir.path() / "data" / "explosions");
    // Blocks that let through half of what is under them: green there would
    // be an area drawn into a block.
    std::vector<std::uint8_t> half(8 * 8 * 4);
    for (std::size_t i = 0; i < half.size(); i += 4) half[i] = half[i + 1] = half[i + 2] = 120, half[i + 3] = 128;
    test::write_png((dir.path() / "data" / "textures" / "block.png").string(), 8, 8, 6, 8, half);

    asio::io_context io;
    client::shell::GameContext ctx{.window = std::move(session.graphics->window),
                          .display = std::move(session.graphics->display),
                          .gui = {},
                          .final_tasks = {},
                          .data_root = dir.path(),
                          .settings = std::make_shared<client::shell::SettingsCell>(client::settings::Config::defaults()),
                          .endpoints = client::shell::EndpointContainer(io.get_executor()),
                          .executor = io.get_executor(),
                          .player_gfx = {}};
    // No clouds and no stars: the background is the cleared frame.
    ctx.settings->borrow_mut()->graphics.sky_perf = {0, false, true};
    auto made = View::try_create(ctx);
    ASSERT_TRUE(made) << made.error();
    View& view = **made;

    // A spectator (no ship of its own) looks at the origin. Blocks of 2
    // units in a 20 x 20 grid; one special area over the middle, across
    // blocks and gaps.
    msg::world_message::InitWorld init;
    init.id = test::pid(1);
    init.world = test::world_of_size(40.0f, 40.0f);
    init.world.special_areas.push_back({{-8.0f, -6.0f}, {16.0f, 12.0f}, world::ColourAlpha(0, 255, 0, 255)});
    blocks::Blocks grid = test::empty_grid(20, 20, 2);
    // Solid cells (9, 9) and (12, 10): world x in [-2, 0] and [4, 6].
    grid.cells[9 + 20 * 9] = 1;
    grid.cells[12 + 20 * 10] = 1;
    init.block_size = utils::NonZeroU32::must(2);
    init.width = 20;
    init.height = 20;
    init.runs = blocks::compressed::encode(grid);
    auto stream = std::make_shared<test_support::StreamState>();
    auto joined = net::client::Client::build(msg::WorldMessage{std::move(init)},
                                             std::make_unique<test_support::ScriptedStream>(stream), false);
    ASSERT_TRUE(joined) << joined.error();
    model::Model model(std::move(*joined));
    view.start_match(ctx, model);
    ASSERT_FALSE(view.smooth().follow);

    MatchInput input;
    for (int frame_number = 0; frame_number < 2; ++frame_number) {
        SCOPED_TRACE(frame_number);
        client::platform::Frame frame = ctx.display->begin_frame(1280, 720);
        if (frame_number == 1) gl::clear(frame, {1.0f, 0.0f, 0.0f, 1.0f});  // the last frame's leftovers
        view.render(ctx, frame, model, input, 0.0f, -0.001f);
        const Camera& camera = view.camera();
        test::Shot shot{1280, 720, ctx.display->read_pixels(0, 0, 1280, 720), {camera.centre.x, camera.centre.y},
                        {camera.view_size.x, camera.view_size.y}};
        if (frame_number == 0) shot.save("match-view-frame.png");
        // Inside the area: block where a block is, the area's colour in the gaps.
        EXPECT_TRUE(grey_block(shot.at(-1.0f, -1.0f))) << shot.at(-1.0f, -1.0f);
        EXPECT_TRUE(grey_block(shot.at(5.0f, 1.0f))) << shot.at(5.0f, 1.0f);
        EXPECT_TRUE(greenish(shot.at(2.0f, -1.0f))) << shot.at(2.0f, -1.0f);
        EXPECT_TRUE(greenish(shot.at(-6.0f, 4.0f))) << shot.at(-6.0f, 4.0f);
        // Outside the area the background shows, cleared.
        EXPECT_TRUE(black(shot.at(-12.0f, 8.0f))) << shot.at(-12.0f, 8.0f);
        EXPECT_TRUE(black(shot.at(12.0f, -8.0f))) << shot.at(12.0f, -8.0f);
        ASSERT_TRUE(ctx.display->finish_frame(frame));
    }
    EXPECT_EQ(view.draw_params(), shared_draw_params());
}

}  // namespace
}  // namespace skarvelons::client::match::view::match_renderer_window_test
