/*
 * Turns decoded PNG pictures into GL textures, refusing an oversized picture from its declared
 * size before its pixels are allocated. try_read gives check_texture_size to Image::try_new. The
 * try_into_ functions then check the colour type and the shape and upload the pixels. try_load and
 * try_load_square_array chain reading and uploading and return the bare cause. load and
 * load_square_array pass that cause through named, so it reads "cannot load texture <path>:
 * <cause>".
 */
#include "client/render/texture/texture.hpp"

#include <fmt/format.h>

namespace skarvelons::png {

namespace gl = client::platform::gl;

std::expected<void, std::string> check_texture_size(std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits so two 32-bit sides cannot wrap: 65536 × 65536 is 2^32 here,
    // above the 2^24 limit, where 32-bit arithmetic would give 0. A 4096×4096 picture (16777216
    // pixels) equals the limit and passes; 4097×4096 fails.
    if (std::uint64_t{width} * height > max_texture_pixels)
        return std::unexpected(
            fmt::format("image size of {}x{} exceeds the limit of {} pixels", width, height, max_texture_pixels));
    return {};
}

std::expected<Image, std::string> try_read(const std::filesystem::path& path, ColourType colour_type) {
    return Image::try_new(path, colour_type, check_texture_size);
}

std::expected<std::uint32_t, std::string> texture_channels(ColourType colour_type) {
    // Indexed images are refused before channels is consulted, so a palette picture never reaches
    // the GL upload.
    if (colour_type == ColourType::Indexed) return std::unexpected("Image cannot be indexed");
    return channels(colour_type);
}

std::expected<gl::Texture, std::string> try_into_texture(Image image) {
    auto ch = texture_channels(image.colour_type);
    if (!ch) return std::unexpected(ch.error());
    return gl::Texture::two_d(image.width, image.height, *ch, image.data);
}

std::expected<gl::Texture, std::string> try_into_texture_array(Image image, std::uint32_t layers) {
    auto ch = texture_channels(image.colour_type);
    if (!ch) return std::unexpected(ch.error());
    // Zero layers is refused before the modulo below, which would otherwise divide by zero.
    if (layers == 0) return std::unexpected("texture array of 0 layers");
    // A 192-row picture cut into 3 layers gives 64-row layers; 190 rows is refused instead of
    // dropping rows.
    if (image.height % layers != 0)
        return std::unexpected(
            fmt::format("image height {} is not a whole multiple of {} layers", image.height, layers));
    // Bands of rows follow each other in the buffer, so the layers are its
    // consecutive slices.
    return gl::Texture::array(image.width, image.height / layers, layers, *ch, image.data);
}

std::expected<gl::Texture, std::string> try_load(const std::filesystem::path& path, ColourType colour_type) {
    auto image = try_read(path, colour_type);
    if (!image) return std::unexpected(image.error());
    return try_into_texture(std::move(*image));
}

std::expected<gl::Texture, std::string> try_load_square_array(const std::filesystem::path& path,
                                                              ColourType colour_type) {
    auto image = try_read(path, colour_type);
    if (!image) return std::unexpected(image.error());
    // Width 0 is refused first because the modulo and division below divide by the width.
    if (image->width == 0) return std::unexpected("square texture array of width 0");
    if (image->height % image->width != 0)
        return std::unexpected(fmt::format("assertion failed: height {} % width {} == 0", image->height,
                                           image->width));
    // A 32×128 picture gives 128 / 32 = 4 layers of 32×32, layer 0 being the top square.
    const std::uint32_t layers = image->height / image->width;
    return try_into_texture_array(std::move(*image), layers);
}

std::string load_error(const std::filesystem::path& path, const std::string& cause) {
    return fmt::format("cannot load texture {}: {}", path.string(), cause);
}

namespace {
// Leaves a success untouched and only prefixes an error with the path through load_error.
std::expected<gl::Texture, std::string> named(std::expected<gl::Texture, std::string> t,
                                              const std::filesystem::path& path) {
    if (!t) return std::unexpected(load_error(path, t.error()));
    return t;
}
}  // namespace

std::expected<gl::Texture, std::string> load(const std::filesystem::path& path, ColourType colour_type) {
    return named(try_load(path, colour_type), path);
}

std::expected<gl::Texture, std::string> load_square_array(const std::filesystem::path& path,
                                                          ColourType colour_type) {
    return named(try_load_square_array(path, colour_type), path);
}

}  // namespace skarvelons::png
