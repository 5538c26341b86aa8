#pragma once
// Geometry of the block map, one section of 32 x 32 blocks at a time: solid
// blocks merged greedily into rectangles (one textured quad each), and along
// every face of solid ground that borders open space a narrow border made of
// corner squares and strips. Pure: the block renderer uploads the result.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blocks/blocks.hpp"
#include "utils/vec2.hpp"

namespace skarvelons::blocks::mesh {

inline constexpr std::uint32_t SECTION_SIDE = 32;
// World units, whatever the block size.
inline constexpr float BORDER_WIDTH = 0.1875f;
// Border width on screen, in pixels, from which the border has full strength.
inline constexpr float BORDER_FADE = 2.5f;

// Quads come as 4 vertices: (left or top-left ...) in the order each
// emitter documents; a buffer's quad count is its vertex count / 4.
struct BlockVertex {
    utils::Vec2 pos;         // world position
    utils::Vec2 tex_coords;  // world units from the rectangle's top-left corner
    friend bool operator==(const BlockVertex&, const BlockVertex&) = default;
};

struct BlockBorderVertex {
    utils::Vec2 pos;
    utils::Vec2 grad_pos;  // first component 0 on the open face, 1 at the inner edge
    float grad_type = 0;   // 1 at outer corners, 0 on strips and inner corners
    friend bool operator==(const BlockBorderVertex&, const BlockBorderVertex&) = default;
};

// Neighbour mask bits.
enum MaskBit : std::uint8_t {
    BottomLeft = 1 << 0,   // open, with bottom and left solid
    Bottom = 1 << 1,       // open
    BottomRight = 1 << 2,  // open, with bottom and right solid
    Left = 1 << 3,
    Right = 1 << 4,
    TopLeft = 1 << 5,      // open, with top and left solid
    Top = 1 << 6,
    TopRight = 1 << 7,     // open, with top and right solid
};

// The mask of the block in `column`, `row` of the whole grid: 0 for an empty
// block. Outside the grid counts as open; rows grow upwards. The grid must
// hold width x height cells.
std::uint8_t neighbour_mask(const Blocks& grid, std::uint32_t column, std::uint32_t row);

struct Rect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class MergeBy : std::uint8_t {
    NonZero,     // every non-zero cell matches
    EqualValue,  // cells equal to the rectangle's first (non-zero) cell
};

// Greedy rectangles over a width x height array (row 0 first), in the order
// found; matched cells are cleared to 0. Scanning row by row from the
// left, each untaken cell starts a rectangle: its run to the right, then
// taller rectangles as long as the cell at the start column matches, each
// row's run capped by the previous one, keeping the strictly largest area.
std::vector<Rect> merge(std::span<std::uint8_t> cells, std::uint32_t width, std::uint32_t height, MergeBy by);

// World x of the left edge of grid column `column` (and likewise y of rows):
// column * size - grid width * size / 2, in 64-bit floats (32-bit integers
// overflow on large grids), then rounded to a 32-bit float.
float block_edge(std::uint64_t column, std::uint32_t grid_columns, std::uint32_t block_size);

// The fill quad of a rectangle with world corners lo (bottom-left) and hi
// (top-right): (x0, y1), (x1, y1), (x0, y0), (x1, y0).
void fill_quad(utils::Vec2 lo, utils::Vec2 hi, std::vector<BlockVertex>& out);
// The border pieces of a rectangle of equal mask: corner squares
// (bottom-left, bottom-right, top-left, top-right) then strips (bottom,
// left, right, top), each quad's vertices (left, bottom), (right, bottom),
// (left, top), (right, top).
void border_pieces(std::uint8_t mask, utils::Vec2 lo, utils::Vec2 hi, std::vector<BlockBorderVertex>& out);

// Section-local rows, inclusive.
struct RowRange {
    std::uint32_t first = 0, last = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// Quads [first, end) of a buffer.
struct QuadRange {
    std::uint32_t first = 0, end = 0;
    std::uint32_t count() const { return end > first ? end - first : 0; }
    friend bool operator==(const QuadRange&, const QuadRange&) = default;
};

// Which quads of a section can touch which of its rows, so that a frame
// draws one run of quads for the rows in view instead of the whole section.
// The merge finds rectangles with non-decreasing bottom rows and their quads
// follow in rectangle order, so the run is short when few rows are in view.
struct RowQuads {
    // The smallest first quad of a rectangle that reaches row y (its top row
    // is y or above); the quad count when none does.
    std::array<std::uint16_t, SECTION_SIDE> first{};
    // The largest end quad of a rectangle whose bottom row is y or below.
    std::array<std::uint16_t, SECTION_SIDE> end{};

    // Every quad of a rectangle that meets rows lies inside the result.
    QuadRange quads(RowRange rows) const;
};

struct SectionMesh {
    std::vector<BlockVertex> fill;
    std::vector<BlockBorderVertex> border;
    RowQuads fill_rows, border_rows;
    // A section with no solid block.
    bool empty() const { return fill.empty(); }
};

// Sections per row and per column: ceil(size / 32).
utils::UVec2 section_counts(utils::UVec2 grid_size);

// Meshes the section in section column `column` and section row `row`. An
// error when the section lies outside the grid or the grid's cells do not
// match its size.
std::expected<SectionMesh, std::string> mesh_section(const Blocks& grid, std::uint32_t column, std::uint32_t row);

// Sections the camera shows, inclusive ranges.
struct SectionRange {
    std::uint32_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;
    friend bool operator==(const SectionRange&, const SectionRange&) = default;
};
// From the camera's centre and the world area it shows; none when the
// camera shows nothing of the grid (or there are no sections).
std::optional<SectionRange> visible_sections(utils::UVec2 grid_size, std::uint32_t block_size,
                                             utils::UVec2 counts, utils::Vec2 centre, utils::Vec2 shown);

// The rows of section row `section_row` that a camera showing `shown_height`
// around `centre_y` can touch, one more row on either side against rounding
// in the camera's matrix; none when it misses the section. A centre or
// height that is not finite gives every row.
std::optional<RowRange> rows_in_view(std::uint32_t grid_rows, std::uint32_t block_size, std::uint32_t section_row,
                                     float centre_y, float shown_height);

// The border shader's "u_alpha": 0 for a vanishing border, 0.5 from
// BORDER_FADE pixels of border width upwards.
float border_alpha(float view_width_pixels, float shown_width);

}  // namespace skarvelons::blocks::mesh
