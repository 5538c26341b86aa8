// A world scene drawn as the match draws it, under Xvfb, read back and
// checked by pixel: ships of three colours with the own ship last, a block
// grid with its borders, a forcefield with its lightning.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <random>

#include "client/platform/gl/gl.hpp"
#include "client/render/blocks_gfx/renderer.hpp"
#include "client/render/forcefield/renderer.hpp"
#include "client/render/player_gfx/player_gfx.hpp"
#include "gl_session.hpp"
#include "world/render_instances.hpp"

namespace skarvelons {
namespace {

namespace gl = client::platform::gl;
namespace ff = client::render::forcefield;
using client::render::player_gfx::Instance;
using test::Rgb8;

constexpr Rgb8 scene_block{200, 60, 40};

// 6 x 4 blocks of 2 around the origin (x in [-6, 6], y in [-4, 4]): a 3 x 2
// solid rectangle in the bottom-left corner and one block at the top right.
blocks::Blocks scene_grid() {
    blocks::Blocks g;
    g.grid_size = {6, 4};
    g.block_size = 2;
    g.cells.assign(24, 0);
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t c = 0; c < 3; ++c) g.cells[c + 6 * r] = 1;
    g.cells[4 + 6 * 3] = 1;
    return g;
}

Instance scene_ship(float x, float y, std::array<float, 3> colour) {
    return Instance{.i_pos = {x, y}, .i_dir = {1, 0}, .i_colour = colour, .i_brightness = 1, .i_alpha = 1};
}

bool lightning_bright(Rgb8 c) { return c.r > 90 && c.g > 90 && c.b > 100; }

// An empty grid of blocks of 1, centred on the origin.
blocks::Blocks empty_grid(std::uint32_t columns, std::uint32_t rows) {
    blocks::Blocks g;
    g.grid_size = {columns, rows};
    g.block_size = 1;
    g.cells.assign(std::size_t{columns} * rows, 0);
    return g;
}

// The camera at `centre` showing `shown`; blocks are culled to `culled_by`.
client::render::blocks_gfx::CameraView block_view(glm::vec2 centre, glm::vec2 shown, glm::vec2 culled_by) {
    return {test::camera_matrix(centre, shown), {centre.x, centre.y}, {culled_by.x, culled_by.y}, 1280};
}

TEST(RenderScene, ShipsBlocksAndAForcefieldWithLightningReadBackByPixel) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    test::write_fixture_data(dir.path(), scene_block);
    const auto data = dir.path() / "data";

    client::render::player_gfx::PlayerGfxCache cache;
    auto got_gfx = cache.get(dir.path());
    ASSERT_TRUE(got_gfx) << got_gfx.error();
    auto gfx = *got_gfx;
    client::render::player_gfx::ShipBatch ships;
    auto made_blocks = client::render::blocks_gfx::Renderer::try_create(data);
    ASSERT_TRUE(made_blocks) << made_blocks.error();
    auto& block_renderer = *made_blocks;
    auto rng = ff::lightning::Rng::seed_from_u64(7);
    auto made_forcefields = ff::Renderer::try_create(data, rng);
    ASSERT_TRUE(made_forcefields) << made_forcefields.error();
    auto& forcefields = *made_forcefields;
    const auto grid = scene_grid();
    block_renderer.reset(grid.grid_size);

    const glm::vec2 centre{0, 0}, shown{32, 18};
    const client::render::blocks_gfx::CameraView camera{test::camera_matrix(centre, shown), {0, 0}, {32, 18}, 1280};
    const gl::DrawParams params{gl::alpha_blending};
    const ff::Instance field{
        .i_pos = {10, 0}, .i_rotation = {1, 0}, .i_fade = world::render_instances::forcefield_fade(10, 10)};

    auto draw = [&](bool borders, bool lightning) {
        auto frame = session.display().begin_frame(1280, 720);
        gl::clear(frame, {0, 0, 0, 1});
        // The own ship is added first but must be drawn over the red one.
        ships.add_own(scene_ship(-9.8f, 6.5f, {0, 1, 0}));
        ships.add(scene_ship(-10, 6.5f, {1, 0, 0}));
        ships.add(scene_ship(-6, 6.5f, {0, 0, 1}));
        ships.draw(*gfx, frame, params, camera.matrix);
        block_renderer.render(frame, params, grid, camera, borders);
        forcefields.render(frame, params, std::span(&field, 1), 0.0f, camera.matrix, lightning, rng);
        test::Shot shot{frame.width, frame.height, session.display().read_pixels(0, 0, 1280, 720), centre, shown};
        EXPECT_TRUE(session.display().finish_frame(frame));
        return shot;
    };

    const auto shot = draw(true, true);
    shot.save("render_scene_test.png");
    std::cerr << "screenshot: " << std::filesystem::absolute("render_scene_test.png").string() << "\n";

    // Ships: the own ship last, over the red one; the rest of red still shows.
    ASSERT_EQ(ships.uploaded().size(), 3u);
    EXPECT_EQ(ships.uploaded().back().i_colour, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(shot.at(-9.9f, 6.55f), (Rgb8{0, 255, 0}));
    EXPECT_EQ(shot.at(-10.3f, 6.75f), (Rgb8{255, 0, 0}));
    EXPECT_EQ(shot.at(-6, 6.5f), (Rgb8{0, 0, 255}));
    EXPECT_EQ(shot.at(-6, 7.3f), (Rgb8{0, 0, 0}));

    // Blocks: the fill inside, no border where two blocks meet, a light
    // border along open faces, the grid's outer faces included.
    EXPECT_EQ(shot.at(-3, -2), scene_block);
    EXPECT_EQ(shot.at(-1.99f, -2), scene_block);
    EXPECT_EQ(shot.at(-3, -0.3f), scene_block);
    EXPECT_EQ(shot.at(3, 3), scene_block);
    EXPECT_EQ(shot.at(1, 1), (Rgb8{0, 0, 0}));
    for (auto [x, y] : {std::pair{-3.0f, -0.03f}, {-0.03f, -2.0f}, {-5.97f, -2.0f}, {-3.0f, -3.97f}, {3.0f, 2.03f}}) {
        const auto c = shot.at(x, y);
        EXPECT_GT(c.g, 150) << x << "," << y << ": " << c;
        EXPECT_GT(c.b, 150) << x << "," << y << ": " << c;
    }

    // The forcefield: faint blue inside its radius, lightning near its rim.
    const auto middle = shot.at(10, 0);
    EXPECT_GT(middle.b, middle.r);
    EXPECT_LT(middle.b, 80);
    EXPECT_EQ(shot.at(10, 4.3f), (Rgb8{0, 0, 0}));
    const int lit = shot.count(5, -5, 15, 5, lightning_bright);
    EXPECT_GT(lit, 1500);
    EXPECT_EQ(shot.count(9, -1, 11, 1, lightning_bright), 0);
    EXPECT_EQ(forcefields.lightning_renderer().vertices().size(), 2434u);
    EXPECT_EQ(forcefields.lightning_renderer().buffer_capacity(), 2434u);

    // Borders off: the fill reaches the open face; lightning off: none,
    // and the frozen figure has not moved.
    const auto before = forcefields.figure().bolts[3].end;
    const auto plain = draw(false, false);
    EXPECT_EQ(plain.at(-3, -0.03f), scene_block);
    EXPECT_EQ(plain.at(-5.97f, -2), scene_block);
    EXPECT_EQ(plain.count(5, -5, 15, 5, lightning_bright), 0);
    EXPECT_EQ(plain.at(10, 0), middle);
    EXPECT_EQ(forcefields.figure().bolts[3].end, before);
}

TEST(RenderScene, BlockSectionsAreMeshedOnceWhenSeenAndEmptyOnesNeverDrawn) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    test::write_fixture_data(dir.path(), scene_block);
    auto made = client::render::blocks_gfx::Renderer::try_create(dir.path() / "data");
    ASSERT_TRUE(made) << made.error();
    auto& renderer = *made;
    const gl::DrawParams params{gl::alpha_blending};
    // 40 x 40 blocks of 1: sections (0, 0) to (1, 1); only (0, 0) holds blocks.
    auto grid = empty_grid(40, 40);
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint32_t c = 0; c < 4; ++c) grid.cells[c + 40 * r] = 1;
    auto view = [](glm::vec2 centre, glm::vec2 shown) { return block_view(centre, shown, shown); };
    auto frame = session.display().begin_frame(1280, 720);

    // Before the first reset nothing is drawn or meshed.
    renderer.render(frame, params, grid, view({0, 0}, {100, 60}), true);
    EXPECT_EQ(renderer.meshed_sections(), 0u);
    EXPECT_EQ(renderer.last_draws(), 0u);

    renderer.reset(grid.grid_size);
    EXPECT_EQ(renderer.section_counts(), (world::UVec2{2, 2}));
    // Only the bottom-right section in view: meshed, empty, not drawn.
    renderer.render(frame, params, grid, view({16, -16}, {4, 4}), true);
    EXPECT_EQ(renderer.meshed_sections(), 1u);
    EXPECT_EQ(renderer.section_has_blocks(1, 0), std::optional<bool>(false));
    EXPECT_EQ(renderer.last_draws(), 0u);
    // Everything in view: the one section with blocks gets a fill and a border draw.
    renderer.render(frame, params, grid, view({0, 0}, {100, 60}), true);
    EXPECT_EQ(renderer.meshed_sections(), 4u);
    EXPECT_EQ(renderer.section_has_blocks(0, 0), std::optional<bool>(true));
    EXPECT_EQ(renderer.section_has_blocks(1, 1), std::optional<bool>(false));
    EXPECT_EQ(renderer.last_draws(), 2u);
    renderer.render(frame, params, grid, view({0, 0}, {100, 60}), false);
    EXPECT_EQ(renderer.last_draws(), 1u);
    EXPECT_EQ(renderer.meshed_sections(), 4u);
    // A camera beside the grid draws nothing.
    renderer.render(frame, params, grid, view({500, 0}, {100, 60}), true);
    EXPECT_EQ(renderer.last_draws(), 0u);
    // A reset drops every section.
    renderer.reset({33, 1});
    EXPECT_EQ(renderer.meshed_sections(), 0u);
    EXPECT_EQ(renderer.section_counts(), (world::UVec2{2, 1}));
    EXPECT_TRUE(session.display().finish_frame(frame));
}

// Each section draws only the rows the camera can show. The same matrix
// with a camera as tall as the grid draws every row of every section: the
// picture must not change by a byte.
TEST(RenderScene, BlockRowsOutOfViewAreLeftOutWithThePictureUnchanged) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    test::write_fixture_data(dir.path(), scene_block);
    auto made = client::render::blocks_gfx::Renderer::try_create(dir.path() / "data");
    ASSERT_TRUE(made) << made.error();
    auto& renderer = *made;
    const gl::DrawParams params{gl::alpha_blending};
    // 96 x 96 blocks of 1 (y in [-48, 48]): 10 % at random, tall bars and
    // a solid patch, all cut by the views below.
    auto grid = empty_grid(96, 96);
    std::mt19937 rng(50);
    for (auto& c : grid.cells) c = rng() % 10 == 0 ? 1 : 0;
    for (std::uint32_t c = 0; c < 96; c += 5)
        for (std::uint32_t r = 16 + (c * 7) % 32, n = 5 + (c * 13) % 40; n > 0 && r < 96; ++r, --n)
            grid.cells[c + 96 * r] = 1;
    for (std::uint32_t r = 40; r < 70; ++r)
        for (std::uint32_t c = 10; c < 30; ++c) grid.cells[c + 96 * r] = 1;
    renderer.reset(grid.grid_size);

    struct Case {
        const char* what;
        glm::vec2 centre, shown;
    };
    const std::vector<Case> cases{
        {"the match's default zoom", {3.3f, 7.45f}, {35.56f, 20}},
        {"close up across a section edge", {-20.2f, -16.1f}, {7.1f, 4}},
        {"at the grid's top", {-10, 45}, {35.56f, 20}},
    };
    auto shoot = [&](const Case& c, glm::vec2 culled_by, bool borders) {
        auto frame = session.display().begin_frame(1280, 720);
        gl::clear(frame, {0, 0, 0, 1});
        renderer.render(frame, params, grid, block_view(c.centre, c.shown, culled_by), borders);
        auto pixels = session.display().read_pixels(0, 0, 1280, 720);
        EXPECT_TRUE(session.display().finish_frame(frame));
        return std::pair{std::move(pixels), renderer.last_quads()};
    };
    for (const auto& c : cases) {
        // What the visited sections hold in all.
        const auto visited = blocks::mesh::visible_sections(grid.grid_size, grid.block_size, renderer.section_counts(),
                                                            {c.centre.x, c.centre.y}, {c.shown.x, c.shown.y});
        ASSERT_TRUE(visited) << c.what;
        std::uint32_t fill_quads = 0, border_quads = 0;
        for (std::uint32_t row = visited->first_row; row <= visited->last_row; ++row)
            for (std::uint32_t column = visited->first_column; column <= visited->last_column; ++column) {
                const auto mesh = blocks::mesh::mesh_section(grid, column, row).value();
                fill_quads += static_cast<std::uint32_t>(mesh.fill.size() / 4);
                border_quads += static_cast<std::uint32_t>(mesh.border.size() / 4);
            }
        for (const bool borders : {true, false}) {
            const auto [culled, culled_quads] = shoot(c, c.shown, borders);
            const auto whole = shoot(c, {c.shown.x, 1000}, borders).first;
            EXPECT_GT(culled_quads, 0u) << c.what;
            EXPECT_LT(culled_quads * 3 / 2, fill_quads + (borders ? border_quads : 0)) << c.what;
            EXPECT_TRUE(culled == whole) << c.what << (borders ? ", with borders" : ", fill only");
        }
    }
}

TEST(RenderScene, ShipGraphicsAreBuiltOnceAndSharedThereafter) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    test::write_fixture_data(dir.path(), scene_block);
    client::render::player_gfx::PlayerGfxCache cache;
    EXPECT_FALSE(cache.filled());
    auto got = cache.get(dir.path());
    ASSERT_TRUE(got) << got.error();
    auto first = *got;
    // Once built, the files are not read again.
    std::filesystem::remove(dir.path() / "data" / "textures" / "player.png");
    std::filesystem::remove(dir.path() / "data" / "shaders" / "player.fsh");
    auto second = cache.get(dir.path()).value();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->vertices.len(), 12u);
    EXPECT_EQ(first->texture.channels(), 2u);
    // The batch's buffer grows by powers of two.
    client::render::player_gfx::ShipBatch batch;
    EXPECT_EQ(batch.capacity(), 1u);
    auto frame = session.display().begin_frame(1280, 720);
    for (int i = 0; i < 5; ++i) batch.add(scene_ship(static_cast<float>(i), 0, {1, 1, 1}));
    batch.draw(*first, frame, {gl::alpha_blending}, glm::mat4(1.0f));
    EXPECT_EQ(batch.capacity(), 8u);
    batch.draw(*first, frame, {gl::alpha_blending}, glm::mat4(1.0f));
    EXPECT_EQ(batch.capacity(), 8u);
    EXPECT_TRUE(batch.uploaded().empty());
    EXPECT_TRUE(session.display().finish_frame(frame));
}

TEST(RenderScene, AMissingShipShaderIsTheFirstRequestsErrorAndLeavesTheCacheEmpty) {
    test::TempDir dir;
    test::write_fixture_data(dir.path(), scene_block);
    const auto fsh = dir.path() / "data" / "shaders" / "player.fsh";
    std::filesystem::remove(fsh);
    client::render::player_gfx::PlayerGfxCache cache;
    auto got = cache.get(dir.path());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cannot read shader file " + fsh.string() + ": No such file or directory");
    EXPECT_FALSE(cache.filled());
}

}  // namespace
}  // namespace skarvelons
