// The world renderer under Xvfb, checked by pixels: one frame of a match's
// entities with flat-coloured fixture pictures (crates fading in and out,
// power-ups added as light, tinted bullets, fixed and carried flags, ships
// with the own ship last, blocks over ships, forcefields with lightning),
// then the border outside the world square and the special areas.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "client/match/view/camera.hpp"
#include "client/platform/gl/gl.hpp"
#include "client/platform/gl/gl_session.hpp"
#include "client/render/player_gfx/player_gfx.hpp"
#include "client/render/world_gfx/renderer.hpp"
#include "client/settings/config.hpp"
#include "client/shell/cell.hpp"

namespace skarvelons {
namespace {

namespace gl = client::platform::gl;
namespace wr = client::render::world_gfx;
using test::Rgb8;
using world::PlayerId;
using world::Vec2;

constexpr Rgb8 wr_block{200, 60, 40};
constexpr Rgb8 wr_crate{0, 200, 100};
// Power-up kinds 0 ... 5, one flat band each.
constexpr std::array<Rgb8, 6> wr_kinds{{{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {90, 90, 0}, {0, 90, 90}, {90, 0, 90}}};

// The project's shaders with flat pictures: white opaque bullets, crates of
// `wr_crate`, power-up bands of `wr_kinds`, and a flag picture that is all
// cloth (red mask 1, shade 1, no pole) so a flag shows its colour across
// its quad.
void wr_write_fixture(const std::filesystem::path& root) {
    test::write_fixture_data(root, wr_block);
    const auto textures = root / "data" / "textures";
    std::vector<std::uint8_t> bullet, crate, powerups, flag;
    for (int i = 0; i < 8 * 8; ++i) {
        bullet.insert(bullet.end(), {255, 255, 255, 255});
        crate.insert(crate.end(), {static_cast<std::uint8_t>(wr_crate.r), static_cast<std::uint8_t>(wr_crate.g),
                                   static_cast<std::uint8_t>(wr_crate.b), 255});
        flag.insert(flag.end(), {255, 255, 0});
    }
    for (const auto& k : wr_kinds)
        for (int i = 0; i < 8 * 8; ++i)
            powerups.insert(powerups.end(),
                            {static_cast<std::uint8_t>(k.r), static_cast<std::uint8_t>(k.g), static_cast<std::uint8_t>(k.b)});
    test::write_png((textures / "bullet.png").string(), 8, 8, 6, 8, bullet);
    test::write_png((textures / "ammo_crate.png").string(), 8, 8, 6, 8, crate);
    test::write_png((textures / "powerups.png").string(), 8, 48, 2, 8, powerups);
    test::write_png((textures / "flag.png").string(), 8, 8, 2, 8, flag);
}

client::match::view::Camera wr_camera(glm::vec2 centre, glm::vec2 shown) {
    client::match::view::Camera camera;
    const auto m = test::camera_matrix(centre, shown);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) camera.matrix[static_cast<std::size_t>(c * 4 + r)] = m[c][r];
    camera.centre = {centre.x, centre.y};
    camera.view_size = {shown.x, shown.y};
    camera.window_size = {1280, 720};
    return camera;
}

bool wr_near(Rgb8 a, Rgb8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool wr_lightning_bright(Rgb8 c) { return c.r > 90 && c.g > 90 && c.b > 100; }

world::smooth::LocalPlayer wr_ship(Vec2 pos, world::Colour colour) {
    world::smooth::LocalPlayer s;
    s.ship.pos = pos;
    s.ship.style.colour = colour;
    return s;
}

struct WrScene {
    std::optional<test::GlSession> session;
    test::TempDir dir;
    std::shared_ptr<wr::SettingsCell> settings = std::make_shared<wr::SettingsCell>(client::settings::Config{});
    client::render::player_gfx::PlayerGfxCache cache;
};

TEST(WorldRenderer, OneFrameOfEntitiesReadBackByPixel) {
    SKARVELONS_GL_SESSION(session);
    WrScene scene;
    wr_write_fixture(scene.dir.path());
    auto made = wr::Renderer::try_create(session.display(), scene.dir.path(), scene.settings,
                                         scene.cache.get(scene.dir.path()).value(), 7);
    ASSERT_TRUE(made) << made.error();
    wr::Renderer& renderer = *made;

    // Labels take each band's hue at full strength.
    EXPECT_EQ(renderer.label_colours()[0], (world::Colour{255, 0, 0}));
    EXPECT_EQ(renderer.label_colours()[3], (world::Colour{255, 255, 0}));
    EXPECT_EQ(renderer.label_colours()[5], (world::Colour{255, 0, 255}));

    world::World world;
    world.config.size = {40, 24};
    // Crates: growing in (alpha 0.5, 3/4 size), fading out (alpha 0.5, full
    // size), settled, and gone at the end of their life.
    world.ammo_crates = {{{-12, 6}, 1, 0.5f}, {{-9, 6}, 1, 1170}, {{-6, 6}, 1, 600}, {{-3, 6}, 1, 1200}};
    // Power-ups of every kind side by side; kinds 0 and 1 on one spot add up.
    for (std::uint8_t k = 0; k < 6; ++k)
        world.powerups.push_back({{-12.0f + 3.0f * k, 2}, 1, 300, static_cast<world::PowerupType>(k)});
    world.powerups.push_back({{-12, -1}, 1, 300, world::PowerupType::Speed});
    world.powerups.push_back({{-12, -1}, 1, 300, world::PowerupType::Reload});
    // Drawn in order: a power-up over a crate adds its light, a flag covers
    // a bullet, a ship covers a flag.
    world.ammo_crates.push_back({{-15, -1}, 1, 600});
    world.powerups.push_back({{-15, -1}, 1, 300, world::PowerupType::Speed});
    // A fixed flag, one carried by ship 4, one whose carrier is gone.
    world.flags = {
        {world::flag::Fixed{{6, 6}}, {255, 0, 0, 255}},
        {world::flag::Following{PlayerId{4}, {{3, 3}, 5.0f}}, {0, 0, 255, 255}},
        {world::flag::Following{PlayerId{77}, {{0, 0}, 5.0f}}, {255, 255, 255, 255}},
    };

    world::smooth::SmoothWorld smooth;
    smooth.player_id = PlayerId{2};
    auto& ships = smooth.local_players;
    // Ships 1, 2 (own) and 3 overlap: the own ship is drawn last, on top.
    ships[PlayerId{1}] = wr_ship({0.1f, -4}, {255, 0, 0});
    ships[PlayerId{2}] = wr_ship({0.2f, -4}, {0, 255, 0});
    ships[PlayerId{3}] = wr_ship({0.5f, -4}, {0, 0, 255});
    ships[PlayerId{4}] = wr_ship({6, -4}, {255, 255, 255});
    ships[PlayerId{5}] = wr_ship({3, -4}, {255, 0, 0});
    ships[PlayerId{5}].hit_time = 0.0f;  // hit this frame: darkened
    ships[PlayerId{6}] = wr_ship({15, 8}, {0, 255, 0});  // under a block
    ships[PlayerId{7}] = wr_ship({7.6f, 6}, {0, 255, 255});  // over the fixed flag's end
    // Bullets: light, heavy, beside an enemy forcefield, and not yet shown.
    auto bullet = [](Vec2 pos, float damage, float time) {
        world::Bullet b{};
        b.pos = pos;
        b.damage = damage;
        b.time = time;
        b.player_owner = PlayerId{1};
        return b;
    };
    smooth.bullets.bullets = {bullet({-12, -5}, 2, 0.1f), bullet({-10, -5}, 5, 0.1f), bullet({14, -4}, 2, 0.1f),
                              bullet({-8, -5}, 2, -0.01f),
                              bullet({6.7f, 6.3f}, 2, 0.1f)};

    blocks::Blocks grid;  // 16 x 9 blocks of 2 over the view; one in the top-right corner
    grid.grid_size = {16, 9};
    grid.block_size = 2;
    grid.cells.assign(16 * 9, 0);
    grid.cells[15 + 16 * 8] = 1;
    renderer.start_match(world, grid);

    // An enemy forcefield at (11, -4), fully faded in.
    const std::vector<skarvelons::world::render_instances::VisibleForcefield> fields{{std::nullopt, {1, 0}, 10, 10, 0, 0, {11, -4}, PlayerId{9}}};
    const glm::vec2 centre{0, 0}, shown{32, 18};
    const auto camera = wr_camera(centre, shown);
    gl::DrawParams params{gl::alpha_blending};

    auto draw = [&](bool lightning) {
        scene.settings->borrow_mut()->graphics.forcefield_lightning = lightning;
        auto frame = session.display().begin_frame(1280, 720);
        gl::clear(frame, {0, 0, 0, 1});
        renderer.render(session.display(), frame, params, world, smooth, grid, fields, camera, 0.0f, 0.0f);
        test::Shot shot{frame.width, frame.height, session.display().read_pixels(0, 0, 1280, 720), centre, shown};
        EXPECT_TRUE(session.display().finish_frame(frame));
        return shot;
    };
    const auto shot = draw(false);
    shot.save("world_renderer_test.png");
    EXPECT_EQ(params.blending, std::optional<gl::Blending>(gl::alpha_blending));

    // Crates: half alpha in their middle; the growing one is 1/4 smaller.
    EXPECT_TRUE(wr_near(shot.at(-12, 6), {0, 100, 50}, 3)) << shot.at(-12, 6);
    EXPECT_EQ(shot.at(-12.3f, 6), (Rgb8{0, 0, 0}));
    EXPECT_TRUE(wr_near(shot.at(-9, 6), {0, 100, 50}, 3)) << shot.at(-9, 6);
    EXPECT_TRUE(wr_near(shot.at(-9.3f, 6), {0, 100, 50}, 3)) << shot.at(-9.3f, 6);
    EXPECT_EQ(shot.at(-6, 6), wr_crate);
    EXPECT_EQ(shot.at(-3, 6), (Rgb8{0, 0, 0}));

    // Power-ups: each kind its band's colour; two on one spot add up.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(shot.at(-12.0f + 3.0f * static_cast<float>(k), 2), wr_kinds[k]) << "kind " << k;
    EXPECT_EQ(shot.at(-12, -1), (Rgb8{200, 200, 0}));
    EXPECT_EQ(shot.at(-15, -1), (Rgb8{200, 200, 100}));

    // Bullets: white, heavy ones red-tinted, those beside an enemy field
    // blue-tinted (under the field's faint blue); hidden ones not drawn.
    EXPECT_EQ(shot.at(-12, -5), (Rgb8{255, 255, 255}));
    EXPECT_TRUE(wr_near(shot.at(-10, -5), {255, 191, 191}, 2)) << shot.at(-10, -5);
    const auto near_field = shot.at(14, -4);
    EXPECT_LT(near_field.r, near_field.g - 40) << near_field;
    EXPECT_GT(near_field.b, 240) << near_field;
    EXPECT_EQ(shot.at(-8, -5), (Rgb8{0, 0, 0}));

    // Flags: the fixed one at its place, the carried one settled 5/6 above
    // its carrier, the one without a carrier nowhere.
    EXPECT_EQ(shot.at(6.7f, 6), (Rgb8{255, 0, 0}));
    EXPECT_EQ(shot.at(6.7f, 6.3f), (Rgb8{255, 0, 0}));   // the bullet beneath
    EXPECT_EQ(shot.at(7.35f, 6.1f), (Rgb8{0, 255, 255}));  // the ship above
    EXPECT_EQ(shot.at(6.7f, -2.8f), (Rgb8{0, 0, 255}));
    EXPECT_EQ(shot.at(6.7f, -1.9f), (Rgb8{0, 0, 0}));
    EXPECT_EQ(renderer.last_frame().flags.size(), 2u);

    // Ships: the own ship over both neighbours, a hit ship darkened, a ship
    // under a block hidden by it.
    EXPECT_EQ(shot.at(0.35f, -3.95f), (Rgb8{0, 255, 0}));
    EXPECT_EQ(shot.at(0.85f, -4), (Rgb8{0, 0, 255}));
    EXPECT_TRUE(wr_near(shot.at(3, -3.9f), {112, 0, 0}, 2)) << shot.at(3, -3.9f);
    EXPECT_EQ(shot.at(15, 8), wr_block);
    ASSERT_EQ(renderer.ships().uploaded().size(), 7u);
    EXPECT_EQ(renderer.ships().uploaded().back().i_colour, (std::array<float, 3>{0, 1, 0}));

    // The forcefield: faint blue inside, stronger near its rim, nothing
    // beyond; no lightning with the setting off (counted on the field's
    // left half, away from the bullet).
    const auto rim = shot.at(11, -0.6f);
    EXPECT_GT(rim.b, rim.r + 40) << rim;
    EXPECT_EQ(shot.at(11, 0.3f), (Rgb8{0, 0, 0}));
    EXPECT_EQ(shot.count(7.0f, -8.5f, 11.0f, 0.5f, wr_lightning_bright), 0);
    const auto frozen = renderer.forcefields().figure().bolts[3].end;

    // Lightning on: bright bolts around the rim, none in the middle.
    const auto lit = draw(true);
    EXPECT_GT(lit.count(7.0f, -8.5f, 11.0f, 0.5f, wr_lightning_bright), 500);
    EXPECT_EQ(lit.count(10.5f, -4.5f, 11.5f, -3.5f, wr_lightning_bright), 0);
    EXPECT_NE(renderer.forcefields().figure().bolts[3].end, frozen);

    // An empty world and no forcefields: only the block map, the lightning
    // figure stays where it was.
    world.ammo_crates.clear();
    world.powerups.clear();
    world.flags.clear();
    smooth.bullets.bullets.clear();
    smooth.local_players.clear();
    const auto still = renderer.forcefields().figure().bolts[3].end;
    auto frame = session.display().begin_frame(1280, 720);
    gl::clear(frame, {0, 0, 0, 1});
    renderer.render(session.display(), frame, params, world, smooth, grid, {}, camera, 0.1f, 0.0f);
    const test::Shot empty{frame.width, frame.height, session.display().read_pixels(0, 0, 1280, 720), centre, shown};
    EXPECT_TRUE(session.display().finish_frame(frame));
    EXPECT_EQ(empty.at(15, 8), wr_block);
    EXPECT_EQ(empty.at(0.35f, -3.95f), (Rgb8{0, 0, 0}));
    EXPECT_EQ(empty.count(-16, -9, 13, 6.9f, [](Rgb8 c) { return c != Rgb8{0, 0, 0}; }), 0);
    EXPECT_EQ(renderer.forcefields().figure().bolts[3].end, still);
}

TEST(WorldRenderer, BorderOutsideTheWorldAndSpecialAreas) {
    SKARVELONS_GL_SESSION(session);
    WrScene scene;
    wr_write_fixture(scene.dir.path());
    auto made = wr::Renderer::try_create(session.display(), scene.dir.path(), scene.settings,
                                         scene.cache.get(scene.dir.path()).value(), 7);
    ASSERT_TRUE(made) << made.error();
    wr::Renderer& renderer = *made;
    // Fresh: no world size, no areas, room for one ship, a full lightning ribbon.
    EXPECT_EQ(renderer.border().world_size(), (Vec2{0, 0}));
    EXPECT_EQ(renderer.special_areas().instance_count(), 0u);
    EXPECT_EQ(renderer.special_areas().capacity(), 0u);
    EXPECT_EQ(renderer.ships().capacity(), 1u);
    EXPECT_EQ(renderer.forcefields().lightning_renderer().buffer_capacity(), 2434u);

    const glm::vec2 centre{0, 0}, shown{32, 18};
    const auto camera = wr_camera(centre, shown);
    const gl::DrawParams params{gl::alpha_blending};
    auto draw = [&] {
        auto frame = session.display().begin_frame(1280, 720);
        gl::clear(frame, {0, 0, 0, 1});
        renderer.draw_special_areas(frame, params, camera);
        renderer.draw_border(frame, params, camera);
        test::Shot shot{frame.width, frame.height, session.display().read_pixels(0, 0, 1280, 720), centre, shown};
        EXPECT_TRUE(session.display().finish_frame(frame));
        return shot;
    };
    auto is_border = [](Rgb8 c) { return c.r > 30 && c.r < 70 && c.g < 15 && c.b < 20; };

    world::World world;
    world.config.size = {20, 12};
    world.special_areas = {{{-9, -5}, {3, 2}, {0, 0, 255, 128}}, {{5, 1}, {2, 2}, {255, 255, 0, 255}}};
    blocks::Blocks grid;
    grid.grid_size = {10, 6};
    grid.block_size = 2;
    grid.cells.assign(60, 0);
    renderer.start_match(world, grid);
    EXPECT_EQ(renderer.special_areas().instance_count(), 2u);
    EXPECT_EQ(renderer.blocks().section_counts(), (world::UVec2{1, 1}));

    const auto finite = draw();
    finite.save("world_renderer_border_test.png");
    // Outside on every side and in the corners; the world itself untouched.
    for (auto [x, y] : {std::pair{10.3f, 0.0f}, {-10.3f, 0.0f}, {0.0f, 6.3f}, {0.0f, -6.3f}, {15.0f, 8.5f}, {-15.0f, -8.5f}})
        EXPECT_TRUE(is_border(finite.at(x, y))) << x << "," << y << ": " << finite.at(x, y);
    EXPECT_EQ(finite.at(9.7f, 5.7f), (Rgb8{0, 0, 0}));
    EXPECT_EQ(finite.at(-9.7f, -5.7f), (Rgb8{0, 0, 0}));
    // Special areas from their corner over their size, blended.
    EXPECT_TRUE(wr_near(finite.at(-8, -4), {0, 0, 128}, 2)) << finite.at(-8, -4);
    EXPECT_EQ(finite.at(6.5f, 2.5f), (Rgb8{255, 255, 0}));
    EXPECT_EQ(finite.at(7.5f, 2.5f), (Rgb8{0, 0, 0}));

    // A world without side edges: bands above and below only.
    renderer.set_world_size({std::numeric_limits<float>::infinity(), 12});
    EXPECT_EQ(wr::border_uniform_size({std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}),
              (glm::vec2{3.4028235e38f, 3.4028235e38f}));
    const auto endless = draw();
    EXPECT_EQ(endless.at(12, 0), (Rgb8{0, 0, 0}));
    EXPECT_EQ(endless.at(-15, 0), (Rgb8{0, 0, 0}));
    EXPECT_TRUE(is_border(endless.at(12, 6.3f))) << endless.at(12, 6.3f);
    EXPECT_TRUE(is_border(endless.at(-15, -8))) << endless.at(-15, -8);

    // The next match has no special areas: none drawn, the buffer kept.
    const auto room = renderer.special_areas().capacity();
    renderer.set_special_areas({});
    EXPECT_EQ(renderer.special_areas().instance_count(), 0u);
    EXPECT_EQ(renderer.special_areas().capacity(), room);
    EXPECT_EQ(draw().at(6.5f, 2.5f), (Rgb8{0, 0, 0}));
}

TEST(WorldRenderer, AMissingFlagShaderIsTheErrorAfterTheOtherParts) {
    SKARVELONS_GL_SESSION(session);
    WrScene scene;
    wr_write_fixture(scene.dir.path());
    const auto fsh = scene.dir.path() / "data" / "shaders" / "flag.fsh";
    std::filesystem::remove(fsh);
    auto made = wr::Renderer::try_create(session.display(), scene.dir.path(), scene.settings,
                                         scene.cache.get(scene.dir.path()).value(), 7);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "cannot read shader file " + fsh.string() + ": No such file or directory");
}

}  // namespace
}  // namespace skarvelons
