/*
 * Runs a block-operator program on a stack of maps, each holding one float per block in row order.
 * generate_map checks the block count, makes a Vm rooted at the configuration file's directory,
 * feeds each operator through execute_op in order and returns the top map; std::visit sends each
 * operator to its run overload. Generators check room_for_push before building a map and then push
 * it on top. Rect, Threshold, FillHoles and the flips change the top map in place, and the binary
 * operators merge the top two maps into one.
 */
#include "rules/config/blocks/vm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "rules/config/blocks/fill_holes.hpp"
#include "rules/config/blocks/load_image.hpp"
#include "rules/config/blocks/maze.hpp"
#include "rules/config/blocks/rng.hpp"
#include "rules/config/blocks/value_noise.hpp"

namespace skarvelons::rules::config::blocks {

namespace vm {
namespace {

// Reached only for conditions the machine keeps itself, such as map sizes, so it aborts instead of
// reporting a configuration error.
[[noreturn]] void broken_invariant(const char* what) {
    std::fprintf(stderr, "block generator invariant broken: %s\n", what);
    std::abort();
}

using Result = std::expected<void, std::string>;

}  // namespace

Vm::Vm(std::filesystem::path dir, utils::UVec2 grid_size, std::uint32_t block_count)
    : dir_(std::move(dir)), grid_size_(grid_size), block_count_(block_count) {}

Result Vm::execute_op(const Op& op) {
    return std::visit([this](const auto& o) { return run(o); }, op);
}

std::expected<BlockMap, std::string> Vm::take_result() {
    if (stack_.empty()) return std::unexpected("cannot return block map, stack is empty");
    // Maps below the top are left on the stack.
    BlockMap map = std::move(stack_.back());
    stack_.pop_back();
    return map;
}

std::expected<BlockMap*, std::string> Vm::top() {
    if (stack_.empty()) return std::unexpected("expected operand");
    // The pointer stays valid until the stack is next pushed or popped.
    return &stack_.back();
}

Result Vm::room_for_push() const {
    // Checked before a generator builds its map, so a full stack fails without that work.
    if (stack_.size() >= max_stack_depth) {
        return std::unexpected(
            fmt::format("stack overflow, the stack holds at most {} maps", max_stack_depth));
    }
    return {};
}

void Vm::push(BlockMap map) {
    if (map.size() != block_count_) broken_invariant("pushed map has the wrong size");
    stack_.push_back(std::move(map));
}

std::expected<std::size_t, std::string> Vm::resolve(std::int64_t index) const {
    const auto n = static_cast<std::int64_t>(stack_.size());
    // Negative indices count from the top: with 3 maps, -1 is 2 and -3 is 0, while 3 and -4 are
    // out of bounds.
    const std::int64_t i = index < 0 ? index + n : index;
    if (i < 0 || i >= n) {
        return std::unexpected(
            fmt::format("index {} is out of bounds with stack size of {}", index, n));
    }
    return static_cast<std::size_t>(i);
}

template <class F>
Result Vm::binary(F f) {
    if (stack_.size() < 2) {
        return std::unexpected(fmt::format("expected 2 operands, got {}", stack_.size()));
    }
    // The top map is the right operand and the one below it is the left, which keeps the result:
    // for [a, b], Sub leaves a - b.
    BlockMap r = std::move(stack_.back());
    stack_.pop_back();
    BlockMap& l = stack_.back();
    if (l.size() != block_count_ || r.size() != block_count_) {
        broken_invariant("operand has the wrong size");
    }
    float* lp = l.data();
    const float* rp = r.data();
    const std::size_t n = l.size();
    for (std::size_t i = 0; i < n; ++i) lp[i] = f(lp[i], rp[i]);
    return {};
}

Result Vm::run(const op::Add&) { return binary([](float a, float b) { return a + b; }); }
Result Vm::run(const op::Sub&) { return binary([](float a, float b) { return a - b; }); }
Result Vm::run(const op::Mul&) { return binary([](float a, float b) { return a * b; }); }
// Division by zero yields infinity or NaN by float rules, not an error.
Result Vm::run(const op::Div&) { return binary([](float a, float b) { return a / b; }); }
// With one NaN operand the other one is taken.
Result Vm::run(const op::Min&) {
    // Two NaNs give NaN, and equal values keep the left one.
    return binary([](float a, float b) { return std::isnan(b) ? a : std::isnan(a) ? b : (b < a ? b : a); });
}
Result Vm::run(const op::Max&) {
    return binary([](float a, float b) { return std::isnan(b) ? a : std::isnan(a) ? b : (b > a ? b : a); });
}

Result Vm::run(const op::Constant& c) {
    if (auto r = room_for_push(); !r) return r;
    push(BlockMap(block_count_, c.value));
    return {};
}

Result Vm::run(const op::WhiteNoise& w) {
    if (auto r = room_for_push(); !r) return r;
    BlockRng rng(w.seed);
    BlockMap map(block_count_);
    // One draw per block, in map order.
    for (float& v : map) v = rng.unit();
    push(std::move(map));
    return {};
}

Result Vm::run(const op::ValueNoise& v) {
    if (auto r = room_for_push(); !r) return r;
    auto map = value_noise::generate(v.seed, v.levels, grid_size_);
    if (!map) return std::unexpected(std::move(map.error()));
    push(std::move(*map));
    return {};
}

Result Vm::run(const op::Maze& m) {
    if (auto r = room_for_push(); !r) return r;
    auto map = maze::generate(m, grid_size_);
    if (!map) return std::unexpected(std::move(map.error()));
    push(std::move(*map));
    return {};
}

Result Vm::run(const op::Circle& c) {
    if (auto r = room_for_push(); !r) return r;
    BlockMap map(block_count_);
    const float hx = static_cast<float>(grid_size_.x) * 0.5f;
    const float hy = static_cast<float>(grid_size_.y) * 0.5f;
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < grid_size_.y; ++y) {
        const float dy = static_cast<float>(y) - hy + 0.5f - c.centre.y;
        const float dy2 = dy * dy;
        for (std::uint32_t x = 0; x < grid_size_.x; ++x) {
            // Distances run from block centres to the grid's middle shifted by centre. On a 4-wide
            // grid, block 0 has dx = 0 - 2 + 0.5 = -1.5 when centre.x is 0.
            const float dx = static_cast<float>(x) - hx + 0.5f - c.centre.x;
            map[i++] = std::sqrt(dx * dx + dy2);
        }
    }
    push(std::move(map));
    return {};
}

Result Vm::run(const op::Rect& r) {
    auto t = top();
    if (!t) return std::unexpected(std::move(t.error()));
    BlockMap& map = **t;
    // Bounds are worked out in 64 bits so a position plus a size can't wrap, then clipped; a
    // rectangle wholly outside the grid leaves the map alone.
    const std::int64_t x0 = std::max<std::int64_t>(r.pos.x, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.pos.x} + r.size.x, grid_size_.x);
    const std::int64_t y0 = std::max<std::int64_t>(r.pos.y, 0);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.pos.y} + r.size.y, grid_size_.y);
    if (x0 >= x1 || y0 >= y1) return {};
    const std::size_t w = grid_size_.x;
    for (std::int64_t y = y0; y < y1; ++y) {
        float* row = map.data() + static_cast<std::size_t>(y) * w;
        std::fill(row + x0, row + x1, r.fill);
    }
    return {};
}

Result Vm::run(const op::Image& img) {
    if (auto r = room_for_push(); !r) return r;
    // The image path is joined to the configuration's directory; by std::filesystem rules, an
    // absolute path replaces that directory.
    auto map = load_image::load(dir_ / std::filesystem::path(img.path), grid_size_);
    if (!map) return std::unexpected(std::move(map.error()));
    push(std::move(*map));
    return {};
}

Result Vm::run(const op::FillHoles&) {
    auto t = top();
    if (!t) return std::unexpected(std::move(t.error()));
    fill_holes::fill(**t, grid_size_);
    return {};
}

Result Vm::run(const op::Threshold&) {
    auto t = top();
    if (!t) return std::unexpected(std::move(t.error()));
    // NaN fails the test and becomes 0.
    for (float& v : **t) v = v > 0.0f ? 1.0f : 0.0f;
    return {};
}

Result Vm::run(const op::FlipHorizontal&) {
    auto t = top();
    if (!t) return std::unexpected(std::move(t.error()));
    const std::size_t w = grid_size_.x;
    for (std::size_t y = 0; y < grid_size_.y; ++y) {
        float* row = (*t)->data() + y * w;
        std::reverse(row, row + w);
    }
    return {};
}

Result Vm::run(const op::FlipVertical&) {
    auto t = top();
    if (!t) return std::unexpected(std::move(t.error()));
    const std::size_t w = grid_size_.x;
    const std::size_t h = grid_size_.y;
    float* data = (*t)->data();
    // With an odd height the middle row stays in place.
    for (std::size_t r = 0; r < h / 2; ++r) {
        std::swap_ranges(data + r * w, data + (r + 1) * w, data + (h - 1 - r) * w);
    }
    return {};
}

Result Vm::run(const op::Duplicate& d) {
    auto i = resolve(d.index);
    if (!i) return std::unexpected(std::move(i.error()));
    if (auto r = room_for_push(); !r) return r;
    // The index is checked before stack space, so a bad index is reported as such even on a full
    // stack.
    BlockMap copy = stack_[*i];
    push(std::move(copy));
    return {};
}

Result Vm::run(const op::Remove& d) {
    auto i = resolve(d.index);
    if (!i) return std::unexpected(std::move(i.error()));
    // Maps above the removed one move down by one place.
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(*i));
    return {};
}

}  // namespace vm

std::expected<BlockMap, std::string> BlockConfig::generate_map(std::string_view config_path) const {
    const std::uint64_t count = std::uint64_t{grid_size.x} * grid_size.y;
    // Same bound as check_notation; block_count_ is a 32-bit count.
    if (count > UINT32_MAX) {
        return std::unexpected(fmt::format("grid size of {}x{} has more than {} blocks", grid_size.x,
                                           grid_size.y, UINT32_MAX));
    }
    vm::Vm machine(std::filesystem::path(config_path).parent_path(), grid_size,
                   static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::expected<void, std::string> r;
        // bad_alloc is caught per operator, so a failed allocation is reported with the operator
        // that caused it.
        try {
            r = machine.execute_op(ops[i]);
        } catch (const std::bad_alloc&) {
            // A grid too large for this machine's memory is an error of the
            // configuration, not a crash.
            r = std::unexpected("out of memory");
        }
        if (!r) {
            return std::unexpected(fmt::format("failed executing operator {} at index {}: {}",
                                               op_text(ops[i]), i, r.error()));
        }
    }
    // With no operators, or with every map removed, this gives the empty-stack error.
    return machine.take_result();
}

}  // namespace skarvelons::rules::config::blocks
