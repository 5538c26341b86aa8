#pragma once
// Working space of the world step. Its owner keeps one from step to step so
// that a warm step allocates nothing; no result depends on what it held
// before, so any scratch (or a fresh one) gives the very same step.

#include <cstdint>
#include <utility>
#include <vector>

#include "world/bullet/bullet.hpp"
#include "world/bullet/step.hpp"
#include "world/ship_index.hpp"

namespace skarvelons::world {

struct StepScratch {
    ShipIndex ships;
    std::vector<bullet::ActiveForcefield> forcefields;
    bullet::ForcefieldIndex fields;
    std::vector<std::pair<int, bullet::Bullet>> hits;  // (ship position, bullet), in bullet order
};

}  // namespace skarvelons::world
