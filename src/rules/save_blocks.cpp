/*
 * Turns a world configuration's block map into a greyscale image file. save_blocks loads the
 * configuration, generates its map and passes it on. save_block_image checks the grid against the
 * map, then builds one byte per block with the rows in reverse order. All failures come back as an
 * error string rather than being thrown.
 */
#include "rules/save_blocks.hpp"

#include <cstdint>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "png/image.hpp"
#include "rules/deserialise_config.hpp"

namespace skarvelons::rules {

std::expected<void, std::string> save_block_image(const rules::config::blocks::BlockMap& map, utils::UVec2 grid,
                                                  const std::filesystem::path& output) {
    const std::string header_prefix = "cannot write header of image: ";
    // Checked before the output is touched: a refused size leaves it alone.
    if (grid.x == 0) return std::unexpected(header_prefix + "Zero width not allowed");
    if (grid.y == 0) return std::unexpected(header_prefix + "Zero height not allowed");

    // One byte per block, top image row = top map row.
    const std::size_t w = grid.x;
    const std::size_t h = grid.y;
    // The map must hold exactly width × height values, one per block. For a 4 × 3 grid that is 12,
    // and any other count is refused before memory is taken for the image.
    if (map.size() != w * h) {
        return std::unexpected(fmt::format("cannot save image to \"{}\": map holds {} values, expected {}",
                                           output.string(), map.size(), w * h));
    }
    png::Image image;
    image.width = grid.x;
    image.height = grid.y;
    image.colour_type = png::ColourType::Grayscale;
    // A large grid can fail to allocate; that failure is turned into an error string instead of
    // escaping as an exception.
    try {
        image.data.resize(w * h);
    } catch (const std::bad_alloc&) {
        return std::unexpected("cannot save image to \"" + output.string() + "\": out of memory");
    }
    for (std::size_t r = 0; r < h; ++r) {
        // Image row r takes map row h − 1 − r, so map row 0 is the image's bottom row. With h = 3,
        // image row 0 reads map row 2.
        const float* src = map.data() + (h - 1 - r) * w;
        std::uint8_t* dst = image.data.data() + r * w;
        // Only values above zero become 255. Zero, negatives and NaN all become 0.
        for (std::size_t x = 0; x < w; ++x) dst[x] = src[x] > 0.0f ? 255 : 0;
    }
    return image.save(output);
}

std::expected<void, std::string> save_blocks(const std::filesystem::path& config_path,
                                             const std::filesystem::path& output_path) {
    auto config = load_config_sync(config_path.native());
    // A configuration that fails to load is reported with its own message, unchanged.
    if (!config) return std::unexpected(std::move(config.error()));
    auto map = config->blocks.generate_map(config_path.native());
    if (!map) return std::unexpected("cannot generate config: " + map.error());
    return save_block_image(*map, config->blocks.grid_size, output_path);
}

}  // namespace skarvelons::rules
