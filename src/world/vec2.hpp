#pragma once
// The world computes with the common vector types.

#include "utils/vec2.hpp"

namespace skarvelons::world {
using utils::IVec2;
using utils::UVec2;
using utils::Vec2;
}  // namespace skarvelons::world
