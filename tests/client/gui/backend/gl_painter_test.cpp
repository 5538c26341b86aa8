// The painter's rules that need no GL context (dialect choice, the font
// image's alpha curve, image checks and the scissor rule) and its programs
// on a real one.

#include <gtest/gtest.h>

#include <algorithm>

#include "client/gui/backend/gl_painter.hpp"
#include "client/platform/gl/gl_session.hpp"

namespace skarvelons::client::gui::backend {
namespace {

// Only the exact strings "140", "120", "300 es" and "100" count. 140 is preferred over 120 and
// "300 es" over "100", whatever order the list uses, and a list with none of them gives nullopt.
TEST(Painter, DialectIsTheFirstPreferredVersionTheContextLists) {
    struct Case {
        std::vector<std::string> versions;
        std::optional<Dialect> want;
    };
    const std::vector<Case> cases = {
        // llvmpipe's core context lists everything from 4.50 down.
        {{"450", "440", "430", "420", "410", "400", "330", "150", "140", "130", "120", "110", "100", "300 es",
          "310 es", "320 es"},
         Dialect::Glsl140},
        {{"120", "140"}, Dialect::Glsl140},
        {{"130", "120", "110"}, Dialect::Glsl120},
        {{"320 es", "310 es", "300 es", "100"}, Dialect::Es300},
        {{"100"}, Dialect::Es100},
        {{"330", "150"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_dialect(c.versions), c.want) << testing::PrintToString(c.versions);
    EXPECT_EQ(dialect_log_line(Dialect::Glsl140), "Using GL 1.4");
    EXPECT_EQ(dialect_log_line(Dialect::Glsl120), "Using GL 1.2");
    EXPECT_EQ(dialect_log_line(Dialect::Es300), "Using GL ES 3.0");
    EXPECT_EQ(dialect_log_line(Dialect::Es100), "Using GL ES 1.0");
}

TEST(Painter, EveryDialectDeclaresItsVersionAndTheSameInterface) {
    // Every dialect's vertex and fragment sources start with that dialect's #version line, and
    // each names the same attributes, varyings and uniforms.
    for (auto [d, version] : {std::pair{Dialect::Glsl140, "#version 140\n"}, {Dialect::Glsl120, "#version 120\n"},
                              {Dialect::Es300, "#version 300 es\n"}, {Dialect::Es100, "#version 100\n"}}) {
        auto [vs, fs] = dialect_sources(d);
        EXPECT_TRUE(vs.starts_with(version)) << vs;
        EXPECT_TRUE(fs.starts_with(version)) << fs;
        for (const char* name : {"u_screen_size", "a_pos", "a_tc", "a_srgba", "v_rgba_gamma", "v_tc"})
            EXPECT_NE(vs.find(name), std::string_view::npos) << name;
        EXPECT_NE(fs.find("u_sampler"), std::string_view::npos);
    }
    // Only the 1.40 fragment source is checked for its own declared output variable.
    EXPECT_NE(dialect_sources(Dialect::Glsl140).second.find("out vec4 f_color;"), std::string_view::npos);
    // Only ES 1.00 lacks sRGB textures and uses the sample as it is.
    EXPECT_EQ(dialect_sources(Dialect::Es100).second.find("srgba_gamma_from_linear"), std::string_view::npos);
    EXPECT_NE(dialect_sources(Dialect::Es300).second.find("srgba_gamma_from_linear"), std::string_view::npos);
}

TEST(Painter, FontCoverageBecomesWhiteWithCurvedAlpha) {
    // Coverage is clamped to [0, 1] before mapping, and the curve lifts 0.5 to 174 rather than
    // about 128.
    EXPECT_EQ(font_alpha(1.0f), 255);
    EXPECT_EQ(font_alpha(0.0f), 0);
    EXPECT_EQ(font_alpha(0.5f), 174);
    EXPECT_EQ(font_alpha(2.0f), 255);
    EXPECT_EQ(font_alpha(-1.0f), 0);

    // A 2 by 1 coverage image becomes 4 bytes per texel, with white RGB and the curved coverage as
    // alpha: 0 gives alpha 0 and 255 gives alpha 255.
    ImageDelta delta{FontImage{2, 1, {0, 255}}, std::nullopt, {}};
    auto pixels = delta_pixels(delta);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(*pixels, (std::vector<std::uint8_t>{255, 255, 255, 0, 255, 255, 255, 255}));
}

TEST(Painter, AnImageWhosePixelsDoNotMatchItsSizeIsRefused) {
    // A 4 by 4 colour image needs 16 * 4 = 64 bytes, but 60 are given. A 3 by 3 font image needs 9
    // bytes, but 10 are given. Both are refused, and a matching colour image passes through
    // unchanged.
    ImageDelta colour{ColourImage{4, 4, std::vector<std::uint8_t>(15 * 4, 7)}, std::nullopt, {}};
    auto r = delta_pixels(colour);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Mismatch between texture size and texel count");
    ImageDelta font{FontImage{3, 3, std::vector<std::uint8_t>(10)}, std::nullopt, {}};
    EXPECT_FALSE(delta_pixels(font));
    ImageDelta good{ColourImage{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, std::nullopt, {}};
    ASSERT_TRUE(delta_pixels(good));
    EXPECT_EQ(*delta_pixels(good), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Painter, ScissorBoxIsTheClipRectangleInPixelsCutToTheFramebuffer) {
    struct Case {
        ClipRect clip;
        float ppp;
        std::uint32_t w, h;
        ScissorBox want;
    };
    // Take the first case. The clip scaled by 2 is x 20..40 and y 20..60, and y is flipped against
    // the height, so the box is at y = 600 - 60 = 540 with size 20 by 40. In the fraction case,
    // 10.2, 20.5, 10.6 and 30.4 round to 10, 21, 11 and 30, giving width 11, height 19 and y =
    // 570.
    const std::vector<Case> cases = {
        {{10, 10, 20, 30}, 2.0f, 800, 600, {20, 540, 20, 40}},
        {{0, 0, 800, 600}, 1.0f, 800, 600, {0, 0, 800, 600}},
        // Reaching outside the window: cut to it.
        {{-50, -50, 900, 700}, 1.0f, 800, 600, {0, 0, 800, 600}},
        {{700, 500, 900, 700}, 1.0f, 800, 600, {700, 0, 100, 100}},
        // Entirely left of the window: nothing.
        {{-100, 10, -20, 30}, 1.0f, 800, 600, {0, 570, 0, 20}},
        // Entirely below: nothing.
        {{10, 700, 20, 800}, 1.0f, 800, 600, {10, 0, 10, 0}},
        // Fractions round to the nearest pixel.
        {{10.2f, 10.6f, 20.5f, 30.4f}, 1.0f, 800, 600, {10, 570, 11, 19}},
        {{10, 10, 20, 30}, 1.5f, 800, 600, {15, 555, 15, 30}},
    };
    for (const Case& c : cases) {
        ScissorBox got = scissor_box(c.clip, c.ppp, c.w, c.h);
        EXPECT_EQ(got, c.want) << c.clip.min_x << "," << c.clip.min_y << " " << c.clip.max_x << "," << c.clip.max_y
                               << " -> " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
}

// Only the first dialect the context lists is ever painted with; the others
// would first fail on a machine that lacks it.
TEST(PainterGl, EveryDialectTheContextAcceptsBuildsWithTheAttributesThePainterFeeds) {
    // Needs a real GL context and asks its display which GLSL versions it lists.
    SKARVELONS_GL_SESSION(session);
    const auto& versions = session.display().glsl_versions();
    int built = 0;
    for (auto [dialect, version] : {std::pair{Dialect::Glsl140, "140"}, {Dialect::Glsl120, "120"},
                                    {Dialect::Es300, "300 es"}, {Dialect::Es100, "100"}}) {
        // Dialects the context does not list are skipped, not failed.
        if (std::find(versions.begin(), versions.end(), version) == versions.end()) continue;
        auto program = build_dialect_program(dialect);
        ASSERT_TRUE(program) << version << ": " << program.error();
        auto names = program->attribute_names();
        // The names are sorted so the check does not depend on the order the program reports its
        // attributes.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a_pos", "a_srgba", "a_tc"})) << version;
        // A location of -1 means the linked program has no such active uniform.
        EXPECT_NE(program->uniform_location("u_screen_size"), -1) << version;
        EXPECT_NE(program->uniform_location("u_sampler"), -1) << version;
        ++built;
    }
    // The test fails if it built no dialect at all, so it cannot pass by skipping every one.
    EXPECT_GE(built, 1) << "the context lists none of the dialects";
}

}  // namespace
}  // namespace skarvelons::client::gui::backend
