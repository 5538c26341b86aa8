/*
 * Builds the drawable geometry of one 32 x 32 section and works out which sections and rows a
 * camera can see. mesh_section copies the section's cells and takes each cell's neighbour mask
 * against the whole grid. It merges cells into rectangles twice: solid cells for fill quads, and
 * equal masks for border pieces. For each buffer it records a RowQuads table from the rectangles'
 * rows and quad spans. visible_sections and rows_in_view narrow drawing to what is in view, and
 * border_alpha fades thin borders.
 */
#include "blocks/mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace skarvelons::blocks::mesh {

using utils::Vec2;

namespace {

// Float to a signed 32-bit integer with saturation; NaN gives 0.
std::int32_t saturating_i32(float v) {
    if (std::isnan(v)) return 0;
    // -2^31 and 2^31 are exact floats, and every float strictly between them fits in 32 bits,
    // since the largest float below 2^31 is 2147483520.
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// Section-local cells of a solid block's neighbourhood; outside is open.
struct GridView {
    const std::uint8_t* cells;
    std::int64_t width, height;
    bool solid(std::int64_t x, std::int64_t y) const {
        // Anything outside the grid counts as open, so blocks on the grid's edge get a border
        // there.
        return x >= 0 && y >= 0 && x < width && y < height && cells[x + width * y] == 1;
    }
};

std::uint8_t mask_at(const GridView& g, std::int64_t x, std::int64_t y) {
    if (!g.solid(x, y)) return 0;
    // Each flag is true when that face's neighbour is open.
    const bool b = !g.solid(x, y - 1), l = !g.solid(x - 1, y), r = !g.solid(x + 1, y), t = !g.solid(x, y + 1);
    std::uint8_t m = 0;
    // A corner bit needs the diagonal open while both adjacent faces are solid: the inner corner
    // that no strip covers.
    if (!g.solid(x - 1, y - 1) && !b && !l) m |= BottomLeft;
    if (b) m |= Bottom;
    if (!g.solid(x + 1, y - 1) && !b && !r) m |= BottomRight;
    if (l) m |= Left;
    if (r) m |= Right;
    if (!g.solid(x - 1, y + 1) && !t && !l) m |= TopLeft;
    if (t) m |= Top;
    if (!g.solid(x + 1, y + 1) && !t && !r) m |= TopRight;
    return m;
}

void quad(std::vector<BlockBorderVertex>& out, float x0, float y0, float x1, float y1, std::array<Vec2, 4> grad,
          float type) {
    out.push_back({{x0, y0}, grad[0], type});
    out.push_back({{x1, y0}, grad[1], type});
    out.push_back({{x0, y1}, grad[2], type});
    out.push_back({{x1, y1}, grad[3], type});
}

// A rectangle's rows and its quads [begin, end) in its buffer.
struct RectQuads {
    std::uint32_t bottom, top;  // rows, inclusive
    std::uint32_t begin, end;
};

RowQuads row_quads(std::span<const RectQuads> rects, std::uint32_t total) {
    RowQuads t;
    std::array<std::uint32_t, SECTION_SIDE> reach, start{};
    // reach[y] is the smallest first quad among rectangles whose top row is y; start[y] is the
    // largest end among those whose bottom row is y.
    reach.fill(total);
    for (const RectQuads& r : rects) {
        reach[r.top] = std::min(reach[r.top], r.begin);
        start[r.bottom] = std::max(start[r.bottom], r.end);
    }
    std::uint32_t lowest = total;
    // Suffix minimum: first[y] covers every rectangle whose top is y or above. E.g. rectangle A in
    // rows 0-2 with quad 0 and B in row 3 with quad 1 give first[3] = 1 and first[0..2] = 0;
    // end[0..2] = 1 and end[3..] = 2.
    for (std::uint32_t y = SECTION_SIDE; y-- > 0;) {
        lowest = std::min(lowest, reach[y]);
        t.first[y] = static_cast<std::uint16_t>(lowest);
    }
    std::uint32_t highest = 0;
    // Prefix maximum: end[y] covers every rectangle whose bottom is y or below.
    for (std::uint32_t y = 0; y < SECTION_SIDE; ++y) {
        highest = std::max(highest, start[y]);
        t.end[y] = static_cast<std::uint16_t>(highest);
    }
    return t;
}

}  // namespace

QuadRange RowQuads::quads(RowRange rows) const {
    // Rows past the table are clamped to row 31; with the example tables, rows 3-3 give quads [1,
    // 2), which is only B.
    const std::uint32_t f = first[std::min(rows.first, SECTION_SIDE - 1)];
    const std::uint32_t e = end[std::min(rows.last, SECTION_SIDE - 1)];
    // max stops the range from running backwards, so count() is 0 when no rectangle meets the
    // rows.
    return {f, std::max(f, e)};
}

std::uint8_t neighbour_mask(const Blocks& grid, std::uint32_t column, std::uint32_t row) {
    return mask_at(GridView{grid.cells.data(), grid.grid_size.x, grid.grid_size.y}, column, row);
}

std::vector<Rect> merge(std::span<std::uint8_t> cells, std::uint32_t width, std::uint32_t height, MergeBy by) {
    std::vector<Rect> rects;
    // Cells are row-major with stride width; taken cells are cleared to 0 through this reference.
    auto at = [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t& { return cells[x + std::size_t{width} * y]; };
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t x = 0;
        while (x < width) {
            const std::uint8_t v = at(x, y);
            if (v == 0) {
                ++x;
                continue;
            }
            auto matches = [&](std::uint32_t cx, std::uint32_t cy) {
                const std::uint8_t c = at(cx, cy);
                // Cleared cells are 0 and never match in either mode, so rectangles never overlap.
                return by == MergeBy::NonZero ? c != 0 : c == v;
            };
            auto run = [&](std::uint32_t cy, std::uint32_t cap) {
                std::uint32_t n = 0;
                while (n < cap && x + n < width && matches(x + n, cy)) ++n;
                return n;
            };
            // The rectangle grows upwards while the start column matches, each row's run capped by
            // the one below. E.g. runs of 4 then 3 give areas 4 and 6, so the 3 x 2 rectangle
            // wins.
            std::uint32_t best_w = run(y, width), best_h = 1;
            std::uint32_t prev = best_w;
            for (std::uint32_t k = 2; y + k - 1 < height && matches(x, y + k - 1); ++k) {
                prev = run(y + k - 1, prev);
                // The products are 64-bit so they cannot wrap; a tie keeps the earlier, shorter
                // rectangle.
                if (std::uint64_t{k} * prev > std::uint64_t{best_w} * best_h) {
                    best_w = prev;
                    best_h = k;
                }
            }
            for (std::uint32_t ry = y; ry < y + best_h; ++ry)
                for (std::uint32_t rx = x; rx < x + best_w; ++rx) at(rx, ry) = 0;
            rects.push_back({x, y, best_w, best_h});
            x += best_w;
        }
    }
    return rects;
}

float block_edge(std::uint64_t column, std::uint32_t grid_columns, std::uint32_t block_size) {
    const double s = block_size;
    // E.g. 100 columns of size 2: column 0 lies at -100 and column 100 at 100. Neighbouring
    // sections pass the same column for a shared edge, so the edge gets the same float on both
    // sides.
    return static_cast<float>(static_cast<double>(column) * s - static_cast<double>(grid_columns) * s / 2.0);
}

void fill_quad(Vec2 lo, Vec2 hi, std::vector<BlockVertex>& out) {
    const float w = hi.x - lo.x, h = hi.y - lo.y;
    out.push_back({{lo.x, hi.y}, {0, 0}});
    out.push_back({{hi.x, hi.y}, {w, 0}});
    out.push_back({{lo.x, lo.y}, {0, h}});
    out.push_back({{hi.x, lo.y}, {w, h}});
}

void border_pieces(std::uint8_t m, Vec2 lo, Vec2 hi, std::vector<BlockBorderVertex>& out) {
    constexpr float d = BORDER_WIDTH;
    const float x0 = lo.x, y0 = lo.y, x1 = hi.x, y1 = hi.y;
    const bool b = m & Bottom, l = m & Left, r = m & Right, t = m & Top;
    // Corner squares: grad_type 1 where two open faces meet, 0 where only
    // the diagonal neighbour is open.
    auto corner = [&](bool outer, bool inner, float cx0, float cy0, std::array<Vec2, 4> grad) {
        if (outer)
            quad(out, cx0, cy0, cx0 + d, cy0 + d, grad, 1.0f);
        else if (inner)
            quad(out, cx0, cy0, cx0 + d, cy0 + d, grad, 0.0f);
    };
    // Outer corners need both faces open, while inner corners need both solid, so each corner gets
    // at most one square.
    corner(b && l, m & BottomLeft, x0, y0, {Vec2{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    corner(b && r, m & BottomRight, x1 - d, y0, {Vec2{1, 0}, {0, 0}, {1, 1}, {0, 1}});
    corner(t && l, m & TopLeft, x0, y1 - d, {Vec2{0, 1}, {1, 1}, {0, 0}, {1, 0}});
    corner(t && r, m & TopRight, x1 - d, y1 - d, {Vec2{1, 1}, {0, 1}, {1, 0}, {0, 0}});
    // A strip starts or stops d inside an open neighbouring face, where the outer corner square
    // sits, so pieces never overlap.
    const float sx0 = l ? x0 + d : x0, sx1 = r ? x1 - d : x1;
    const float sy0 = b ? y0 + d : y0, sy1 = t ? y1 - d : y1;
    if (b) quad(out, sx0, y0, sx1, y0 + d, {Vec2{0, 0}, {0, 0}, {1, 0}, {1, 0}}, 0.0f);
    if (l) quad(out, x0, sy0, x0 + d, sy1, {Vec2{0, 0}, {1, 0}, {0, 0}, {1, 0}}, 0.0f);
    if (r) quad(out, x1 - d, sy0, x1, sy1, {Vec2{1, 0}, {0, 0}, {1, 0}, {0, 0}}, 0.0f);
    if (t) quad(out, sx0, y1 - d, sx1, y1, {Vec2{1, 0}, {1, 0}, {0, 0}, {0, 0}}, 0.0f);
}

utils::UVec2 section_counts(utils::UVec2 grid_size) {
    // Rounds up so a partial section counts: 70 rows give 3 sections.
    return {(grid_size.x + SECTION_SIDE - 1) / SECTION_SIDE, (grid_size.y + SECTION_SIDE - 1) / SECTION_SIDE};
}

std::expected<SectionMesh, std::string> mesh_section(const Blocks& grid, std::uint32_t column, std::uint32_t row) {
    const std::uint64_t gw = grid.grid_size.x, gh = grid.grid_size.y;
    // The row reads below assume exactly gw * gh cells.
    if (grid.cells.size() != gw * gh)
        return std::unexpected(fmt::format("grid of {}x{} holds {} cells", gw, gh, grid.cells.size()));
    const std::uint64_t cx0 = std::uint64_t{column} * SECTION_SIDE, cy0 = std::uint64_t{row} * SECTION_SIDE;
    if (cx0 >= gw || cy0 >= gh)
        return std::unexpected(fmt::format("section ({}, {}) lies outside a grid of {}x{}", column, row, gw, gh));
    // The last section along an axis may be narrower; a 70-wide grid's third section has 6
    // columns.
    const auto w = static_cast<std::uint32_t>(std::min<std::uint64_t>(SECTION_SIDE, gw - cx0));
    const auto h = static_cast<std::uint32_t>(std::min<std::uint64_t>(SECTION_SIDE, gh - cy0));

    std::array<std::uint8_t, SECTION_SIDE * SECTION_SIDE> cells{}, masks{};
    const GridView view{grid.cells.data(), static_cast<std::int64_t>(gw), static_cast<std::int64_t>(gh)};
    bool any = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Copied with stride w, not 32, so cells and masks are packed w x h arrays as merge
        // expects.
        const std::uint8_t* src = grid.cells.data() + (cy0 + y) * gw + cx0;
        for (std::uint32_t x = 0; x < w; ++x) {
            cells[x + w * y] = src[x];
            any = any || (src[x] & 1);
            // Masks read the whole grid, so a face on the section boundary gets a border only when
            // the neighbouring section's cell is empty.
            masks[x + w * y] = mask_at(view, static_cast<std::int64_t>(cx0 + x), static_cast<std::int64_t>(cy0 + y));
        }
    }
    SectionMesh mesh;
    if (!any) return mesh;

    // Edges of the section's columns and rows in world units.
    std::array<float, SECTION_SIDE + 1> xs{}, ys{};
    // There are w + 1 edges per axis; a rectangle reads at most xs[w] through xs[r.x + r.width].
    for (std::uint32_t i = 0; i <= w; ++i) xs[i] = block_edge(cx0 + i, grid.grid_size.x, grid.block_size);
    for (std::uint32_t i = 0; i <= h; ++i) ys[i] = block_edge(cy0 + i, grid.grid_size.y, grid.block_size);

    std::vector<RectQuads> placed;
    const std::span<std::uint8_t> cell_span(cells.data(), std::size_t{w} * h);
    for (const Rect& r : merge(cell_span, w, h, MergeBy::NonZero)) {
        const auto begin = static_cast<std::uint32_t>(mesh.fill.size() / 4);
        fill_quad({xs[r.x], ys[r.y]}, {xs[r.x + r.width], ys[r.y + r.height]}, mesh.fill);
        placed.push_back({r.y, r.y + r.height - 1, begin, begin + 1});
    }
    mesh.fill_rows = row_quads(placed, static_cast<std::uint32_t>(mesh.fill.size() / 4));
    placed.clear();
    const std::span<std::uint8_t> mask_span(masks.data(), std::size_t{w} * h);
    // The mask of each rectangle is read before merging clears it.
    std::array<std::uint8_t, SECTION_SIDE * SECTION_SIDE> mask_copy{};
    std::copy(mask_span.begin(), mask_span.end(), mask_copy.begin());
    // Mask-0 cells, empty ones and solid ones with nothing open around them, form no rectangle and
    // get no border.
    for (const Rect& r : merge(mask_span, w, h, MergeBy::EqualValue)) {
        const auto begin = static_cast<std::uint32_t>(mesh.border.size() / 4);
        border_pieces(mask_copy[r.x + w * r.y], {xs[r.x], ys[r.y]}, {xs[r.x + r.width], ys[r.y + r.height]},
                      mesh.border);
        // A border rectangle emits a varying number of pieces, so its end is read from the buffer
        // after border_pieces.
        placed.push_back({r.y, r.y + r.height - 1, begin, static_cast<std::uint32_t>(mesh.border.size() / 4)});
    }
    mesh.border_rows = row_quads(placed, static_cast<std::uint32_t>(mesh.border.size() / 4));
    return mesh;
}

std::optional<SectionRange> visible_sections(utils::UVec2 grid_size, std::uint32_t block_size, utils::UVec2 counts,
                                             Vec2 centre, Vec2 shown) {
    const float s = static_cast<float>(block_size);
    auto axis = [&](float c, float extent, std::uint32_t cells,
                    std::uint32_t count) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
        // a is the centre's distance from the grid's left or bottom edge; 32 * s is a section's
        // width in world units.
        const float a = c + static_cast<float>(cells) * s * 0.5f;
        const float side = 32.0f * s;
        // E.g. 64 columns of size 1, centre 0, extent 20: a = 32, first = floor(22 / 32) = 0, last
        // = floor(42 / 32) = 1.
        std::int32_t first = saturating_i32(std::floor((a - extent * 0.5f) / side));
        std::int32_t last = saturating_i32(std::floor((a + extent * 0.5f) / side));
        first = std::max(first, 0);
        const std::int64_t top = static_cast<std::int64_t>(count) - 1;
        last = static_cast<std::int32_t>(std::min<std::int64_t>(last, top));
        // With count 0, last is clamped to -1, so a grid without sections gives none.
        if (static_cast<std::int64_t>(first) >= static_cast<std::int64_t>(count) || last < 0 || first > last)
            return std::nullopt;
        return std::pair{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
    };
    const auto x = axis(centre.x, shown.x, grid_size.x, counts.x);
    if (!x) return std::nullopt;
    const auto y = axis(centre.y, shown.y, grid_size.y, counts.y);
    if (!y) return std::nullopt;
    return SectionRange{x->first, x->second, y->first, y->second};
}

std::optional<RowRange> rows_in_view(std::uint32_t grid_rows, std::uint32_t block_size, std::uint32_t section_row,
                                     float centre_y, float shown_height) {
    const std::uint64_t r0 = std::uint64_t{section_row} * SECTION_SIDE;
    if (r0 >= grid_rows) return std::nullopt;
    const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(SECTION_SIDE, grid_rows - r0));
    // In 64-bit floats, in rows from the grid's bottom edge.
    const double s = block_size;
    const double half = std::abs(static_cast<double>(shown_height)) / 2.0;
    const double base = static_cast<double>(grid_rows) * s / 2.0 + static_cast<double>(centre_y);
    const double lo = std::floor((base - half) / s) - 1.0 - static_cast<double>(r0);
    // E.g. 64 rows of size 1, section row 1 (r0 = 32), centre 0, height 10: base = 32, lo = 27 - 1
    // - 32 = -6, hi = 37 + 1 - 32 = 6, so rows 0-6.
    const double hi = std::floor((base + half) / s) + 1.0 - static_cast<double>(r0);
    // A NaN or infinite input makes lo or hi non-finite, and the whole section is returned instead
    // of casting them.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return RowRange{0, rows - 1};
    if (hi < 0.0 || lo > static_cast<double>(rows - 1)) return std::nullopt;
    const double top = rows - 1;
    return RowRange{lo <= 0.0 ? 0 : static_cast<std::uint32_t>(lo),
                    hi >= top ? rows - 1 : static_cast<std::uint32_t>(hi)};
}

float border_alpha(float view_width_pixels, float shown_width) {
    const float p = view_width_pixels * BORDER_WIDTH / shown_width;
    const float q = std::min(p, BORDER_FADE);
    // Quadratic fade of the on-screen width p: q = 2.5 gives 6.25 * 0.5 / 6.25 = 0.5, and q = 1.25
    // gives 0.125.
    return q * q * 0.5f / 6.25f;
}

}  // namespace skarvelons::blocks::mesh
