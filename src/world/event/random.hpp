#pragma once
// The server's random sources besides the world's own generator: the
// thread's general-purpose generator (spawn draws, the fallback place, the
// flag taker) and the uniform draws both kinds of generator give. Every rule
// takes the thread generator as an argument, so that tests can fix it.

#include <cstdint>

#include "utils/rng.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::event {

using Rng = utils::rng::Xoshiro128StarStar;
using ThreadRng = utils::rng::Xoshiro128StarStar;

// This thread's generator, seeded once from the operating system.
ThreadRng& thread_rng();

// The event chooser's uniform float: the low 24 bits of one output.
inline float uniform24(Rng& rng) { return static_cast<float>(rng.next_u32() & 0xFFFFFFu) * 5.9604645e-08f; }

// The thread generator's uniform pair: two outputs, each shifted right by 8,
// first x then y.
inline Vec2 uniform_pair(ThreadRng& rng) {
    const float x = static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f;
    const float y = static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f;
    return {x, y};
}

}  // namespace skarvelons::world::event
