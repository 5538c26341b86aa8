#pragma once
// The forcefield lightning figure: a closed chain of 19 bolts between anchors
// that wobble just inside the unit circle, visited as a 19-point star. Each
// bolt is a midpoint-displacement polyline whose midpoints drift smoothly
// between random targets. One figure per frame serves every forcefield; the
// shader places, turns, scales and fades it per instance.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/rng.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::render::forcefield::lightning {

using Rng = utils::rng::Xoshiro128StarStar;

inline constexpr std::uint32_t BOLTS = 19;
inline constexpr std::uint8_t DEPTH = 6;
inline constexpr std::uint32_t MIDPOINTS_PER_BOLT = (1u << DEPTH) - 1;  // 63
inline constexpr std::uint32_t MIDPOINTS = BOLTS * MIDPOINTS_PER_BOLT;   // 1197
inline constexpr std::uint32_t POINTS = BOLTS << DEPTH;                  // 1216
inline constexpr std::uint32_t RIBBON_VERTICES = (POINTS + 1) * 2;       // 2434
// Half the ribbon's width, in the figure's unit space.
inline constexpr float RIBBON_HALF_WIDTH = 0.0075f;
// 12 pi / 1216: the brightness pulse advances this much per polyline point.
inline constexpr float PULSE_PER_VERTEX = 0.031002559f;

// A uniform float in [0, 1) from the generator, as the thread generator
// gives them: the top 24 bits of one output.
float uniform(Rng& rng);

struct AnimatedMidpoint {
    world::Vec2 offset_a;  // relative to the split segment's length
    float weight_a = 0;
    world::Vec2 offset_b;
    float weight_b = 0;
    float phase = 0;  // 0 at the A values, 1 at the B values
    float speed = 0;  // phase per second
    float scale = 0;  // bound of the offsets

    // Appends the 2^depth - 1 midpoints of a split tree in pre-order (the
    // whole segment's first, then its halves' trees). depth >= 1.
    static void generate(std::uint8_t depth, std::vector<AnimatedMidpoint>& out, Rng& rng);
    void animate(float dt, Rng& rng);
};

struct AnimatedBolt {
    world::Vec2 end;  // the anchor computed in the last animation step
    float angle_a = 0, radius_a = 0, angle_b = 0, radius_b = 0;
    float base_angle = 0;
    float phase = 0;  // keyframe time, one per second

    void animate(float dt, Rng& rng);
};

class AnimatedLightning {
public:
    // 19 bolts of 63 midpoints each, anchors spread 5/19 of a turn apart.
    static AnimatedLightning create(Rng& rng);

    // Advances every midpoint and anchor by dt seconds.
    void animate(float dt, Rng& rng);
    // Appends 2^depth points from p0 towards p1 (p1 itself is not appended),
    // consuming 2^depth - 1 midpoints from `index` on. Running past the
    // midpoints is fatal.
    void lightning(std::uint8_t depth, std::size_t& index, std::vector<world::Vec2>& points, world::Vec2 p0, world::Vec2 p1) const;
    // The closed polyline of the whole figure: POINTS points.
    void polyline(std::vector<world::Vec2>& points) const;

    std::vector<AnimatedMidpoint> midpoints;
    std::vector<AnimatedBolt> bolts;
};

// The polyline as a closed triangle-strip ribbon: two vertices per point,
// taken in the order 1, 2, ..., N - 1, 0, 1. Fewer than 3 points is fatal.
void ribbon(std::span<const world::Vec2> points, std::vector<world::Vec2>& out);

}  // namespace skarvelons::client::render::forcefield::lightning
