#pragma once
// Editing the points of a custom-sky gradient: the rows of a gradient each
// offer "+" (a copy of the point after it) and "−" (remove it); one request
// per gradient and pass is carried out after the rows. Each point row also
// owns the open flag of its colour window, which moves with the point.

#include <cstddef>
#include <vector>

#include "client/settings/sky.hpp"

namespace skarvelons::client::menus::settings_screen {

struct PointRequest {
    enum class Kind : unsigned char { Insert, Remove };
    Kind kind = Kind::Insert;
    std::size_t index = 0;  // insert after it, or remove it

    friend bool operator==(const PointRequest&, const PointRequest&) = default;
};

// Grows the window flags to `points` closed entries; never shrinks them
// (flags beyond the points wait for the points to come back).
void extend_open_flags(std::vector<bool>& open, std::size_t points);

// Carries out a request on the curve's points and the window flags. True
// when the points changed. A request that cannot be met (an index past the
// points, removing the only point) changes nothing.
bool apply_point_request(settings::sky::Bezier& curve, std::vector<bool>& open, PointRequest request);

}  // namespace skarvelons::client::menus::settings_screen
