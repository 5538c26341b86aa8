#pragma once
// Decoded pictures onto the graphics card: 2-D textures and texture arrays
// with generated mipmaps. Main thread only, with the context current. The
// try_ forms give the cause alone; `load` and `load_square_array` name the
// file as well, as the client reports an asset it cannot run without.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "client/platform/gl/gl.hpp"
#include "png/image.hpp"

namespace skarvelons::png {

// The most pixels a picture of the client may declare (a 4096 × 4096
// texture, far beyond any of its assets). Checked against the PNG header, so
// a small file claiming a huge picture is refused before anything is
// allocated for its pixels.
inline constexpr std::uint64_t max_texture_pixels = std::uint64_t{1} << 24;

// Refuses a declared size of more than `max_texture_pixels`.
std::expected<void, std::string> check_texture_size(std::uint32_t width, std::uint32_t height);
// Decodes a picture meant for a texture: `Image::try_new` with that check.
std::expected<Image, std::string> try_read(const std::filesystem::path& path, ColourType colour_type);

// Channels of the texture an image of this type becomes; an error for
// palette images ("Image cannot be indexed").
std::expected<std::uint32_t, std::string> texture_channels(ColourType colour_type);

// The picture as a 2-D texture: t = 0 is its top row.
std::expected<client::platform::gl::Texture, std::string> try_into_texture(Image image);
// The picture cut into `layers` equal bands of rows, layer 0 the top band.
std::expected<client::platform::gl::Texture, std::string> try_into_texture_array(Image image, std::uint32_t layers);
std::expected<client::platform::gl::Texture, std::string> try_load(const std::filesystem::path& path, ColourType colour_type);
// A file of square pictures stacked from the top: height / width layers.
std::expected<client::platform::gl::Texture, std::string> try_load_square_array(const std::filesystem::path& path,
                                                                        ColourType colour_type);

// The same with the error "cannot load texture <path>: <cause>".
std::expected<client::platform::gl::Texture, std::string> load(const std::filesystem::path& path, ColourType colour_type);
std::expected<client::platform::gl::Texture, std::string> load_square_array(const std::filesystem::path& path,
                                                                    ColourType colour_type);
// That error for a cause met while making the texture from `path`.
std::string load_error(const std::filesystem::path& path, const std::string& cause);

}  // namespace skarvelons::png
