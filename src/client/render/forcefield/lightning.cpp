/*
 * Builds and animates the forcefield lightning from a shared generator, whose call order is the
 * figure's sequence of random values. Create lays down all 19 bolts' midpoint trees in pre-order,
 * one bolt after another, then gives each bolt its anchor keyframes. Animate moves every midpoint
 * and anchor, drawing fresh targets whenever a phase passes a whole number. Polyline walks the
 * midpoints with one running index in the same pre-order, splitting each anchor-to-next-anchor
 * segment, so generate and lightning must agree on depth and order. Ribbon widens the closed
 * polyline into a triangle strip, and each overrun is logged and aborts.
 */
#include "client/render/forcefield/lightning.hpp"

#include <cmath>
#include <cstdlib>

#include "log/log.hpp"

namespace skarvelons::client::render::forcefield::lightning {

namespace {

constexpr std::string_view log_target = "skarvelons::world::player::forcefield::renderer::lightning";

// Logs under the figure's target, then aborts.
[[noreturn]] void fatal(std::string_view message) {
    log::error(log_target, "{}", message);
    std::abort();
}

constexpr float TAU = 6.2831855f;
constexpr float TWENTY_FOURTH = 0.041666668f;

// A value in [-1, 1) times 1/24 of a turn keeps the anchor within 15 degrees of its base angle.
float key_angle(Rng& rng) { return (2.0f * uniform(rng) - 1.0f) * TWENTY_FOURTH * TAU; }
// The radius lies in [0.875, 1), just inside the unit circle.
float key_radius(Rng& rng) { return 0.875f + 0.125f * uniform(rng); }
// Smoothstep: 0 at t = 0, 1 at t = 1, with zero slope at both ends. For example, t = 0.25 gives
// 0.15625.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// A new offset (pair, x first) and weight.
void draw_key(Rng& rng, float scale, world::Vec2& offset, float& weight) {
    // x and y are drawn in separate statements so x always takes the earlier generator value,
    // since function arguments have no fixed evaluation order.
    const float x = uniform(rng);
    const float y = uniform(rng);
    offset = world::Vec2{2.0f * x - 1.0f, 2.0f * y - 1.0f} * scale;
    // The weight lies in [0.4, 0.6), so the split point stays near the segment's middle.
    weight = 0.4f + 0.2f * uniform(rng);
}

}  // namespace

// Drops the low 8 bits and multiplies the remaining 24 by 2^-24, so the largest result is (2^24 -
// 1) / 2^24, below 1.
float uniform(Rng& rng) { return static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f; }

// Deeper levels of the tree split longer segments and get smaller relative offsets and slower
// speeds. At depth 6, q = 6^0.4375 ≈ 2.19, giving scale ≈ 0.23 and speed 2.5 per second. At depth
// 1, scale is 0.5 and speed is 15.
void AnimatedMidpoint::generate(std::uint8_t depth, std::vector<AnimatedMidpoint>& out, Rng& rng) {
    const float m = static_cast<float>(depth);
    const float q = std::pow(m, 0.4375f);
    // Each draw sits in its own declaration, so the seven generator values are taken in the fixed
    // order r1 to r7.
    const float r1 = uniform(rng), r2 = uniform(rng);
    const float r3 = uniform(rng);
    const float r4 = uniform(rng), r5 = uniform(rng);
    const float r6 = uniform(rng);
    const float r7 = uniform(rng);
    const float scale = 0.5f / q;
    out.push_back(AnimatedMidpoint{
        .offset_a = world::Vec2{2.0f * r1 - 1.0f, 2.0f * r2 - 1.0f} * scale,
        .weight_a = 0.4f + 0.2f * r3,
        .offset_b = world::Vec2{2.0f * r4 - 1.0f, 2.0f * r5 - 1.0f} * scale,
        .weight_b = 0.4f + 0.2f * r6,
        .phase = r7,
        .speed = 15.0f / m,
        .scale = scale,
    });
    // The node comes before both subtrees, so depth 6 appends 1 + 2 × 31 = 63 midpoints. Depth 1
    // is a leaf.
    if (depth > 1) {
        generate(static_cast<std::uint8_t>(depth - 1), out, rng);
        generate(static_cast<std::uint8_t>(depth - 1), out, rng);
    }
}

// Crossing 1 slides B into A and draws a new B. A step past 2 redraws both and keeps only the
// fraction. For example, phase 0.9 at speed 15 with dt 0.1 reaches 2.4, so both keys are redrawn
// and phase becomes 0.4.
void AnimatedMidpoint::animate(float dt, Rng& rng) {
    phase += speed * dt;
    if (phase >= 2.0f) {
        draw_key(rng, scale, offset_a, weight_a);
        draw_key(rng, scale, offset_b, weight_b);
        phase = phase - std::floor(phase);
    } else if (phase >= 1.0f) {
        offset_a = offset_b;
        weight_a = weight_b;
        draw_key(rng, scale, offset_b, weight_b);
        phase -= 1.0f;
    }
}

// Same keyframe scheme at one key per second. The anchor is then recomputed in polar form from the
// eased angle and radius around base_angle.
void AnimatedBolt::animate(float dt, Rng& rng) {
    phase += dt;
    if (phase >= 2.0f) {
        angle_a = key_angle(rng);
        radius_a = key_radius(rng);
        angle_b = key_angle(rng);
        radius_b = key_radius(rng);
        phase = phase - std::floor(phase);
    } else if (phase >= 1.0f) {
        angle_a = angle_b;
        radius_a = radius_b;
        angle_b = key_angle(rng);
        radius_b = key_radius(rng);
        phase -= 1.0f;
    }
    const float s = smooth(phase);
    const float theta = base_angle + angle_a + (angle_b - angle_a) * s;
    const float rho = radius_a + (radius_b - radius_a) * s;
    end = world::Vec2{std::cos(theta), std::sin(theta)} * rho;
}

// Bolt b's midpoints occupy b*63 to b*63 + 62, the order polyline consumes them in.
AnimatedLightning AnimatedLightning::create(Rng& rng) {
    AnimatedLightning l;
    l.midpoints.reserve(MIDPOINTS);
    for (std::uint32_t b = 0; b < BOLTS; ++b) AnimatedMidpoint::generate(DEPTH, l.midpoints, rng);
    l.bolts.reserve(BOLTS);
    for (std::uint32_t i = 0; i < BOLTS; ++i) {
        AnimatedBolt bolt;
        bolt.angle_a = key_angle(rng);
        bolt.radius_a = key_radius(rng);
        bolt.angle_b = key_angle(rng);
        bolt.radius_b = key_radius(rng);
        // 5i/19 of a turn, evaluated left to right.
        bolt.base_angle = static_cast<float>(i) * 0.25f * 1.0526316f * TAU;
        // Phases i/19 stagger the bolts' key changes across each second.
        bolt.phase = static_cast<float>(i) / static_cast<float>(BOLTS);
        l.bolts.push_back(bolt);
    }
    return l;
}

void AnimatedLightning::animate(float dt, Rng& rng) {
    for (auto& m : midpoints) m.animate(dt, rng);
    for (auto& b : bolts) b.animate(dt, rng);
}

// The midpoint sits at fraction w along the segment, shifted by an offset scaled by the segment
// length. For example, p0 (0,0), p1 (2,0), w 0.5 and o (0, 0.1) give mid (1, 0.2). Depth 0 appends
// only p0, so consecutive segments never repeat a shared point.
void AnimatedLightning::lightning(std::uint8_t depth, std::size_t& index, std::vector<world::Vec2>& points, world::Vec2 p0,
                                  world::Vec2 p1) const {
    if (depth == 0) {
        points.push_back(p0);
        return;
    }
    if (index >= midpoints.size()) fatal("lightning midpoint index past the end");
    const AnimatedMidpoint& m = midpoints[index++];
    const float s = smooth(m.phase);
    const float w = m.weight_a + (m.weight_b - m.weight_a) * s;
    const world::Vec2 o = m.offset_a + (m.offset_b - m.offset_a) * s;
    const float len = (p1 - p0).length();
    const world::Vec2 mid = p0 + (p1 - p0) * w + o * len;
    lightning(static_cast<std::uint8_t>(depth - 1), index, points, p0, mid);
    lightning(static_cast<std::uint8_t>(depth - 1), index, points, mid, p1);
}

// Bolt k's segment ends at bolt k+1's anchor, and the last wraps to bolt 0, closing the loop with
// 19 × 64 = 1216 points.
void AnimatedLightning::polyline(std::vector<world::Vec2>& points) const {
    points.clear();
    std::size_t index = 0;
    for (std::size_t k = 0; k < bolts.size(); ++k)
        lightning(DEPTH, index, points, bolts[k].end, bolts[(k + 1) % bolts.size()].end);
}

// Each point's tangent is the central difference of its two neighbours, and the pair is offset
// along its normal by RIBBON_HALF_WIDTH.
void ribbon(std::span<const world::Vec2> points, std::vector<world::Vec2>& out) {
    const std::size_t n = points.size();
    if (n < 3) fatal("lightning ribbon of fewer than 3 points");
    out.clear();
    auto pair_for = [&](std::size_t j) {
        const world::Vec2 d = points[(j + 1) % n] - points[(j + n - 1) % n];
        world::Vec2 dir = d / d.length();
        // Equal neighbours give a zero-length difference and a NaN direction. The negated
        // comparison also catches NaN and falls back to (1, 0).
        if (!(std::fabs(dir.length_squared() - 1.0f) < 1e-6f)) dir = world::Vec2{1.0f, 0.0f};
        const world::Vec2 o = world::Vec2{dir.y, -dir.x} * RIBBON_HALF_WIDTH;
        out.push_back(points[j] - o);
        out.push_back(points[j] + o);
    };
    for (std::size_t j = 1; j < n; ++j) pair_for(j);
    // Pairs for points 0 and 1 again close the strip: 1216 points give 1217 pairs, or 2434
    // vertices.
    pair_for(0);
    pair_for(1);
}

}  // namespace skarvelons::client::render::forcefield::lightning
