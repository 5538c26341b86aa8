// Our GL layer and the texture upload on a real context: buffers growing by
// powers of two, attributes matched by name (unused ones tolerated, missing
// ones refused), integer attributes, instancing limits, 2-D textures and
// texture arrays cut from decoded pictures.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "client/platform/gl/gl.hpp"
#include "client/render/texture/texture.hpp"
#include "gl_session.hpp"

namespace skarvelons {
namespace {

namespace gl = client::platform::gl;
namespace tex = png;
using test::Rgb8;

// Each case reads as capacity, need, expected result, so 0, 5 → 8 and 8, 9 → 16 take the smallest
// power of two at or above the need. A need that already fits keeps the capacity (16, 3 → 16), and
// a need of zero keeps it too (4, 0 → 4). 1u << 31 is the largest power of two a uint32 holds, so
// the last case grows to it without overflowing.
TEST(GlLayer, BuffersGrowToThePowerOfTwoAtLeastTheCountAndNeverShrink) {
    struct Case {
        std::uint32_t capacity, needed, want;
    };
    for (const Case& c : {Case{0, 5, 8}, Case{8, 8, 8}, Case{8, 9, 16}, Case{0, 1, 1}, Case{0, 0, 0}, Case{4, 0, 4},
                          Case{16, 3, 16}, Case{1, 2, 2}, Case{0, 1u << 31, 1u << 31}})
        EXPECT_EQ(gl::grown_capacity(c.capacity, c.needed), c.want) << c.capacity << " " << c.needed;
}

// A per-vertex record of two position floats and one float the program never reads.
struct GlTestCorner {
    std::array<float, 2> a_pos;
    float a_unused;
};
struct GlTestTint {
    std::uint32_t i_level;
};
// Each Attribute gives a name, a byte offset into the record and a component count. a_unused
// starts at byte 8, just past the two 4-byte floats of a_pos.
constexpr std::array<gl::Attribute, 2> corner_attributes{{{"a_pos", 0, 2}, {"a_unused", 8, 1}}};
// i_level is declared UnsignedInt so that it feeds the `in uint` input of tint_vs as an integer
// rather than as a converted float.
constexpr std::array<gl::Attribute, 1> tint_attributes{{{"i_level", 0, 1, gl::AttributeType::UnsignedInt}}};

// The level is passed on through a `flat` output, since GLSL does not interpolate integer outputs.
constexpr const char* tint_vs =
    "#version 330 core\n"
    "in vec2 a_pos;\n"
    "in uint i_level;\n"
    "flat out uint level;\n"
    "void main() { gl_Position = vec4(a_pos, 0.0, 1.0); level = i_level; }\n";
// Red is level / 255 and green and blue come from u_base. With level 200 and u_base (0, 0.5, 1, 1)
// a drawn pixel reads 200, 128, 255, where 0.5 × 255 rounds to 128.
constexpr const char* tint_fs =
    "#version 330 core\n"
    "uniform vec4 u_base;\n"
    "flat in uint level;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(float(level) / 255.0, u_base.g, u_base.b, 1.0); }\n";

TEST(GlLayer, AttributesAreMatchedByNameAndIntegersArriveIntact) {
    SKARVELONS_GL_SESSION(session);
    auto program = gl::Program::try_new(tint_vs, tint_fs);
    ASSERT_TRUE(program) << program.error();
    // The program declares no a_unused, so the lookup gives -1. The draw below must tolerate that
    // entry of corner_attributes rather than fail.
    EXPECT_EQ(program->attribute_location("a_unused"), -1);
    // Four corners in triangle-strip order cover all of clip space, so every pixel of the frame is
    // drawn.
    const std::array<GlTestCorner, 4> quad{{{{-1, -1}, 0}, {{1, -1}, 0}, {{-1, 1}, 0}, {{1, 1}, 0}}};
    auto corners = gl::VertexBuffer<GlTestCorner>::immutable(quad);
    ASSERT_TRUE(corners) << corners.error();
    // Starting at capacity 0, a write of five records grows the buffer to 8. A later write of two
    // keeps capacity 8, and only len() drops to 2.
    auto tints = gl::VertexBuffer<GlTestTint>::dynamic(0);
    ASSERT_TRUE(tints);
    EXPECT_EQ(tints->capacity(), 0u);
    const std::array<GlTestTint, 5> five{{{200}, {200}, {200}, {200}, {200}}};
    ASSERT_TRUE(tints->write(five));
    EXPECT_EQ(tints->capacity(), 8u);
    ASSERT_TRUE(tints->write(std::span(five).first(2)));
    EXPECT_EQ(tints->capacity(), 8u);
    EXPECT_EQ(tints->len(), 2u);
    // An immutable buffer refuses any write after creation, even one of the same records.
    EXPECT_FALSE(corners->write(quad));  // immutable

    auto frame = session.display().begin_frame(1280, 720);
    gl::clear(frame, {0, 0, 0, 1});
    const auto per_vertex = corners->per_vertex(corner_attributes);
    const auto per_instance = tints->per_instance(tint_attributes);
    // Two instances use the two records left in tints after the short write.
    const gl::Draw strip{.primitive = gl::Primitive::TriangleStrip, .count = 4, .instances = 2};
    // "a_unused" is not in the program: skipped. Unknown uniforms are ignored.
    auto drawn = gl::draw(frame, *program, {}, {per_vertex, per_instance}, strip,
                          {{"u_base", glm::vec4(0, 0.5f, 1, 1)}, {"u_nobody", 1.0f}});
    ASSERT_TRUE(drawn) << drawn.error();
    // (640, 360) is the middle of the 1280 × 720 frame.
    const auto px = session.display().read_pixels(640, 360, 1, 1);
    EXPECT_EQ((Rgb8{px[0], px[1], px[2]}), (Rgb8{200, 128, 255}));

    // From the fourth index on: only the second, upper right triangle.
    const std::array<std::uint32_t, 6> two_triangles{0, 1, 2, 1, 2, 3};
    auto quad_indices = gl::IndexBuffer::immutable(two_triangles);
    ASSERT_TRUE(quad_indices);
    gl::clear(frame, {0, 0, 0, 1});
    // With first = 3 and count = 3 the draw reads indices 1, 2 and 3, which are the corners (1,
    // -1), (-1, 1) and (1, 1). Since 3 + 3 equals the six indices held, the draw is accepted.
    drawn = gl::draw(frame, *program, {}, {per_vertex, per_instance},
                     {.count = 3, .indices = &*quad_indices, .instances = 1, .first = 3},
                     {{"u_base", glm::vec4(0, 0.5f, 1, 1)}});
    ASSERT_TRUE(drawn) << drawn.error();
    // The expectations place (1270, 710) inside the drawn triangle and leave (10, 10) at the clear
    // colour.
    const auto upper_right = session.display().read_pixels(1270, 710, 1, 1);
    const auto lower_left = session.display().read_pixels(10, 10, 1, 1);
    EXPECT_EQ((Rgb8{upper_right[0], upper_right[1], upper_right[2]}), (Rgb8{200, 128, 255}));
    EXPECT_EQ((Rgb8{lower_left[0], lower_left[1], lower_left[2]}), (Rgb8{0, 0, 0}));
    // first = 4 with count = 3 would read indices 4 to 6 of a six-entry buffer, so the draw is
    // refused.
    EXPECT_FALSE(gl::draw(frame, *program, {}, {per_vertex, per_instance},
                          {.count = 3, .indices = &*quad_indices, .instances = 1, .first = 4}, {}));

    // Refused: an attribute of the program that no source has, more
    // instances or vertices than records, an index prefix past the buffer.
    auto missing = gl::draw(frame, *program, {}, {per_vertex}, {.count = 4}, {});
    // Only the per-vertex source is given, so the program's i_level input has nothing to read
    // from, and the error names that input.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "attribute \"i_level\" of the program has no source");
    // tints holds two records after the short write, so three instances are refused and both
    // counts appear in the text.
    auto too_many = gl::draw(frame, *program, {}, {per_vertex, per_instance},
                             {.primitive = gl::Primitive::TriangleStrip, .count = 4, .instances = 3}, {});
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), "draw of 3 instances from 2 records");
    // Five vertices are asked of a buffer of four corners.
    auto too_long = gl::draw(frame, *program, {}, {per_vertex, per_instance},
                             {.primitive = gl::Primitive::TriangleStrip, .count = 5, .instances = 1}, {});
    EXPECT_FALSE(too_long);
    const std::array<std::uint32_t, 3> three{0, 1, 2};
    auto indices = gl::IndexBuffer::immutable(three);
    ASSERT_TRUE(indices);
    // Six indices are asked of an index buffer that holds three.
    EXPECT_FALSE(gl::draw(frame, *program, {}, {per_vertex, per_instance},
                          {.count = 6, .indices = &*indices, .instances = 1}, {}));
    // Nothing to draw is no error.
    EXPECT_TRUE(gl::draw(frame, *program, {}, {per_vertex, per_instance}, {.count = 0}, {}));

    // Only the stage prefix of the message is checked; whatever follows it is not compared.
    auto broken = gl::Program::try_new("#version 330 core\nvoid main() { nonsense; }\n", tint_fs);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("vertex shader does not compile: ")) << broken.error();
    // Every draw above, including the refused ones, went to the frame begun for this test, and it
    // is finished once here.
    EXPECT_TRUE(session.display().finish_frame(frame));
}

// Rows of `height` pixels whose every byte is its row number.
tex::Image striped_image(std::uint32_t width, std::uint32_t height, tex::ColourType type) {
    // A row is width × channels bytes. For example, 3 × 2 Rgba gives 12 bytes of 0 followed by 12
    // bytes of 1.
    tex::Image image;
    image.width = width;
    image.height = height;
    image.colour_type = type;
    const auto row = width * tex::channels(type);
    // The row number is cast to a byte, which is exact for the heights used here, all below 256.
    for (std::uint32_t y = 0; y < height; ++y) image.data.insert(image.data.end(), row, static_cast<std::uint8_t>(y));
    return image;
}

TEST(GlLayer, PicturesBecomeTexturesAndArraysOfTheirBandsTopFirst) {
    SKARVELONS_GL_SESSION(session);
    // 2-D: the first row stays first.
    const auto rgba = striped_image(3, 2, tex::ColourType::Rgba);
    // The 2-D upload keeps the byte order, so read_back returns the picture with its first row
    // first.
    auto flat = tex::try_into_texture(rgba);
    ASSERT_TRUE(flat) << flat.error();
    EXPECT_FALSE(flat->is_array());
    EXPECT_EQ(flat->read_back(), rgba.data);

    // 4 x 24 in 6 layers: layer i is the i-th band of four rows.
    const auto bands = striped_image(4, 24, tex::ColourType::Rgb);
    // The picture is 24 rows cut into 6 layers of 4 rows. At 4 pixels × 3 channels per row, each
    // layer is 48 bytes.
    auto array = tex::try_into_texture_array(bands, 6);
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->layers(), 6u);
    EXPECT_EQ(array->height(), 4u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Layer i is expected to hold bytes i × 48 up to (i + 1) × 48 of the picture, in order.
        const std::vector<std::uint8_t> band(bands.data.begin() + i * 48, bands.data.begin() + (i + 1) * 48);
        EXPECT_EQ(array->read_back(i), band) << i;
    }
    // One layer is the whole picture.
    auto one = tex::try_into_texture_array(bands, 1);
    ASSERT_TRUE(one);
    // With a single layer, all 24 rows land in layer 0.
    EXPECT_EQ(one->read_back(0), bands.data);
    // Grey with alpha: two channels.
    auto ga = tex::try_into_texture(striped_image(2, 2, tex::ColourType::GrayscaleAlpha));
    ASSERT_TRUE(ga);
    // GrayscaleAlpha uploads as a two-channel texture.
    EXPECT_EQ(ga->channels(), 2u);

    // Square arrays from a file: 8 x 32 grey gives four 8 x 8 layers.
    test::TempDir dir;
    const auto stars = striped_image(8, 32, tex::ColourType::Grayscale);
    ASSERT_TRUE(test::write_png(dir.file("stars.png"), 8, 32, 0, 8, stars.data));
    // Each layer is width × width pixels, so 32 rows of width 8 give 32 / 8 = 4 layers. Layer 3 is
    // bytes 3 × 64 = 192 to the end.
    auto square = tex::try_load_square_array(dir.file("stars.png"), tex::ColourType::Grayscale);
    ASSERT_TRUE(square) << square.error();
    EXPECT_EQ(square->layers(), 4u);
    EXPECT_EQ(square->width(), 8u);
    EXPECT_EQ(square->read_back(3), std::vector<std::uint8_t>(stars.data.begin() + 192, stars.data.end()));

    // Refusals, with their texts where they are ours.
    auto refused = [](const char* what, std::expected<gl::Texture, std::string> r, const std::string& text) {
        // ASSERT_FALSE inside the lambda returns only from the lambda, so a case that unexpectedly
        // succeeds stops just that case.
        ASSERT_FALSE(r) << what;
        // An empty text means only the refusal is checked, not its message.
        if (!text.empty()) {
            EXPECT_EQ(r.error(), text) << what;
        }
    };
    // odd.png is 8 wide and 30 tall, holding 240 grey bytes, so its height is not a whole multiple
    // of its width.
    ASSERT_TRUE(test::write_png(dir.file("odd.png"), 8, 30, 0, 8, std::vector<std::uint8_t>(240, 9)));
    refused("palette image", tex::try_into_texture(striped_image(2, 2, tex::ColourType::Indexed)), "Image cannot be indexed");
    refused("no layers", tex::try_into_texture_array(bands, 0), "texture array of 0 layers");
    // 24 rows do not split into 5 equal bands, so the array is refused.
    refused("uneven bands", tex::try_into_texture_array(bands, 5),
            "image height 24 is not a whole multiple of 5 layers");
    refused("height not a multiple of the width",
            tex::try_load_square_array(dir.file("odd.png"), tex::ColourType::Grayscale),
            "assertion failed: height 30 % width 8 == 0");
    // A picture of a different colour type is refused rather than converted.
    refused("wrong colour type", tex::try_load(dir.file("stars.png"), tex::ColourType::Rgba),
            "expected Rgba, got Grayscale");
    // This refusal is checked without its message.
    refused("too large", gl::Texture::two_d(1u << 20, 1, 1, std::vector<std::uint8_t>(1u << 20)), "");
}

TEST(GlLayer, TexturesAndShadersTheClientCannotLoadNameTheirFiles) {
    // No GL session is opened in this test; each case below fails on its file.
    test::TempDir dir;
    ASSERT_TRUE(test::write_png(dir.file("odd.png"), 8, 30, 0, 8, std::vector<std::uint8_t>(240, 9)));
    auto odd = tex::load_square_array(dir.file("odd.png"), tex::ColourType::Grayscale);
    ASSERT_FALSE(odd);
    // The non-try loader wraps the inner error as "cannot load texture <path>: " followed by that
    // error.
    EXPECT_EQ(odd.error(), "cannot load texture " + dir.file("odd.png") + ": assertion failed: height 30 % width 8 == 0");
    auto missing = tex::load(dir.file("missing.png"), tex::ColourType::Rgba);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot load texture " + dir.file("missing.png") + ": cannot load file \"" +
                                   dir.file("missing.png") + "\": No such file or directory");
    // load_program looks under <dir>/shaders/, and its error names the missing flag.vsh.
    auto shader = gl::load_program(dir.path(), "flag");
    ASSERT_FALSE(shader);
    EXPECT_EQ(shader.error(), "cannot read shader file " + (dir.path() / "shaders" / "flag.vsh").string() +
                                  ": No such file or directory");
}

TEST(GlLayer, APictureClaimingMoreThanATextureMayHoldIsRefusedFromItsHeader) {
    test::TempDir dir;
    // 1 KB that claims 30,000 x 60,000 pixels: decoding would ask for 7.2 GB
    // before finding the data missing.
    const std::string lying = dir.file("lying.png");
    // A valid 16 × 16 RGBA picture is written first.
    ASSERT_TRUE(test::write_png(lying, 16, 16, 6, 8, std::vector<std::uint8_t>(16 * 16 * 4, 200)));
    // Its stated size is then patched to 30000 × 60000 = 1.8 billion pixels, far over the limit of
    // 16777216 = 4096 × 4096. The read must therefore refuse it on the header alone.
    test::patch_png_size(lying, 30000, 60000);
    auto image = tex::try_read(lying, tex::ColourType::Rgba);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "image size of 30000x60000 exceeds the limit of 16777216 pixels");
    // The texture loaders go through the same check.
    auto square = tex::try_load_square_array(lying, tex::ColourType::Rgba);
    // The square-array loader reports exactly the error of try_read.
    ASSERT_FALSE(square);
    EXPECT_EQ(square.error(), image.error());

    // The limit is on the pixels, whatever the shape: 4096 x 4096 and a tall
    // strip of as many pixels are taken, one pixel more is not.
    EXPECT_TRUE(tex::check_texture_size(4096, 4096));
    EXPECT_TRUE(tex::check_texture_size(64, 262144));
    // 4097 × 4096 = 16781312, and 2^24 × 2 = 2^25; both exceed the limit.
    EXPECT_FALSE(tex::check_texture_size(4097, 4096));
    EXPECT_FALSE(tex::check_texture_size(1u << 24, 2));
    // 0xffffffff squared wraps to 1 in 32-bit arithmetic, so a refusal here shows the product is
    // not taken modulo 2^32.
    EXPECT_FALSE(tex::check_texture_size(0xffffffffu, 0xffffffffu));
    // A picture within it decodes as before.
    ASSERT_TRUE(test::write_png(dir.file("fine.png"), 16, 16, 6, 8, std::vector<std::uint8_t>(16 * 16 * 4, 200)));
    // The same picture unpatched decodes to 16 × 16 × 4 = 1024 bytes.
    auto fine = tex::try_read(dir.file("fine.png"), tex::ColourType::Rgba);
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(fine->data.size(), 16u * 16 * 4);
}

}  // namespace
}  // namespace skarvelons
