/*
 * Applies one insert or remove request to a sky curve's points while keeping each point's window
 * flag beside its point.
 */
#include "client/menus/settings_screen/gradient_edit.hpp"

#include <iterator>

namespace skarvelons::client::menus::settings_screen {

void extend_open_flags(std::vector<bool>& open, std::size_t points) {
    if (open.size() < points) open.resize(points, false);
}

bool apply_point_request(settings::sky::Bezier& curve, std::vector<bool>& open, PointRequest request) {
    std::vector<settings::sky::Vec3> points = curve.points.to_vector();
    const std::size_t i = request.index;
    if (i >= points.size()) return false;
    // The flags were extended to the points before the rows were drawn.
    extend_open_flags(open, points.size());
    if (request.kind == PointRequest::Kind::Insert) {
        // The copy lands right after its source, with a closed window.
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(i) + 1, points[i]);
        open.insert(open.begin() + static_cast<std::ptrdiff_t>(i) + 1, false);
    } else {
        // The last remaining point is never removed.
        if (points.size() < 2) return false;
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Both branches leave at least one point, so the non-empty rebuild has a value to take.
    curve.points = *utils::NonEmpty<settings::sky::Vec3>::from_vector(std::move(points));
    return true;
}

}  // namespace skarvelons::client::menus::settings_screen
