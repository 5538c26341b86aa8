// Display choice and the shading-language versions of a context that cannot
// list them.

#include <gtest/gtest.h>

#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"

namespace skarvelons::client::platform {
namespace {

TEST(Platform, WaylandComesFirstWhenItsVariablesAreSetAndTheUserChoseNoDriver) {
    struct Case {
        const char *user, *wayland_display, *wayland_socket;
        std::optional<std::string> want;
    };
    // When the user names no driver (null or empty) and either Wayland variable is non-empty, the
    // hint is "wayland,x11". When both Wayland variables are null or empty, it is "x11". Whenever
    // the user names a driver, there is no hint at all.
    const std::vector<Case> cases = {
        {nullptr, "wayland-0", nullptr, "wayland,x11"},
        {nullptr, nullptr, "5", "wayland,x11"},
        {"", "wayland-0", "", "wayland,x11"},
        {nullptr, "", "", "x11"},
        {nullptr, nullptr, nullptr, "x11"},
        {"x11", "wayland-0", nullptr, std::nullopt},
        {"wayland", nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video_driver_hint(c.user, c.wayland_display, c.wayland_socket), c.want)
            << (c.user ? c.user : "-") << " " << (c.wayland_display ? c.wayland_display : "-");
    // The result is true once any argument is non-empty, and an empty string counts as unset.
    EXPECT_FALSE(any_display_variable(nullptr, "", nullptr));
    EXPECT_TRUE(any_display_variable(nullptr, nullptr, ":0"));
    EXPECT_TRUE(any_display_variable("wayland-1", nullptr, nullptr));
}

TEST(Platform, ShadingLanguageVersionsFollowFromTheVersionText) {
    // A desktop version is listed first, followed by the older desktop versions down to 110.
    // Trailing text after the number is ignored.
    EXPECT_EQ(glsl_versions_from_text("3.30"), (std::vector<std::string>{"330", "150", "140", "130", "120", "110"}));
    EXPECT_EQ(glsl_versions_from_text("1.20 NVIDIA"), (std::vector<std::string>{"120", "110"}));
    // An ES text gives versions ending in "es" down to 300 es, followed by 100.
    EXPECT_EQ(glsl_versions_from_text("OpenGL ES GLSL ES 3.20"),
              (std::vector<std::string>{"320 es", "310 es", "300 es", "100"}));
    EXPECT_EQ(glsl_versions_from_text("OpenGL ES GLSL ES 1.00"), (std::vector<std::string>{"100"}));
    // Text with no version number gives an empty list.
    EXPECT_TRUE(glsl_versions_from_text("").empty());
    EXPECT_TRUE(glsl_versions_from_text("garbage").empty());
}

}  // namespace
}  // namespace skarvelons::client::platform
