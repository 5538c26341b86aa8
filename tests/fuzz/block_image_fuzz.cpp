// Feeds arbitrary bytes as a PNG file to the decoder behind the Image
// operator. A decoded picture must hold exactly width x height x channels
// bytes; pictures larger than the check allows are never decoded.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "png/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvelons::png;
    static const int fd = ::memfd_create("png", 0);
    if (fd < 0) std::abort();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    const ColourType wanted = size > 0 && (data[size - 1] & 1) ? ColourType::Rgba : ColourType::Grayscale;
    auto image = Image::try_new(path, wanted, [](std::uint32_t w, std::uint32_t h) -> std::expected<void, std::string> {
        if (std::uint64_t{w} * h > 1u << 20) return std::unexpected("too large");
        return {};
    });
    if (!image) return 0;
    if (image->colour_type != wanted) std::abort();
    if (image->data.size() != std::size_t{image->width} * image->height * channels(wanted)) std::abort();
    if (std::uint64_t{image->width} * image->height > 1u << 20) std::abort();
    return 0;
}
