// Off-screen drawing, buffer textures of float texels (in both the RGB32F
// and the padded RGBA32F form) and index buffers that grow, under Xvfb.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "client/platform/gl/gl.hpp"
#include "gl_session.hpp"

namespace skarvelons {
namespace {

namespace gl = client::platform::gl;

// Four corners in strip order cover all of clip space.
constexpr std::array<world::Vec2, 4> tgt_quad{{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
constexpr std::array<gl::Attribute, 1> tgt_quad_attributes{{{"v_pos", 0, 2}}};

constexpr const char* tgt_vertex = R"(#version 330 core
in vec2 v_pos;
void main() { gl_Position = vec4(v_pos, 0.0, 1.0); }
)";
// Column x of the image shows texel x % 4 of the buffer.
constexpr const char* tgt_fetch = R"(#version 330 core
uniform samplerBuffer u_texels;
out vec4 colour;
void main() { colour = vec4(texelFetch(u_texels, int(gl_FragCoord.x) % 4).rgb, 1.0); }
)";

TEST(GlTargets, BufferTexelsReachTheShaderInBothFormatsThroughAFramebuffer) {
    SKARVELONS_GL_SESSION(session);
    auto program = gl::Program::try_new(tgt_vertex, tgt_fetch);
    ASSERT_TRUE(program) << program.error();
    auto quad = gl::VertexBuffer<world::Vec2>::immutable(tgt_quad);
    ASSERT_TRUE(quad);
    // Twelve floats make four RGB texels: red, green, blue and (0.5, 0.25, 1). In 8 bits the last
    // one reads about 128, 64, 255.
    const std::vector<float> texels{1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.25f, 1};
    const std::vector<std::array<int, 3>> expected{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 255}};

    // With rgb32f false the texels are stored padded to four channels, as the channels() check
    // shows.
    for (const bool rgb32f : {true, false}) {
        auto buffer = gl::Texture::float_rgb_buffer(texels, rgb32f);
        ASSERT_TRUE(buffer) << buffer.error();
        EXPECT_TRUE(buffer->is_buffer());
        EXPECT_EQ(buffer->width(), 4u);
        if (!rgb32f) {
            EXPECT_EQ(buffer->channels(), 4u);
        }

        // The 8-wide target shows texels 0 to 3 twice, because the shader takes x % 4.
        auto fb = gl::Framebuffer::try_new(8, 2);
        ASSERT_TRUE(fb) << fb.error();
        auto window = session.display().begin_frame(64, 64);
        const auto target = fb->bind();
        EXPECT_EQ(target.width, 8u);
        gl::clear(target, {0, 0, 0, 0});
        auto drawn = gl::draw(target, *program, {}, {quad->per_vertex(tgt_quad_attributes)},
                              gl::Draw{gl::Primitive::TriangleStrip, 4, nullptr, 0},
                              {{"u_texels", gl::TextureUnit{&*buffer, nullptr}}});
        // The window is rebound before the assertion, so an early return on a failed draw still
        // leaves the window bound for finish_frame.
        gl::bind_window(window);
        ASSERT_TRUE(drawn) << drawn.error();
        const auto pixels = fb->texture().read_back();
        // read_back gives four bytes per pixel: 8 × 2 × 4 = 64.
        ASSERT_EQ(pixels.size(), 8u * 2 * 4);
        for (std::size_t x = 0; x < 8; ++x) {
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(pixels[x * 4 + c], expected[x % 4][c], 1) << "rgb32f " << rgb32f << " column " << x;
        }
        EXPECT_TRUE(session.display().finish_frame(window));
    }
    // Two floats do not make a whole RGB texel, so the buffer is refused.
    EXPECT_FALSE(gl::Texture::float_rgb_buffer(std::vector<float>{1, 2}));
    EXPECT_FALSE(gl::Framebuffer::try_new(0, 4));
}

TEST(GlTargets, DynamicIndexBuffersGrowByPowersOfTwoAndNeverShrink) {
    SKARVELONS_GL_SESSION(session);
    // Each pair is a write size and the capacity expected after it. 3 grows to 4 and 5 grows to 8;
    // 2 then keeps 8 while len() drops to 2; 9 grows to 16.
    auto indices = gl::IndexBuffer::dynamic(0);
    ASSERT_TRUE(indices);
    for (const auto& [n, capacity] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 0}, {3, 4}, {4, 4}, {5, 8}, {2, 8}, {9, 16}}) {
        ASSERT_TRUE(indices->write(std::vector<std::uint32_t>(n, 1)));
        EXPECT_EQ(indices->len(), n);
        EXPECT_EQ(indices->capacity(), capacity) << n;
    }
    // An immutable index buffer refuses later writes.
    auto fixed = gl::IndexBuffer::immutable(std::vector<std::uint32_t>{0, 1, 2});
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->write(std::vector<std::uint32_t>{0}));
}

}  // namespace
}  // namespace skarvelons
