/*
 * Each thread seeds its own generator once, on first use, from two random_device outputs joined
 * into 64 bits.
 */
#include "world/event/random.hpp"

#include <random>

namespace skarvelons::world::event {

ThreadRng& thread_rng() {
    thread_local ThreadRng rng = [] {
        std::random_device device;
        const std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) | device();
        return ThreadRng::seed_from_u64(seed);
    }();
    return rng;
}

}  // namespace skarvelons::world::event
