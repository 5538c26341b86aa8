// The pieces of a match frame that need no GL: the draw parameters patched
// around the block mask and the special areas, the forcefield entries with
// the display time offset, and the window size kept while minimised.

#include <gtest/gtest.h>

#include <vector>

#include "client/match/view/match_renderer.hpp"
#include "support/headless_view.hpp"
#include "support/world_builder.hpp"

namespace skarvelons::client::match::view::match_renderer_frame_test {
namespace {

using test::pid;

// shared_draw_params is where each frame starts: alpha blending, all colour channels written, and
// a default stencil that always passes with every bit writable. The three patches run in a fixed
// order. Each one sets the colour mask, stencil function, reference and pass operation, while
// fail, depth-fail, read mask and blending stay as shared has them.
TEST(MatchFrame, DrawParametersArePatchedAroundTheBlockMaskAndComeBackUnchanged) {
    const gl::DrawParams shared = shared_draw_params();
    EXPECT_EQ(shared.blending, gl::alpha_blending);
    EXPECT_EQ(shared.colour_mask, (std::array<bool, 4>{true, true, true, true}));
    ASSERT_TRUE(shared.stencil);
    EXPECT_EQ(*shared.stencil, gl::Stencil{});
    EXPECT_EQ(shared.stencil->test, gl::StencilFunction::Always);
    EXPECT_EQ(shared.stencil->write_mask, 0xffffffffu);

    struct Step {
        const char* name;
        void (*patch)(gl::DrawParams&);
        std::array<bool, 4> colour;
        gl::StencilFunction test;
        std::uint8_t reference;
        gl::StencilOperation pass;
    };
    using F = gl::StencilFunction;
    using O = gl::StencilOperation;
    const std::vector<Step> steps = {
        // Blocks write 1 into the stencil and nothing into the colour.
        {"block mask", begin_block_mask, {false, false, false, false}, F::Always, 1, O::Replace},
        // Special areas pass only where the stencil still holds 0.
        {"special areas", end_block_mask, {true, true, true, true}, F::Equal, 0, O::Keep},
        {"rest of the frame", end_special_areas, {true, true, true, true}, F::Always, 0, O::Keep},
    };
    // Each of the two frames copies shared afresh and must equal it again after the third patch,
    // so the sequence closes on the state the next frame starts from.
    for (int frame = 0; frame < 2; ++frame) {
        gl::DrawParams p = shared;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            s.patch(p);
            EXPECT_EQ(p.colour_mask, s.colour);
            EXPECT_EQ(p.stencil->test, s.test);
            EXPECT_EQ(p.stencil->reference, s.reference);
            EXPECT_EQ(p.stencil->pass, s.pass);
            EXPECT_EQ(p.stencil->fail, O::Keep);
            EXPECT_EQ(p.stencil->depth_fail, O::Keep);
            EXPECT_EQ(p.stencil->read_mask, 0xffffffffu);
            EXPECT_EQ(p.blending, gl::alpha_blending);
        }
        // The next frame starts from the same parameters.
        EXPECT_EQ(p, shared);
    }
}

// The display time offset is the staged entries over 240, plus bullet_lead, plus the tick phase:
// 24 / 240 + 0.02 - 0.003 = 0.117. forcefield_entries replaces whatever entries held. It lists
// only ships with a forcefield, in ascending id order (2 then 5, though inserted as 5, 2, 3; ship
// 3 has none). It adds the offset to elapsed and subtracts it from remaining.
TEST(MatchFrame, ForcefieldEntriesFollowIdsWithTheirClocksShiftedByTheDisplayOffset) {
    world::World w = test::world_of_size(100.0f, 100.0f);
    for (std::uint32_t id : {5u, 2u, 3u}) w.players[pid(id)] = test::ship_at({static_cast<float>(id), 1.0f}, {2.0f, -1.0f});
    w.players[pid(5)].team = world::team::TeamId(1);
    world::smooth::SmoothWorld smooth;
    test::CountingSounds sounds;
    smooth.reset(w, pid(2), sounds);
    using world::smooth::local_player::ForcefieldAnimation;
    // As the assertions below read it, ForcefieldAnimation holds rotation, elapsed, remaining,
    // gradient pulse and lightning pulse in that order.
    smooth.local_players.at(pid(5)).forcefield = ForcefieldAnimation{{0.6f, 0.8f}, 1.0f, 4.0f, 0.5f, 1.5f};
    smooth.local_players.at(pid(2)).forcefield = ForcefieldAnimation{{1.0f, 0.0f}, 0.25f, 0.5f, 2.0f, 3.0f};
    smooth.local_players.at(pid(2)).pos_offset = {0.5f, 0.0f};
    for (int i = 0; i < 24; ++i) smooth.staging.push_back({});
    smooth.bullet_lead = 0.02f;

    const float tick_phase = -0.003f;
    const float t = display_time_offset(smooth, tick_phase);
    EXPECT_FLOAT_EQ(t, 24.0f / 240.0f + 0.02f - 0.003f);
    std::vector<ForcefieldEntry> entries{ForcefieldEntry{}};  // the previous frame's are dropped
    forcefield_entries(smooth, t, tick_phase, entries);
    ASSERT_EQ(entries.size(), 2u);
    // Ship 3 has none; ids ascend.
    const ForcefieldEntry& a = entries[0];
    EXPECT_EQ(a.player, pid(2));
    EXPECT_FALSE(a.team);
    EXPECT_EQ(a.rotation, (world::Vec2{1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(a.elapsed, 0.25f + t);
    EXPECT_FLOAT_EQ(a.remaining, 0.5f - t);
    EXPECT_EQ(a.gradient_pulse, 2.0f);
    EXPECT_EQ(a.lightning_pulse, 3.0f);
    // Displayed at the present moment: offset included, velocity times -A.
    EXPECT_FLOAT_EQ(a.pos.x, 2.0f + 0.5f + 2.0f * tick_phase);
    EXPECT_FLOAT_EQ(a.pos.y, 1.0f - 1.0f * tick_phase);
    const ForcefieldEntry& b = entries[1];
    EXPECT_EQ(b.player, pid(5));
    EXPECT_EQ(b.team, world::team::TeamId(1));
    EXPECT_FLOAT_EQ(b.elapsed, 1.0f + t);
    EXPECT_FLOAT_EQ(b.remaining, 4.0f - t);
}

// kept_window_size keeps the last size when either side of the new one is zero, and takes the new
// size otherwise. frame_has_area is false in those same zero cases.
TEST(MatchFrame, AMinimisedWindowKeepsTheLastSizeAndItsFrameSkipsFramebufferPasses) {
    struct Case {
        world::Vec2 last, now, kept;
    };
    for (const Case& c : std::vector<Case>{{{1280, 720}, {0, 0}, {1280, 720}},
                                           {{1280, 720}, {0, 720}, {1280, 720}},
                                           {{1280, 720}, {640, 0}, {1280, 720}},
                                           {{1280, 720}, {800, 600}, {800, 600}}})
        EXPECT_EQ(kept_window_size(c.last, c.now), c.kept);
    EXPECT_FALSE(frame_has_area({0, 0}));
    EXPECT_FALSE(frame_has_area({1280, 0}));
    EXPECT_TRUE(frame_has_area({1, 1}));

    // The camera of a minimised window keeps drawing the same area.
    Camera camera;
    world::smooth::SmoothWorld smooth;
    camera.reset(smooth, {1280, 720});
    const world::Vec2 view = camera.view_size;
    // Passing a 0 × 0 size through kept_window_size leaves the camera's 1280 × 720 in place.
    // Update then runs on that size, keeping the view size and mapping the screen centre to a
    // finite world point.
    camera.window_size = kept_window_size(camera.window_size, {0, 0});
    MatchInput input;
    camera.update(smooth, input, 0.016f, 0.002f);
    EXPECT_EQ(camera.view_size, view);
    const world::Vec2 w = camera.screen_to_world({640, 360});
    EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y));
}

}  // namespace
}  // namespace skarvelons::client::match::view::match_renderer_frame_test
