#pragma once
// The visual random draws of the sky and the effects: the thread generator
// (never the world's), uniform values from the top 24 bits of one output.

#include <cstdint>

#include "utils/rng.hpp"
#include "world/event/random.hpp"

namespace skarvelons::client::match::view::decorations {

using Rng = utils::rng::Xoshiro128StarStar;

// The generator of the calling thread.
inline Rng& thread_rng() { return world::event::thread_rng(); }

// Uniform in [0, 1).
inline float unit(Rng& rng) { return static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f; }

}  // namespace skarvelons::client::match::view::decorations
