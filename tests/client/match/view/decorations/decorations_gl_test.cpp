// The sky, the particles and the break-ups drawn under Xvfb with the
// project's shaders and data files, read back and checked by pixel.
// Screenshots (sky_*.png, exhaust.png, break_up.png) are left in the test's
// output folder.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/match/view/decorations/decorations.hpp"
#include "client/match/view/decorations/sky.hpp"
#include "client/platform/gl/gl_session.hpp"
#include "client/render/player_gfx/player_gfx.hpp"
#include "client/settings/config.hpp"
#include "client/settings/graphics.hpp"

namespace skarvelons {
namespace {

namespace gl = client::platform::gl;
namespace deco = client::match::view::decorations;
namespace fs = std::filesystem;
using world::Vec2;

// View size in world units, 20 high and 20 × 1280 / 720 ≈ 35.56 wide, so its shape matches the
// 1280 × 720 frames.
constexpr Vec2 dgl_view{35.555557f, 20.0f};
// Window size in pixels, the same as the frames begun and read back below.
constexpr Vec2 dgl_window{1280, 720};

// The project's shaders and data files, with flat ship and block textures.
fs::path dgl_data(const test::TempDir& dir) {
    // The fixture goes in first so that the four copies below replace its versions of these files
    // with the project's own.
    test::write_fixture_data(dir.path(), {90, 90, 90});
    const fs::path src = fs::path(test::source_dir()) / "data";
    const fs::path data = dir.path() / "data";
    for (const char* name : {"textures/clouds.png", "textures/stars.png", "textures/star_radii", "explosions"})
        fs::copy_file(src / name, data / name, fs::copy_options::overwrite_existing);
    return data;
}

// Summary of one frame: the mean of each channel on the 0 to 255 scale, how many pixels count as
// lit, and whether every channel of every pixel is exactly zero.
struct DglStats {
    double mean[3]{};
    int lit = 0;  // pixels with any channel above 40
    bool all_black = true;
};

DglStats dgl_stats(const test::Shot& shot) {
    DglStats s;
    // Each pixel adds its value divided by the pixel count, so the sums are the means. For
    // example, a frame with every red value at 90 ends with mean[0] = 90.
    const auto n = static_cast<double>(shot.width) * shot.height;
    for (std::uint32_t y = 0; y < shot.height; ++y)
        for (std::uint32_t x = 0; x < shot.width; ++x) {
            const auto c = shot.px(x, y);
            s.mean[0] += c.r / n;
            s.mean[1] += c.g / n;
            s.mean[2] += c.b / n;
            // Lit pixels have some channel above 40, which ignores faint haze. The all-black check
            // below reacts to any non-zero channel.
            if (c.r > 40 || c.g > 40 || c.b > 40) ++s.lit;
            if (c.r != 0 || c.g != 0 || c.b != 0) s.all_black = false;
        }
    return s;
}

// Draws one sky frame with fixed cloud and star offsets and an rng seeded with 5, so repeated
// calls for the same settings draw the same stars. The pixels are read back before finish_frame is
// called.
test::Shot dgl_sky_frame(test::GlSession& session, deco::sky::Sky& sky, const std::string& save_as) {
    auto frame = session.display().begin_frame(1280, 720);
    gl::DrawParams params{gl::alpha_blending};
    auto rng = deco::Rng::seed_from_u64(5);
    sky.update_clouds({0.5f, 0.25f}, dgl_view);
    sky.update_stars(1.0f / 60, {0.5f, 0.25f}, dgl_view, dgl_window, rng);
    sky.render(frame, params, dgl_view);
    // render must leave the caller's blending as it found it.
    EXPECT_EQ(params.blending, gl::alpha_blending);
    // Besides the pixels, the shot stores the view's centre and size in world units, alongside the
    // pixel data.
    test::Shot shot{frame.width, frame.height, session.display().read_pixels(0, 0, 1280, 720), {0, 0},
                    {dgl_view.x, dgl_view.y}};
    EXPECT_TRUE(session.display().finish_frame(frame));
    // An empty name skips saving the screenshot.
    if (!save_as.empty()) shot.save(save_as);
    return shot;
}

// The third field of the apply_settings triple switches the off-screen image. The later calls with
// false there, and with 0 and false in the first two fields, show it together with the cloud and
// star switches.
TEST(DecorationSkyGl, EveryPresetDrawsItsOwnSkyWithAndWithoutTheCloudImage) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    const auto data = dgl_data(dir);
    // try_create reports failure through error(), which the assertion prints.
    auto sky = deco::sky::Sky::try_create(data);
    ASSERT_TRUE(sky) << sky.error();
    auto rng = deco::Rng::seed_from_u64(6);
    using client::settings::SkyPreset;
    const std::array<std::pair<SkyPreset, const char*>, 5> presets{
        {{SkyPreset::Night, "night"}, {SkyPreset::Galaxy, "galaxy"}, {SkyPreset::Fire, "fire"},
         {SkyPreset::Forest, "forest"}, {SkyPreset::Ocean, "ocean"}}};
    // The stats are kept in preset order, so seen[1] is Galaxy, seen[2] is Fire and seen[4] is
    // Ocean.
    std::vector<DglStats> seen;
    for (const auto& [preset, name] : presets) {
        const auto config = client::settings::to_config(preset);
        sky->apply_settings(config, {3, true, true}, dgl_window, dgl_view, rng);
        const auto stats = dgl_stats(dgl_sky_frame(session, *sky, std::string("sky_") + name + ".png"));
        EXPECT_TRUE(sky->has_framebuffer()) << name;
        // The number of stars follows the preset's density and the window size.
        EXPECT_EQ(sky->stars().list.size(), deco::stars::target_count(config.star_density, dgl_window)) << name;
        // A channel-mean sum above 6 rules out a nearly black frame. More than 2000 lit pixels out
        // of 921600 rules out a few stray dots.
        EXPECT_GT(stats.mean[0] + stats.mean[1] + stats.mean[2], 6.0) << name;
        EXPECT_GT(stats.lit, 2000) << name;
        // Each preset must differ from every earlier one by more than 2 in its summed channel-mean
        // differences. For example, means of (20, 10, 30) against (21, 11, 30) differ by 2 and
        // would fail.
        for (std::size_t i = 0; i < seen.size(); ++i) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(seen[i].mean[c] - stats.mean[c]);
            EXPECT_GT(d, 2.0) << name << " looks like preset " << i;
        }
        seen.push_back(stats);
    }

    // The Fire sky is red and yellow, the Ocean sky blue.
    EXPECT_GT(seen[2].mean[0], seen[2].mean[2]);
    // Index 4 is Ocean, so its blue mean must beat its red.
    EXPECT_GT(seen[4].mean[2], seen[4].mean[0]);

    // Without the off-screen image: clouds straight into the frame, stars
    // in one colour.
    sky->apply_settings(client::settings::to_config(SkyPreset::Galaxy), {3, true, false}, dgl_window, dgl_view, rng);
    const auto direct = dgl_stats(dgl_sky_frame(session, *sky, "sky_no_framebuffer.png"));
    EXPECT_FALSE(sky->has_framebuffer());
    // In this mode the cloud colour texture is a single texel wide.
    EXPECT_EQ(sky->cloud_colour_texture().width(), 1u);
    EXPECT_GT(direct.mean[0] + direct.mean[1] + direct.mean[2], 6.0);
    // The red mean must stay within 35% of Galaxy's framebuffer red plus 2. For a red mean of 20,
    // that allows a difference of up to 9.
    EXPECT_NEAR(direct.mean[0], seen[1].mean[0], 0.35 * seen[1].mean[0] + 2);

    // No clouds and no stars: cleared to black.
    sky->apply_settings(client::settings::to_config(SkyPreset::Galaxy), {0, false, true}, dgl_window, dgl_view, rng);
    // An empty name means this frame is not saved.
    EXPECT_TRUE(dgl_stats(dgl_sky_frame(session, *sky, "")).all_black);

    // Stars alone on black: only small lit dots.
    sky->apply_settings(client::settings::to_config(SkyPreset::Night), {0, true, true}, dgl_window, dgl_view, rng);
    const auto only_stars = dgl_stats(dgl_sky_frame(session, *sky, "sky_stars_only.png"));
    EXPECT_FALSE(only_stars.all_black);
    // Stars alone stay under 24000 lit pixels (600 × 40), and the frame stays dark on average.
    EXPECT_LT(only_stars.lit, 600 * 40);
    EXPECT_LT(only_stars.mean[0] + only_stars.mean[1] + only_stars.mean[2], 6.0);
}

TEST(DecorationSkyGl, FilesThatDoNotFitAreRefusedWithTheirReason) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    const auto data = dgl_data(dir);
    // One radius pair more than the star texture has layers.
    const std::string radii = test::read_file((data / "textures" / "star_radii").string());
    std::string more = radii;
    more[0] = static_cast<char>(radii[0] + 1);
    more += std::string(8, '\0');
    test::write_file((data / "textures" / "star_radii").string(), more);
    auto sky = deco::sky::Sky::try_create(data);
    ASSERT_FALSE(sky);
    EXPECT_NE(sky.error().find("9 radius pairs for 8 star texture layers"), std::string::npos) << sky.error();

    // The radii are restored so that only the cloud image is at fault in the second attempt.
    test::write_file((data / "textures" / "star_radii").string(), radii);
    ASSERT_TRUE(test::write_png((data / "textures" / "clouds.png").string(), 8, 20, 4, 8,
                                std::vector<std::uint8_t>(8 * 20 * 2, 100)));
    // The replacement image cannot be cut into square layers, and try_create must report that by
    // name.
    sky = deco::sky::Sky::try_create(data);
    ASSERT_FALSE(sky);
    EXPECT_NE(sky.error().find("Cannot get square texture array size"), std::string::npos) << sky.error();
}

// No GL session is needed: both failures come from reading the explosions file. The messages must
// match exactly, including the path.
TEST(DecorationSkyGl, ADataFolderWithoutExplosionsCannotMakeTheDeathEffects) {
    test::TempDir dir;
    auto missing = deco::death_effect::DeathEffect::try_create(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "explosions: cannot read " + dir.file("explosions") + ": No such file or directory");
    // A file holding a single zero byte is read but gives no patterns.
    test::write_file(dir.file("explosions"), std::string(1, '\0'));
    auto empty = deco::death_effect::DeathEffect::try_create(dir.path());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "explosions: cannot decode " + dir.file("explosions") + ": no patterns");
}

// Test fixture holding the graphics cache, a settings cell shared with the decorations, the
// decorations and the rng they draw from. Tests change effects switches through settings, and the
// decorations see the change.
struct DglEffects {
    client::render::player_gfx::PlayerGfxCache cache;
    // Starts from the default config, where the hit and death particle switches are on.
    std::shared_ptr<client::shell::SettingsCell> settings =
        std::make_shared<client::shell::SettingsCell>(client::settings::Config::defaults());
    std::unique_ptr<deco::Decorations> decorations;
    deco::Rng rng = deco::Rng::seed_from_u64(8);

    explicit DglEffects(const test::TempDir& dir) {
        const auto data = dgl_data(dir);
        // Both results are unwrapped with value(), so setup expects the data folder and the ship
        // graphics to load.
        decorations = deco::Decorations::try_create(data, cache.get(dir.path()).value(), settings).value();
        // The decorations take their random numbers from this fixture's rng, which is seeded with
        // 8.
        decorations->set_rng(&rng);
    }

    // Clears to opaque black and draws the particles and break-ups through a camera of 32 × 18
    // world units centred on the origin. The dt is passed on: the break-up test shows that drawing
    // also ages the pieces.
    test::Shot draw(test::GlSession& session, float dt, const std::string& save_as) {
        const Vec2 shown{32, 18};
        auto frame = session.display().begin_frame(1280, 720);
        gl::clear(frame, {0, 0, 0, 1});
        gl::DrawParams params{gl::alpha_blending};
        decorations->render_particles(frame, params, test::camera_matrix({0, 0}, {shown.x, shown.y}), dt);
        EXPECT_EQ(params.blending, gl::alpha_blending);
        test::Shot shot{frame.width, frame.height, session.display().read_pixels(0, 0, 1280, 720), {0, 0},
                        {shown.x, shown.y}};
        EXPECT_TRUE(session.display().finish_frame(frame));
        if (!save_as.empty()) shot.save(save_as);
        return shot;
    }
};

// Uses the same threshold of 40 as DglStats::lit.
bool dgl_lit(test::Rgb8 c) { return c.r > 40 || c.g > 40 || c.b > 40; }

// A ship at the origin heading +x with the given input bits. The bit value 4 is used as the idle
// input in these tests.
world::smooth::LocalPlayer dgl_ship(std::uint8_t input) {
    world::smooth::LocalPlayer p;
    p.ship.dir = world::player::Direction(0);  // heading +x
    p.ship.input_state = world::player::InputState(input);
    return p;
}

TEST(DecorationEffectsGl, AThrustingShipLeavesExhaustBehindIt) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    DglEffects fx(dir);
    world::smooth::SmoothWorld smooth;
    // from_parts(1, 0, false, false) is the thrusting input here.
    smooth.local_players.emplace(world::PlayerId(1), dgl_ship(world::player::InputState::from_parts(1, 0, false, false).bits));
    const world::World world;
    auto& list = fx.decorations->particles.particles.list;
    std::size_t emitted = 0;
    // Each frame updates before it emits, and only the growth across the emit call is counted, so
    // particles removed by the update do not lower the count.
    for (int i = 0; i < 20; ++i) {
        fx.decorations->update_particles(1.0f / 60);
        const auto before = list.size();
        fx.decorations->emit_particles(1.0f / 60, smooth, world, {}, 0.002f);
        emitted += list.size() - before;
    }
    // 20 frames of 1/60 s at one particle per 5 ms: 67 emissions.
    EXPECT_EQ(emitted, 67u);
    const auto alive = list.size();
    const auto shot = fx.draw(session, 1.0f / 60, "exhaust.png");
    // World rectangles behind the ship (x from -6 to -0.5) and ahead of it (x from 0.5 to 6), each
    // 3 units high around the ship.
    const int behind = shot.count(-6, -1.5f, -0.5f, 1.5f, dgl_lit);
    const int ahead = shot.count(0.5f, -1.5f, 6, 1.5f, dgl_lit);
    EXPECT_GT(behind, 300);
    EXPECT_EQ(ahead, 0);
    // Instance room must be a power of two at least as large as the live count and less than twice
    // it. room & (room - 1) is zero only for powers of two, as in 128 & 127.
    const auto room = fx.decorations->particles.instance_capacity();
    EXPECT_GE(room, alive);
    EXPECT_LT(room, 2 * alive);
    EXPECT_EQ(room & (room - 1), 0u);

    // A ship without movement keys emits nothing.
    fx.decorations->clear_effects();
    // With input 4, even a large dt of 0.1 s must emit nothing.
    smooth.local_players.at(world::PlayerId(1)).ship.input_state = world::player::InputState(4);
    fx.decorations->emit_particles(0.1f, smooth, world, {}, 0.0f);
    EXPECT_TRUE(fx.decorations->particles.particles.list.empty());
}

// Particles off the frame are left out of the draw: those reaching in from
// outside must still show, and those wholly outside must change nothing.
TEST(DecorationEffectsGl, ParticlesReachingInFromOutsideShowAndOnesWhollyOutsideChangeNothing) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    DglEffects fx(dir);
    auto spark = [](Vec2 pos) {
        return deco::particle::Particle{pos, deco::particle::kind::HitSpark{{0, 0}, 0.375f, 2.0f, {1, 1, 1}}};
    };
    // The view is 32 x 18 around the origin; each of these has its centre
    // 0.3 beyond one edge and its quad reaching 0.7 into the view.
    const std::vector<deco::particle::Particle> straddling{spark({16.3f, 0}), spark({-16.3f, 2}),
                                                            spark({3, 9.3f}), spark({-3, -9.3f})};
    auto& list = fx.decorations->particles.particles.list;
    list = straddling;
    const auto edges = fx.draw(session, 0.0f, "");
    // Strips 0.2 deep just inside each edge, around each spark's other coordinate. For example,
    // the first spark's strip runs from x 15.8 to 16.0 around y = 0.
    for (const auto& [x0, y0, x1, y1] : std::vector<std::array<float, 4>>{
             {15.8f, -0.3f, 16.0f, 0.3f}, {-16.0f, 1.7f, -15.8f, 2.3f}, {2.7f, 8.8f, 3.3f, 9.0f}, {-3.3f, -9.0f, -2.7f, -8.8f}})
        EXPECT_GT(edges.count(x0, y0, x1, y1, dgl_lit), 0) << x0 << ", " << y0;

    // Centres 1.05 beyond an edge, such as 17.05 and 10.05, place the quad just outside. 1e30
    // tests a far extreme.
    list = straddling;
    for (const Vec2 far : {Vec2{17.05f, 0}, Vec2{-40, 3}, Vec2{0, 10.05f}, Vec2{5, -200}, Vec2{1e30f, 1e30f}})
        list.push_back(spark(far));
    const auto with_far = fx.draw(session, 0.0f, "");
    // A dt of 0 keeps everything in place, so the two frames must match byte for byte.
    EXPECT_EQ(with_far.rgba, edges.rgba);
}

TEST(DecorationEffectsGl, AKilledShipBreaksIntoGlowingPiecesAndClearingRemovesEverything) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    DglEffects fx(dir);
    auto& d = *fx.decorations;
    d.add_death_effect({0, 0}, {0, 0}, world::player::Direction(512), {40, 220, 40});
    // One death effect adds 125 particles.
    EXPECT_EQ(d.particles.particles.list.size(), 125u);
    const auto pieces = d.deaths.fragments.size();
    bool matches_a_pattern = false;
    // The number of pieces must equal the size of one of the loaded patterns.
    for (const auto& p : d.deaths.patterns) matches_a_pattern |= p.size() == pieces;
    EXPECT_TRUE(matches_a_pattern) << pieces;

    d.update_particles(0.05f);
    const auto shot = fx.draw(session, 0.05f, "break_up.png");
    // After 0.05 s and one draw, no piece has finished yet.
    EXPECT_EQ(d.deaths.fragments.size(), pieces);
    EXPECT_GT(shot.count(-2, -2, 2, 2, dgl_lit), 1000);
    // Lit pixels must gather near the ship, with none far to its right.
    EXPECT_EQ(shot.count(8, -8, 15, 8, dgl_lit), 0);
    const auto vertex_room = d.deaths.vertex_capacity();
    // The vertex buffer holds at least three vertices per piece and is sized to a power of two.
    EXPECT_GE(vertex_room, 3u * pieces);
    EXPECT_EQ(vertex_room & (vertex_room - 1), 0u);

    // Cleared: the next frame shows nothing; the buffers keep their room.
    d.clear_effects();
    EXPECT_EQ(dgl_stats(fx.draw(session, 0.01f, "")).lit, 0);
    EXPECT_EQ(d.deaths.vertex_capacity(), vertex_room);
    // Particle room stays at 128, the power of two first reached for the 125 particles.
    EXPECT_EQ(d.particles.instance_capacity(), 128u);

    // The pieces live at most half a second.
    d.add_death_effect({0, 0}, {0, 0}, world::player::Direction(0), {40, 220, 40});
    // 26 draws of 0.02 s add up to 0.52 s, past the longest possible piece life.
    for (int i = 0; i < 26; ++i) fx.draw(session, 0.02f, "");
    EXPECT_TRUE(d.deaths.fragments.empty());
}

TEST(DecorationEffectsGl, SwitchedOffEffectsAreNotCreatedButRunningOnesFinish) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    DglEffects fx(dir);
    auto& d = *fx.decorations;
    // Both switches start on because of the default settings.
    EXPECT_TRUE(d.hit_particles());
    EXPECT_TRUE(d.death_particles());
    d.add_hit_sparks({0.3f, 0}, {-10, 0}, {0, 0}, {0, 0}, {255, 255, 255});
    // A hit adds 8 sparks.
    EXPECT_EQ(d.particles.particles.list.size(), 8u);
    // Turning off every particle switch through the shared settings takes effect at once for the
    // queries below.
    fx.settings->borrow_mut()->graphics.particles = {false, false, false, false, false};
    EXPECT_FALSE(d.hit_particles());
    EXPECT_FALSE(d.death_particles());

    world::smooth::SmoothWorld smooth;
    smooth.local_players.emplace(world::PlayerId(1), dgl_ship(world::player::InputState::from_parts(1, 1, true, false).bits));
    world::World world;
    world.powerups.push_back({{1, 1}, 1, 0, world::PowerupType::Speed});
    world::bullet::Bullet bullet;
    bullet.pos = {1, 0};
    bullet.vel = {0, 10};
    smooth.bullets.bullets.push_back(bullet);
    // A forcefield with no team, owned by player 9, with the bullet at (1, 0) within reach. With
    // effects on, it would give deflection sparks.
    const deco::emission::Forcefield field{std::nullopt, {0, 0}, world::PlayerId(9)};
    // 60 frames of 0.01 s add up to 0.6 s, longer than the 0.375 s the hit sparks live.
    for (int i = 0; i < 60; ++i) {
        d.update_particles(0.01f);
        d.emit_particles(0.01f, smooth, world, std::span(&field, 1), 0.0f);
        if (i == 0) {
            // After the first frame only the sparks that were already running remain, with no new
            // emissions added.
            EXPECT_EQ(d.particles.particles.list.size(), 8u);  // the sparks still run
        }
    }
    EXPECT_TRUE(d.particles.particles.list.empty());
    // Off clocks do not run: switched back on, the first frame is due at once.
    EXPECT_EQ(d.timers.thrust.time_left, 0.0f);
}

}  // namespace
}  // namespace skarvelons
