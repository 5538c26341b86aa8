#pragma once
// PNG helpers for tests: write pictures of any colour type and bit depth, and
// read back what the program wrote, with its chunk names.

#include <cstdint>
#include <string>
#include <vector>

namespace skarvelons::test {

// Writes rows top first; `data` holds rows of png row bytes (packed for
// sub-byte depths). Returns false on failure.
bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height, int colour_type,
               int bit_depth, const std::vector<std::uint8_t>& data);

// An 8-bit greyscale picture given row by row, top row first.
bool write_grey_png(const std::string& path, const std::vector<std::vector<std::uint8_t>>& rows);

// Rewrites the size in the IHDR header of the PNG file at `path`, with a
// fresh checksum: a small file that claims a picture of any size.
void patch_png_size(const std::string& path, std::uint32_t width, std::uint32_t height);

struct DecodedPng {
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    std::vector<std::vector<std::uint8_t>> rows;  // top row first, one byte per sample
    std::vector<std::string> chunks;             // chunk names in file order
};

DecodedPng read_png(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace skarvelons::test
