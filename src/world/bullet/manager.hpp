/*
 * Holds the bullets in flight as one list, encoded as a one-field tuple record.
 */
#pragma once

#include <string_view>
#include <tuple>
#include <vector>

#include "utils/fields.hpp"
#include "world/bullet/bullet.hpp"

namespace skarvelons::world::bullet::manager {

// The flying bullets, in firing order.
struct Manager {
    // collide_player and collide_blocks take hits out of this vector, keeping the others in order.
    std::vector<Bullet> bullets;

    friend bool operator==(const Manager&, const Manager&) = default;

    static constexpr std::string_view type_name = "Manager";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Manager::bullets)};
};

}  // namespace skarvelons::world::bullet::manager
