#include "rules/config/blocks/load_image.hpp"

#include <fmt/format.h>

#include "png/image.hpp"

namespace skarvelons::rules::config::blocks::load_image {

std::expected<BlockMap, std::string> load(const std::filesystem::path& path, utils::UVec2 grid) {
    using png::Image;
    // The size is checked from the header, so a small file announcing a huge
    // picture never gets its pixels allocated.
    auto check = [grid](std::uint32_t width, std::uint32_t height) -> std::expected<void, std::string> {
        if (width != grid.x || height != grid.y) {
            return std::unexpected(fmt::format("image size of {}x{} doesn't match grid size of {}x{}", width,
                                               height, grid.x, grid.y));
        }
        return {};
    };
    auto image = Image::try_new(path, png::ColourType::Grayscale, check);
    if (!image) return std::unexpected(std::move(image.error()));

    const std::size_t w = image->width;
    const std::size_t h = image->height;
    BlockMap map;
    map.reserve(w * h);
    // Picture rows run from the top, map rows from the bottom.
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = image->data.data() + (h - 1 - y) * w;
        for (std::size_t x = 0; x < w; ++x) map.push_back(static_cast<float>(row[x]) / 255.0f);
    }
    return map;
}

}  // namespace skarvelons::rules::config::blocks::load_image
