/*
 * Writes PNG files through libpng and reads them back, together with the list of chunk names taken
 * from the raw bytes. It can also rewrite the IHDR size in place. Each libpng call sequence sits
 * in a small helper that sets its own setjmp point and holds only plain pointers, so an error
 * longjmp makes that helper return false and skips no destructor. The public functions own the
 * FILE and the libpng structs, and they destroy them whether the helper succeeded or not.
 */
#include "support/png.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace skarvelons::test {
namespace {

bool write_impl(std::FILE* f, png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
                int colour_type, int bit_depth, png_bytepp rows) {
    // On any libpng error control comes back here with a non-zero value and the function returns
    // false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, bit_depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette pictures get a grey ramp, entry i being (i, i, i). Only the first 1 << bit_depth
    // entries go into PLTE, e.g. 16 for depth 4.
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        static png_color palette[256];
        for (int i = 0; i < 256; ++i) palette[i] = {png_byte(i), png_byte(i), png_byte(i)};
        png_set_PLTE(png, info, palette, 1 << bit_depth);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

bool read_header(std::FILE* f, png_structp png, png_infop info, DecodedPng& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.colour_type = png_get_color_type(png, info);
    out.interlace = png_get_interlace_type(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height, int colour_type,
               int bit_depth, const std::vector<std::uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The row length comes from the data size: 12 bytes over 3 rows gives 4 bytes a row. Height 0
    // gives no rows.
    const std::size_t row_bytes = height ? data.size() / height : 0;
    std::vector<png_bytep> rows;
    // Copied because libpng takes non-const row pointers.
    std::vector<std::uint8_t> copy = data;
    for (std::uint32_t r = 0; r < height; ++r) rows.push_back(copy.data() + r * row_bytes);
    bool ok = write_impl(f, png, info, width, height, colour_type, bit_depth, rows.data());
    // Cleanup runs whether or not the write succeeded.
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return ok;
}

bool write_grey_png(const std::string& path, const std::vector<std::vector<std::uint8_t>>& rows) {
    std::vector<std::uint8_t> data;
    for (const auto& r : rows) data.insert(data.end(), r.begin(), r.end());
    // The width is taken from the first row alone; an empty list gives a 0 x 0 picture.
    return write_png(path, rows.empty() ? 0 : static_cast<std::uint32_t>(rows[0].size()),
                     static_cast<std::uint32_t>(rows.size()), PNG_COLOR_TYPE_GRAY, 8, data);
}

DecodedPng read_png(const std::string& path) {
    DecodedPng out;
    const std::string bytes = read_file(path);
    // The walk skips the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte
    // type, the data and a 4-byte CRC, hence the step of 12 + len. It stops once fewer than 8
    // bytes are left.
    for (std::size_t i = 8; i + 8 <= bytes.size();) {
        const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
        const std::uint32_t len = b(i) << 24 | b(i + 1) << 16 | b(i + 2) << 8 | b(i + 3);
        // substr clamps at the end, so a truncated file gives a short name instead of throwing.
        out.chunks.push_back(bytes.substr(i + 4, 4));
        i += 12 + std::size_t{len};
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    out.ok = read_header(f, png, info, out);
    if (out.ok) {
        // Taken after png_read_update_info, so it matches the rows png_read_image fills.
        const std::size_t row_bytes = png_get_rowbytes(png, info);
        out.rows.assign(out.height, std::vector<std::uint8_t>(row_bytes));
        std::vector<png_bytep> ptrs;
        for (auto& r : out.rows) ptrs.push_back(r.data());
        out.ok = read_rows(png, ptrs.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

void patch_png_size(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::string bytes = read_file(path);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
    };
    // The signature (8), IHDR's length (4) and type (4) put the width at offset 16 and the height
    // at 20. The CRC is computed from offset 12 over 4 + 13 = 17 bytes and stored right after
    // them, at 29.
    put(16, width);
    put(20, height);
    // The checksum covers the chunk's type and its 13 bytes of data.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
    put(29, static_cast<std::uint32_t>(crc));
    write_file(path, bytes);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    // Truncates, so the file holds exactly `bytes` afterwards.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace skarvelons::test
