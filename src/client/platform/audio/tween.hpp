#pragma once
// The engine's changes over time and its level arithmetic. Every change of a
// volume, rate, fade or position is a linear tween that starts when the
// mixing thread applies it; these are computed by us, not by the output
// library, so the same numbers hold with or without an audio device.

#include <algorithm>
#include <cmath>
#include <optional>

namespace skarvelons::client::platform::audio {

// Decibels at and below which a level is silence.
inline constexpr float SILENT_DB = -60.0f;

// Amplitude factor of a level in decibels: 0 at or below SILENT_DB (and for
// NaN), 10^(db/20) above it.
inline float db_to_amplitude(float db) {
    if (!(db > SILENT_DB)) return 0.0f;
    return std::pow(10.0f, db / 20.0f);
}

// Level in decibels of an amplitude factor, clamped to [SILENT_DB, 0]; a
// result that is not a number (a negative or NaN amplitude) counts as -inf.
inline float amplitude_to_db(float amplitude) {
    float db = 20.0f * std::log10(amplitude);
    if (std::isnan(db)) db = -INFINITY;
    return std::clamp(db, SILENT_DB, 0.0f);
}

// A linear change over `duration` seconds, starting at once.
struct Tween {
    float duration = 0.0f;

    // None for a negative, infinite or NaN duration.
    static std::optional<Tween> of(float seconds) {
        if (!(seconds >= 0.0f) || !std::isfinite(seconds)) return std::nullopt;
        return Tween{seconds};
    }
    static constexpr Tween immediate() { return Tween{0.0f}; }
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

inline float lerp_value(float a, float b, float t) { return a + (b - a) * t; }
inline Vec3 lerp_value(Vec3 a, Vec3 b, float t) {
    return {lerp_value(a.x, b.x, t), lerp_value(a.y, b.y, t), lerp_value(a.z, b.z, t)};
}

// A value that moves linearly to its latest target. A new target starts
// from wherever the value stands at that moment.
template <class V>
class Tweened {
public:
    explicit Tweened(V value = V{}) : from_(value), to_(value) {}

    void set(V target, Tween tween) {
        from_ = value();
        to_ = target;
        elapsed_ = 0.0f;
        duration_ = tween.duration;
    }
    void advance(float dt) {
        if (dt > 0.0f) elapsed_ = std::min(elapsed_ + dt, duration_);
    }
    V value() const {
        if (elapsed_ >= duration_) return to_;
        return lerp_value(from_, to_, elapsed_ / duration_);
    }
    V target() const { return to_; }
    bool done() const { return elapsed_ >= duration_; }

private:
    V from_;
    V to_;
    float elapsed_ = 0.0f;
    float duration_ = 0.0f;
};

// How a spatial track is heard from its listener.
struct SpatialSettings {
    float min_distance = 0.0f;    // full volume up to here
    float max_distance = 500.0f;  // silent from here on
    float ease_power = 2.0f;      // level = SILENT_DB * (1 - (1 - r)^ease_power)
    float spatialization = 0.75f; // 0 = centred, 1 = fully to one side when beside
};

// Level in decibels of a track `distance` away: r is the place of the
// distance within [min, max], and the level eases in from silence at max.
inline float spatial_level_db(const SpatialSettings& s, float distance) {
    float span = s.max_distance - s.min_distance;
    float r = span > 0.0f ? (distance - s.min_distance) / span : (distance <= s.min_distance ? 0.0f : 1.0f);
    if (std::isnan(r)) r = 1.0f;
    r = std::clamp(r, 0.0f, 1.0f);
    return SILENT_DB + -SILENT_DB * std::pow(1.0f - r, s.ease_power);
}

// Stereo placement in [-1, 1] (left to right) of a track at `offset` from
// its listener (listeners never rotate: x is to the right).
inline float spatial_pan(const SpatialSettings& s, Vec3 offset) {
    float d = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    if (!(d > 0.0f) || !std::isfinite(d)) return 0.0f;
    return std::clamp(s.spatialization * offset.x / d, -1.0f, 1.0f);
}

}  // namespace skarvelons::client::platform::audio
