// Feeds arbitrary bytes to the world's reader. A world that reads must write
// back to a form that reads to the same world, and print a debug text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "world/binary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvelons::world;
    auto world = decode_world(std::span(data, size));
    if (!world) return 0;
    const auto once = encode_world(*world);
    auto again = decode_world(once);
    if (!again) std::abort();
    if (encode_world(*again) != once) std::abort();
    (void)debug_string(*again);
    return 0;
}
