#pragma once
// The one PNG reader and writer: decoding files into memory and encoding
// images back. Needs no graphics context, so the block generator and the
// save-blocks tool can use it on any thread. The only place that sees libpng.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvelons::png {

// PNG colour types by their codes in the file header.
enum class ColourType : std::uint8_t {
    Grayscale = 0,
    Rgb = 2,
    Indexed = 3,
    GrayscaleAlpha = 4,
    Rgba = 6,
};

std::string_view colour_type_name(ColourType c);
// Bytes per pixel at 8 bits per sample.
std::uint32_t channels(ColourType c);

struct Image {
    // Samples row after row, top row first, width * channels bytes per row.
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColourType colour_type = ColourType::Grayscale;

    // Called with the picture's size once the header is read and its bit depth
    // and colour type are accepted, before any pixel is decoded; an error
    // ends the load with that text.
    using SizeCheck = std::function<std::expected<void, std::string>(std::uint32_t width, std::uint32_t height)>;

    // Decodes a whole 8-bit PNG of exactly the given colour type.
    static std::expected<Image, std::string> try_new(const std::filesystem::path& path, ColourType colour_type,
                                                     const SizeCheck& check_size = {});

    // Encodes the image as an 8-bit PNG of its colour type (no palette) into
    // `output`. A regular file is replaced only once the whole image is
    // written, keeping its permissions; on failure it is left as it was.
    std::expected<void, std::string> save(const std::filesystem::path& output) const;
};

}  // namespace skarvelons::png
