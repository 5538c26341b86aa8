// Which way the preview ship faces after the pointer, and where its model
// plane lands in the window.

#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <optional>

#include "client/menus/settings_screen/player_preview.hpp"

namespace skarvelons::client::menus::settings_screen::player_preview {
namespace {

TEST(PlayerPreviewFacing, TurnsTowardsAPointerInsideTheSquareOnly) {
    // A 200-point square at (100, 50); centre (200, 150).
    const PreviewArea area{100.0f, 50.0f, 200.0f, 200.0f, 1.0f};
    const glm::vec2 before{0.0f, 1.0f};
    struct Case {
        const char* name;
        std::optional<glm::vec2> pointer;
        glm::vec2 want;
    };
    const Case cases[] = {
        {"no pointer yet", std::nullopt, before},
        {"exactly at the centre", glm::vec2{200.0f, 150.0f}, before},
        {"middle of the right edge", glm::vec2{300.0f, 150.0f}, {1.0f, 0.0f}},
        {"middle of the top edge (y down)", glm::vec2{200.0f, 50.0f}, {0.0f, -1.0f}},
        {"middle of the left edge", glm::vec2{100.0f, 150.0f}, {-1.0f, 0.0f}},
        {"a corner", glm::vec2{300.0f, 250.0f}, {0.70710678f, 0.70710678f}},
        {"just right of the square", glm::vec2{300.5f, 150.0f}, before},
        {"above the square", glm::vec2{200.0f, 49.0f}, before},
        {"far away", glm::vec2{-1000.0f, 4000.0f}, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec2 got = facing(area, c.pointer, before);
        EXPECT_NEAR(got.x, c.want.x, 1e-5f);
        EXPECT_NEAR(got.y, c.want.y, 1e-5f);
    }
}

TEST(PlayerPreviewMatrix, OneModelUnitSpansFiveEighthsOfTheSquareAroundItsCentre) {
    // A 160 × 100 window in points, the square 80 points wide at (40, 10).
    const PreviewArea area{40.0f, 10.0f, 80.0f, 80.0f, 1.0f};
    const glm::mat4 m = preview_matrix(area, glm::vec2{160.0f, 100.0f});
    // Clip space back to window points (y down).
    auto to_points = [](glm::vec4 clip) {
        return glm::vec2((clip.x / clip.w + 1.0f) * 80.0f, (1.0f - clip.y / clip.w) * 50.0f);
    };
    struct Case {
        glm::vec2 model;
        glm::vec2 points;
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {80.0f, 50.0f}},    // centre of the square
        {{0.5f, 0.0f}, {105.0f, 50.0f}},   // the nose, 0.3125 of the side to the right
        {{-0.5f, 0.5f}, {55.0f, 75.0f}},   // a rear corner: model y goes down the screen
        {{0.0f, -0.5f}, {80.0f, 25.0f}},
    };
    for (const Case& c : cases) {
        const glm::vec2 got = to_points(m * glm::vec4(c.model, 0.0f, 1.0f));
        EXPECT_NEAR(got.x, c.points.x, 1e-3f) << c.model.x << "," << c.model.y;
        EXPECT_NEAR(got.y, c.points.y, 1e-3f) << c.model.x << "," << c.model.y;
    }
}

}  // namespace
}  // namespace skarvelons::client::menus::settings_screen::player_preview
