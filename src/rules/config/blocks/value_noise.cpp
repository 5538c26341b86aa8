/*
 * Turns the configured levels into size and weight pairs, fills one random lattice table from the
 * seed, and adds each level's bilinear interpolation of that table into the map. Every level reads
 * the same lattice at a stride of its size, with lattice rows and columns wrapped modulo the
 * table's sides. The sum is divided by the total weight at the end.
 */
#include "rules/config/blocks/value_noise.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "rules/config/blocks/rng.hpp"

namespace skarvelons::rules::config::blocks::value_noise {

std::expected<std::vector<Level>, std::string> make_levels(const ValueNoiseLevels& levels) {
    std::vector<Level> out;
    if (const auto* f = std::get_if<levels::Fractal>(&levels)) {
        if (f->octaves == 0 || f->octaves > max_octaves) {
            return std::unexpected(fmt::format(
                "too many octaves, got {}, need 0 < octaves \u2264 {}", f->octaves, max_octaves));
        }
        // Fractal sizes grow geometrically, with the size itself as the weight: min 2, scale 3 and
        // 3 octaves give sizes 2, 6 and 18. The product after the last octave is still computed,
        // so an overflow there also fails.
        std::uint32_t size = f->min.get();
        out.reserve(f->octaves);
        for (std::uint32_t k = 0; k < f->octaves; ++k) {
            out.push_back({size, static_cast<float>(size)});
            std::uint32_t next;
            if (__builtin_mul_overflow(size, f->scale.get(), &next)) {
                return std::unexpected(fmt::format("overflow due to large octaves {} and scale {}",
                                                   f->octaves, f->scale.get()));
            }
            size = next;
        }
    } else if (const auto* s = std::get_if<levels::Sizes>(&levels)) {
        out.reserve(s->sizes.size());
        for (auto size : s->sizes) out.push_back({size.get(), static_cast<float>(size.get())});
    } else if (const auto* w = std::get_if<levels::WeightedSizes>(&levels)) {
        out.reserve(w->sizes.size());
        for (const auto& [size, weight] : w->sizes) out.push_back({size.get(), weight});
    }
    if (out.empty()) return std::unexpected("no levels provided");
    return out;
}

std::pair<std::uint32_t, std::uint32_t> lattice_size(const std::vector<Level>& levels, utils::UVec2 grid) {
    std::uint64_t largest = 0;
    for (const auto& l : levels) largest = std::max<std::uint64_t>(largest, l.size);
    auto side = [&](std::uint32_t g) {
        return static_cast<std::uint32_t>(
            std::min(std::max(std::uint64_t{g} + 1, largest), max_lattice_side));
    };
    return {side(grid.x), side(grid.y)};
}

std::expected<BlockMap, std::string> generate(std::uint64_t seed, const ValueNoiseLevels& levels_in,
                                              utils::UVec2 grid) {
    auto levels = make_levels(levels_in);
    if (!levels) return std::unexpected(std::move(levels.error()));

    const auto [lx, ly] = lattice_size(*levels, grid);
    std::vector<float> lattice(std::size_t{lx} * ly);
    BlockRng rng(seed);
    // Values are drawn in row-major order, so the seed fixes every lattice value.
    for (float& v : lattice) v = rng.unit();

    const std::size_t w = grid.x;
    BlockMap out(w * grid.y, 0.0f);
    std::vector<float> fractions;
    for (const Level& level : *levels) {
        const std::uint32_t s = level.size;
        const float sf = static_cast<float>(s);
        const float weight = level.weight;
        // (x mod s) / s, for every remainder that a row reaches.
        fractions.resize(std::min<std::uint64_t>(s, grid.x));
        for (std::uint32_t m = 0; m < fractions.size(); ++m) fractions[m] = static_cast<float>(m) / sf;

        // ym is kept as a running remainder rather than divided out on each row.
        std::uint32_t ym = 0;  // y mod s
        for (std::uint32_t y = 0; y < grid.y; ++y) {
            // y0 is the cell's lower lattice row, and ty is the row's place between y0 and y1.
            const std::uint32_t y0 = y - ym;
            const std::uint32_t y1 = y0 + s;
            const float ty = static_cast<float>(ym) / sf;
            const float* row0 = lattice.data() + std::size_t{y0 % ly} * lx;
            const float* row1 = lattice.data() + std::size_t{y1 % ly} * lx;
            float* o = out.data() + std::size_t{y} * w;

            // One cell at a time: corners x0 and x0 + s, wrapped to the lattice.
            for (std::uint32_t x0 = 0; x0 < grid.x;) {
                const std::uint32_t c0 = x0 % lx;
                // x0 steps by whole cells, so it is always a multiple of s. With s = 4 and x = 6,
                // the cell starts at column 4, tx = 0.5, and the corners are columns 4 and 8.
                const std::uint32_t c1 = (x0 + s) % lx;
                const float a00 = row0[c0];
                const float a10 = row1[c0];
                const float d0 = row0[c1] - a00;
                const float d1 = row1[c1] - a10;
                // The last cell in a row is cut to the columns left in the grid.
                const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(s, grid.x - x0));
                float* oc = o + x0;
                for (std::uint32_t m = 0; m < n; ++m) {
                    const float tx = fractions[m];
                    const float bottom = a00 + tx * d0;
                    const float top = a10 + tx * d1;
                    const float v = bottom + ty * (top - bottom);
                    oc[m] = v * weight + oc[m];
                }
                x0 += n;
            }
            if (++ym == s) ym = 0;
        }
    }

    // Starting from negative zero leaves the first weight unchanged, since -0 + w equals w for
    // every float w.
    float total = -0.0f;
    for (const Level& level : *levels) total += level.weight;
    for (float& v : out) v /= total;
    return out;
}

}  // namespace skarvelons::rules::config::blocks::value_noise
