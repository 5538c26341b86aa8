#pragma once
// The two small binary files of the sky and the death effects, each with a
// reader of its own: little-endian, counts as varints (< 251 one byte, else
// a marker 251/252/253/254 and 2/4/8/16 bytes), no header. Bytes after the
// last value are not read.
//
//   explosions          patterns; per pattern its fragments; per fragment
//                       centre (2 x f32), cooling (f32), points (count,
//                       then 2 x f32 each)
//   textures/star_radii count, then (f32, f32) per star texture layer

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "world/vec2.hpp"

namespace skarvelons::client::match::view::decorations::assets {

using world::Vec2;

// One piece of a ship's break-up, in ship-local units (the ship points
// along +x and spans -0.5..0.5 on both axes).
struct Polygon {
    Vec2 centre;
    // Time scale of the piece's glow (positive).
    float cooling = 1.0f;
    std::vector<Vec2> points;
    friend bool operator==(const Polygon&, const Polygon&) = default;
};
using Pattern = std::vector<Polygon>;

// Errors name what was being read: "pattern 2, fragment 0: end of file",
// "no patterns", "fragment 1 of pattern 0 has a cooling of -1 (must be
// positive)".
std::expected<std::vector<Pattern>, std::string> decode_explosions(std::istream& in);
// Radius pairs in pixels (horizontal, vertical).
std::expected<std::vector<std::array<float, 2>>, std::string> decode_star_radii(std::istream& in);

// The files, read through an 8 KiB buffer; errors start with the path.
std::expected<std::vector<Pattern>, std::string> read_explosions(const std::filesystem::path& path);
std::expected<std::vector<std::array<float, 2>>, std::string> read_star_radii(const std::filesystem::path& path);

}  // namespace skarvelons::client::match::view::decorations::assets
