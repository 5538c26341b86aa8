/*
 * Checks the match camera without a window: how its view size and clip matrix follow from the
 * window size and zoom, how a free camera moves under keys and mouse drag, how held zoom is
 * limited, how a followed ship keeps its place while zooming and across a retarget, and how a
 * cursor direction becomes a heading. Most tests build a Camera directly, set its window size,
 * call set_view, reset or update, and read back its public fields. The FreeCamera helper resets
 * against an empty smooth world, so nothing is followed and the camera moves only on input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/match/view/camera.hpp"
#include "support/world_builder.hpp"

namespace {
using namespace skarvelons;
using skarvelons::client::match::MatchInput;
using skarvelons::client::match::view::Camera;
using world::Vec2;

TEST(CameraView, SizeFollowsTheShorterWindowSideAndTheZoomScale) {
    struct Case {
        Vec2 window;
        float zoom;
        Vec2 view;
    };
    // The shorter window side spans zoom_scale of the zoom, and the longer side keeps the window's
    // aspect: at zoom 10 the short side is 20, so 1920 by 1080 gives 20 · 1920 / 1080 ≈ 35.56
    // wide; zoom 0 and zoom 20 give 4 and 100.
    for (const Case& c : std::vector<Case>{
             {{1920, 1080}, 10, {35.555557f, 20}},
             {{600, 800}, 10, {20, 26.666666f}},
             {{100, 100}, 0, {4, 4}},
             {{100, 100}, 20, {100, 100}},
         }) {
        Camera cam;
        cam.window_size = c.window;
        cam.set_view(skarvelons::client::match::view::zoom_scale(c.zoom));
        EXPECT_FLOAT_EQ(cam.view_size.x, c.view.x);
        EXPECT_FLOAT_EQ(cam.view_size.y, c.view.y);
    }
    // A window without area keeps the last view size.
    Camera cam;
    cam.window_size = {1920, 1080};
    // set_view takes the scale itself, so 20 here matches zoom_scale(10).
    cam.set_view(20);
    cam.window_size = {0, 0};
    // A window without area has no aspect to apply, so view_size stays at 35.56 by 20.
    cam.set_view(20);
    EXPECT_FLOAT_EQ(cam.view_size.x, 35.555557f);
}

TEST(CameraView, MatrixMapsTheViewRectangleOntoClipSpace) {
    Camera cam;
    cam.window_size = {1920, 1080};
    cam.centre = {5, -3};
    cam.set_view(20);
    auto clip = [&](Vec2 p) {
        const auto& m = cam.matrix;
        // The matrix is read in column-major order, with the translation in elements 12 and 13.
        return Vec2{m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
    };
    struct Case {
        Vec2 world, clip;
    };
    const Vec2 h = cam.view_size / 2.0f;
    // The centre maps to 0, the view's lower-left corner to (-1, -1), its upper-right corner to
    // (1, 1), and the middle of its right edge to (1, 0).
    for (const Case& c : std::vector<Case>{{{5, -3}, {0, 0}},
                                           {{5 - h.x, -3 - h.y}, {-1, -1}},
                                           {{5 + h.x, -3 + h.y}, {1, 1}},
                                           {{5 + h.x, -3}, {1, 0}}}) {
        const Vec2 got = clip(c.world);
        EXPECT_NEAR(got.x, c.clip.x, 1e-5);
        EXPECT_NEAR(got.y, c.clip.y, 1e-5);
    }
    // Depth is flipped and w stays 1, as in an orthographic projection.
    EXPECT_EQ(cam.matrix[10], -1.0f);
    EXPECT_EQ(cam.matrix[15], 1.0f);
    // Screen and world agree both ways.
    const Vec2 w = cam.screen_to_world({480, 270});
    const Vec2 f = cam.world_to_window_fraction(w);
    EXPECT_NEAR(f.x, 0.25f, 1e-6);
    EXPECT_NEAR(f.y, 0.25f, 1e-6);
}

struct FreeCamera {
    world::smooth::SmoothWorld smooth;
    Camera cam;
    MatchInput input;
    // A window of 1000 by 500 and an empty smooth world, so there is nothing to follow.
    FreeCamera() { cam.reset(smooth, {1000, 500}); }
    void run(float seconds, float dt = 1.0f / 120.0f) {
        // The small epsilon keeps float drift in t from adding an extra step; each step passes
        // 0.002 as the tick timer.
        for (float t = 0; t < seconds - 1e-6f; t += dt) cam.update(smooth, input, dt, 0.002f);
    }
};

TEST(CameraFree, KeysMoveAtThreeScalesPerSecondAndDragGrabsTheWorld) {
    {
        FreeCamera f;
        f.run(1.0f);
        EXPECT_EQ(f.cam.target_pos, Vec2{});
        EXPECT_NEAR(f.cam.centre.x, 0.0f, 1e-6);
    }
    {
        FreeCamera f;
        f.input.right = f.input.up = true;
        f.run(1.0f);
        // The speed is 3 view scales per second at the default scale of 20, so 60 units per
        // second, split over the two axes by 1/√2: about 42.43 on each.
        const float per_axis = 20.0f * 3.0f * 0.70710677f;
        EXPECT_NEAR(f.cam.target_pos.x, per_axis, 1e-2);
        EXPECT_NEAR(f.cam.target_pos.y, per_axis, 1e-2);
        EXPECT_NEAR(f.cam.target_vel.x, per_axis, 1e-4);
        // A target at constant speed is followed at a constant distance:
        // v / k behind the point it reaches at the end of the frame.
        EXPECT_NEAR(f.cam.centre.x, f.cam.target_pos.x - per_axis / 12.0f + per_axis / 120.0f, 1e-3);
    }
    {
        FreeCamera f;
        // Opposite keys cancel, so the target stays at the origin.
        f.input.left = f.input.right = true;  // cancel
        f.run(0.5f);
        EXPECT_EQ(f.cam.target_pos, Vec2{});
    }
    {
        FreeCamera f;
        f.input.dragging = true;
        f.input.drag_anchor = {1000, 250};
        f.input.cursor = {0, 250};  // the whole window width to the left
        const float width = f.cam.view_size.x;
        f.cam.update(f.smooth, f.input, 1.0f / 60.0f, 0.002f);
        // Dragging the cursor the full window width of 1000 pixels to the left moves the target
        // one view width to the right, as if grabbing the world.
        EXPECT_NEAR(f.cam.target_pos.x, width, 1e-4);
        // The anchor moves to the cursor, so the next frame moves only by new cursor motion.
        EXPECT_EQ(f.input.drag_anchor, f.input.cursor);
    }
}

TEST(CameraZoom, HoldingZoomOutReachesTheLimitAfterTenTwelfths) {
    FreeCamera f;
    f.cam.zoom_out_held = true;
    // The target rises from 10 to 20 at 12 per second, which takes 10/12 s; 0.02 s short of that
    // it is still below 20, and 0.05 s later it is at the limit.
    f.run(10.0f / 12.0f - 0.02f, 0.01f);
    EXPECT_LT(f.cam.zoom_target, 20.0f);
    f.run(0.05f, 0.01f);
    EXPECT_EQ(f.cam.zoom_target, 20.0f);
    f.run(5.0f, 0.05f);
    // After five more seconds the actual zoom has settled at the limit, where zoom_scale is 100.
    EXPECT_LE(skarvelons::client::match::view::zoom_scale(f.cam.zoom), 100.0f + 1e-3f);
}

TEST(CameraFollow, KeepsTheShipsScreenPlaceWhileZoomingAndJumpsOnRetarget) {
    world::smooth::SmoothWorld smooth;
    world::smooth::SilentSounds sounds;
    world::World w = test::world_of_size(1000, 1000);
    w.players.emplace(test::pid(1), test::ship_at({40, 10}));
    w.players.emplace(test::pid(2), test::ship_at({-40, 70}));
    smooth.reset(w, test::pid(1), sounds);
    Camera cam;
    // reset centres the camera on the followed ship 1 at (40, 10).
    cam.reset(smooth, {800, 600});
    EXPECT_EQ(cam.centre, (Vec2{40, 10}));
    cam.centre = {30, 10};  // ship 10 units right of centre
    MatchInput input;
    input.dragging = true;
    input.cursor = {500, 0};  // dragging while following does nothing
    cam.zoom_target = 0;
    // The ship's place in the window is measured before and after a 1 ms step that zooms toward a
    // target of 0.
    const Vec2 before = cam.world_to_window_fraction({40, 10});
    cam.update(smooth, input, 0.001f, 0.002f);
    const Vec2 after = cam.world_to_window_fraction({40, 10});
    // The x tolerance is wider because the centre also starts to close its 10 unit lag toward the
    // ship.
    EXPECT_NEAR(after.x, before.x, 0.01f);  // only the lag moves it
    EXPECT_NEAR(after.y, before.y, 1e-4f);

    const Vec2 offset = cam.centre - cam.target_pos;
    // retarget moves the target to ship 2's position and shifts the centre with it, keeping the
    // centre's offset from the target and setting jumped.
    cam.retarget({-40, 70});
    EXPECT_NEAR((cam.centre - cam.target_pos).x, offset.x, 1e-5);
    EXPECT_NEAR((cam.centre - cam.target_pos).y, offset.y, 1e-5);
    EXPECT_TRUE(cam.jumped);

    // A followed id without a ship is treated as a free camera.
    smooth.follow = test::pid(99);
    // The update must cope with a followed id that has no ship; nothing is asserted after it.
    cam.update(smooth, input, 0.01f, 0.002f);
}

TEST(CameraAim, HeadingTowardsTheCursorWrapsIntoATurn) {
    struct Case {
        Vec2 from, to;
        std::uint16_t heading;
    };
    // Headings count 4096 per full turn, counterclockwise from +x: +y is 1024, -x 2048, -y 3072
    // and the diagonal 512; a point just below +x gives 0 rather than a value near 4096, and a
    // zero direction gives 0.
    for (const Case& c : std::vector<Case>{{{0, 0}, {0, 0}, 0},
                                           {{0, 0}, {1, 0}, 0},
                                           {{0, 0}, {0, 1}, 1024},
                                           {{0, 0}, {-1, 0}, 2048},
                                           {{0, 0}, {0, -1}, 3072},
                                           {{0, 0}, {1, -0.0001f}, 0},
                                           {{5, 5}, {6, 6}, 512}}) {
        EXPECT_EQ(skarvelons::client::match::aim_heading(c.from, c.to).value, c.heading);
    }
}

}  // namespace
