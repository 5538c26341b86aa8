// Runs arbitrary operator programs on small grids. Generation either fails
// with a text or returns exactly one value per block; nothing else may
// happen (no crash, overflow or undefined behaviour).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "rules/config/blocks/block_config.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using skarvelons::utils::NonZeroU32;

// Once the input is used up, u8 returns zero, so an input of any length still builds a complete
// program.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t u8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Four bytes are combined with the first one as the most significant.
        for (int i = 0; i < 4; ++i) v = v << 8 | u8();
        return v;
    }
    // Bytes 0 to 254 map to -0.1 up to 1.17 (254/200 - 0.1), giving probabilities on both sides of
    // the 0 to 1 range; 255 gives NaN.
    float prob() {
        const std::uint8_t b = u8();
        if (b == 255) return std::numeric_limits<float>::quiet_NaN();
        return static_cast<float>(b) / 200.0f - 0.1f;
    }
    // The raw bits are reinterpreted, so NaN, infinities and denormals all reach the operators.
    float value() {
        std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

// Zero is mapped to 1, so must never receives zero.
NonZeroU32 nz(std::uint32_t v) { return NonZeroU32::must(v == 0 ? 1 : v); }

Op make_op(Bytes& b) {
    // % 19 selects cases 0 to 17 explicitly; 18 falls to Remove.
    switch (b.u8() % 19) {
        case 0: return op::Add{};
        case 1: return op::Sub{};
        case 2: return op::Mul{};
        case 3: return op::Div{};
        case 4: return op::Min{};
        case 5: return op::Max{};
        case 6: return op::Constant{b.value()};
        case 7: return op::WhiteNoise{b.u32()};
        case 8: {
            const std::uint64_t seed = b.u8();
            switch (b.u8() % 3) {
                // Braced initialisers are evaluated left to right, so the same bytes are always
                // read in the same order.
                case 0: return op::ValueNoise{seed, levels::Fractal{nz(b.u8()), nz(b.u8() % 9), b.u8() % 110u}};
                case 1: {
                    levels::Sizes s;
                    for (int i = b.u8() % 4; i > 0; --i) s.sizes.push_back(nz(b.u8()));
                    return op::ValueNoise{seed, s};
                }
                default: {
                    levels::WeightedSizes s;
                    for (int i = b.u8() % 4; i > 0; --i) s.sizes.push_back({nz(b.u8()), b.prob()});
                    return op::ValueNoise{seed, s};
                }
            }
        }
        case 9: {
            // A first byte of 0 picks a wall value from 1020 to 1027; any other byte picks 1 to 6.
            const std::uint32_t wall = b.u8() == 0 ? 1020 + b.u8() % 8 : 1 + b.u8() % 6;
            return op::Maze{b.u8(), nz(wall), nz(b.u8() % 2 ? 1 + b.u8() % 8 : b.u32()), b.prob(), b.prob()};
        }
        case 10: return op::Circle{{b.value(), b.value()}};
        case 11: {
            auto i32 = [&] { return static_cast<std::int32_t>(b.u32()); };
            // The lambda reinterprets full 32-bit values, so negative corners are reached too.
            return op::Rect{{i32(), i32()}, {i32(), i32()}, b.value()};
        }
        case 12: return op::Image{"fuzz-missing.png"};
        case 13: return op::FillHoles{};
        case 14: return op::Threshold{};
        case 15: return op::FlipHorizontal{};
        case 16: return op::FlipVertical{};
        case 17: return op::Duplicate{static_cast<std::int8_t>(b.u8())};
        default: return op::Remove{static_cast<std::int8_t>(b.u8())};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes b{data, size};
    BlockConfig config;
    // Each side runs from 0 to 39, so empty grids are tested.
    config.grid_size = {b.u8() % 40u, b.u8() % 40u};
    // At most 80 operators are read, and reading stops when the input runs out.
    for (int i = 0; i < 80 && b.n > 0; ++i) config.ops.push_back(make_op(b));
    auto map = config.generate_map("fuzz/config.ron");
    // A success must yield one value per cell, with the product computed in size_t.
    if (map && map->size() != std::size_t{config.grid_size.x} * config.grid_size.y) std::abort();
    // A failure must carry a non-empty text.
    if (!map && map.error().empty()) std::abort();
    return 0;
}
