/*
 * Loads an 8-bit PNG of one expected colour type into a packed byte buffer through libpng. A
 * Decoder owns the file and libpng handles and receives every callback; each libpng call that can
 * fail runs inside a small function with its own setjmp, which turns a longjmp from on_error into
 * false with the cause left in Decoder::message. The header is read and checked (bit depth, colour
 * type, optional size callback) before any pixel memory is allocated, then all rows are decoded
 * into one buffer.
 */
#include "utils/texture/image.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

namespace skarvelons::utils::texture {

std::string_view colour_type_name(ColourType c) {
    switch (c) {
        case ColourType::Grayscale: return "Grayscale";
        case ColourType::Rgb: return "Rgb";
        case ColourType::Indexed: return "Indexed";
        case ColourType::GrayscaleAlpha: return "GrayscaleAlpha";
        case ColourType::Rgba: return "Rgba";
    }
    return "Unknown";
}

// Bytes per pixel at 8 bits per sample; Indexed pixels are one palette index each.
std::uint32_t channels(ColourType c) {
    switch (c) {
        case ColourType::Grayscale: return 1;
        case ColourType::Rgb: return 3;
        case ColourType::Indexed: return 1;
        case ColourType::GrayscaleAlpha: return 2;
        case ColourType::Rgba: return 4;
    }
    return 1;
}

namespace {

// libpng reports errors by longjmp: the functions that call setjmp below hold
// only trivially destructible locals, and everything owned lives here.
struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    char message[256] = {};

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        // Passing info frees it together with the read struct; the file is closed whether or not
        // libpng was set up.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void set_message(Decoder& d, const char* text) {
    std::snprintf(d.message, sizeof d.message, "%s", text);
}

void on_error(png_structp png, png_const_charp text) {
    auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
    // A message already set by the read callback is the real cause.
    if (d->message[0] == '\0') set_message(*d, text ? text : "unknown error");
    // Jumps back into the setjmp of whichever read_header, prepare_pixels or read_pixels call is
    // running, so on_error never returns normally.
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop the load.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
    auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
    const std::size_t got = std::fread(out, 1, length, d->file);
    if (got == length) return;
    if (std::ferror(d->file)) {
        set_message(*d, std::error_code(errno, std::generic_category()).message().c_str());
    } else {
        set_message(*d, "unexpected end of file");
    }
    // png_error leads to on_error, which keeps this message because it is already set.
    png_error(png, d->message);
}

bool read_header(Decoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_info(d.png, d.info);
    return true;
}

bool read_pixels(Decoder& d, png_bytepp rows) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_image(d.png, rows);
    return true;
}

bool prepare_pixels(Decoder& d, png_size_t* row_bytes) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    // Lets png_read_image deliver interlaced files as plain rows; png_read_update_info must follow
    // so row_bytes reflects this setup.
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    *row_bytes = png_get_rowbytes(d.png, d.info);
    return true;
}

}  // namespace

std::expected<Image, std::string> Image::try_new(const std::filesystem::path& path, ColourType colour_type,
                                                 const SizeCheck& check_size) {
    Decoder d;
    d.file = std::fopen(path.c_str(), "rb");
    if (!d.file) {
        return std::unexpected("cannot load file \"" + path.string() + "\": " +
                               std::error_code(errno, std::generic_category()).message());
    }
    // &d is both the error pointer here and the I/O pointer below, which is how the callbacks find
    // the Decoder.
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) return std::unexpected("failed reading metadata: out of memory");
    png_set_read_fn(d.png, &d, on_read);

    if (!read_header(d)) return std::unexpected(std::string("failed reading metadata: ") + d.message);

    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    const int bit_depth = png_get_bit_depth(d.png, d.info);
    const auto file_type = static_cast<ColourType>(png_get_color_type(d.png, d.info));

    // Known from the header already, so a wrong file is refused before its
    // pixels are decoded.
    if (bit_depth != 8) return std::unexpected("bit depth isn't eight");
    if (file_type != colour_type) {
        return std::unexpected("expected " + std::string(colour_type_name(colour_type)) + ", got " +
                               std::string(colour_type_name(file_type)));
    }
    if (check_size) {
        // The callback's own message is returned unchanged, with no prefix.
        if (auto ok = check_size(width, height); !ok) return std::unexpected(std::move(ok.error()));
    }

    png_size_t row_bytes = 0;
    if (!prepare_pixels(d, &row_bytes)) return std::unexpected(std::string("failed reading image: ") + d.message);

    Image image;
    std::vector<png_bytep> rows;
    try {
        // Example: a 3-pixel-wide Rgb image has row_bytes 9, so 2 rows take 18 bytes. A product
        // too large for a vector throws length_error, reported like bad_alloc as out of memory.
        image.data.assign(std::size_t{row_bytes} * height, 0);
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return std::unexpected("failed reading image: out of memory");
    } catch (const std::length_error&) {
        return std::unexpected("failed reading image: out of memory");
    }
    // Each pointer marks its row's start in the one buffer, so libpng writes rows back to back.
    for (png_uint_32 r = 0; r < height; ++r) rows[r] = image.data.data() + std::size_t{r} * row_bytes;
    if (!read_pixels(d, rows.data())) return std::unexpected(std::string("failed reading image: ") + d.message);

    // For 8-bit samples libpng's row size equals width times channels, so this keeps the size
    // allocated above.
    image.data.resize(std::size_t{width} * channels(colour_type) * height);
    image.width = width;
    image.height = height;
    image.colour_type = colour_type;
    return image;
}

}  // namespace skarvelons::utils::texture
