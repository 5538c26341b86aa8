#pragma once
// The cells of the grid that a disc can overlap. Every collision test walks
// these and computes each cell's square with the same formulas, so server
// and client agree to the bit.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "utils/vec2.hpp"

namespace skarvelons::blocks {

struct Blocks;

struct RangeCell {
    std::uint8_t value;  // 0 empty, 1 solid
    std::int32_t column;
    std::int32_t row;
    // The cell's square [x0, x1] x [y0, y1].
    float x0, y0, x1, y1;
};

class RangeIter {
public:
    RangeIter(const Blocks& blocks, utils::Vec2 centre, float radius);

    // The next cell in row order, or none after the last one.
    std::optional<RangeCell> next();

    bool is_empty() const { return x_hi < x_lo || y_hi < y_lo; }

    const Blocks* blocks;
    std::size_t index = 0;  // linear index of the current cell
    utils::Vec2 origin;      // lower-left corner of the first cell
    float block = 1.0f;      // block size as a float
    std::int32_t x = 0, y = 0;
    std::int32_t x_lo = 0, y_lo = 0;
    std::int32_t x_hi = -1, y_hi = -1;

    // Range-for support: `for (const RangeCell& c : blocks.iter_range(p, r))`.
    struct Sentinel {};
    class Iterator {
    public:
        explicit Iterator(RangeIter* r) : range_(r), cur_(r->next()) {}
        const RangeCell& operator*() const { return *cur_; }
        Iterator& operator++() {
            cur_ = range_->next();
            return *this;
        }
        bool operator==(Sentinel) const { return !cur_.has_value(); }

    private:
        RangeIter* range_;
        std::optional<RangeCell> cur_;
    };
    Iterator begin() { return Iterator(this); }
    Sentinel end() const { return {}; }
};

}  // namespace skarvelons::blocks
