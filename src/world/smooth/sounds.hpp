#pragma once
// What the smoothed world and the client model ask of the match sounds. The
// match view implements it over its audio engine; tests and benchmarks use
// their own. Nothing here reports an error: a sound that cannot start is
// simply not heard.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "world/vec2.hpp"

namespace skarvelons::world::smooth {

// A sound request: a kind and its detail (power-up kind for Powerup, game
// phase for GamePhase) and, for a shot, the shooter's reload power.
struct SoundEvent {
    enum class Kind : std::uint8_t {
        Shot = 0,
        Hit = 1,
        Kill = 2,
        BulletHitsBlock = 3,
        AmmoCrate = 4,
        Powerup = 5,
        GamePhase = 6,
        FlagCapture = 7,
        FlagDrop = 8,
    };
    Kind kind = Kind::Shot;
    std::uint8_t detail = 0;
    float power = 1.0f;

    // Index of the sound among the match's 18.
    std::size_t sound_index() const {
        switch (kind) {
            case Kind::Powerup: return 5 + detail;
            case Kind::GamePhase: return 13 + detail;
            case Kind::FlagCapture: return 16;
            case Kind::FlagDrop: return 17;
            default: return static_cast<std::size_t>(kind);
        }
    }
    // Playback rate: a shot under a stronger reload effect sounds higher.
    float rate() const {
        if (kind == Kind::Shot && power > 1.0f) return 3.0f - 4.0f / (power + 1.0f);
        return 1.0f;
    }

    friend bool operator==(const SoundEvent&, const SoundEvent&) = default;
};

// A ship's looping-sound track. Its LocalPlayer holds the only strong
// reference; the sounds keep a weak one, so the track ends with the ship.
class ShipTrack {
public:
    virtual ~ShipTrack() = default;
    // The looping control, run each frame while the ship is drawn: its
    // displayed position and velocity, whether it holds a movement key and
    // whether it touched a block within the last 0.125 s.
    virtual void update_looping(Vec2 /*pos*/, Vec2 /*vel*/, bool /*thrusting*/, bool /*touching*/) {}
};

class Sounds {
public:
    virtual ~Sounds() = default;
    // A one-shot sound at a world point moving with `vel`.
    virtual void play_spatial(const SoundEvent& event, Vec2 pos, Vec2 vel) = 0;
    // A sound heard wherever the camera is.
    virtual void play_origin(std::size_t sound_index, float rate) = 0;
    // A new track for a ship at `pos`; null when the audio engine refuses.
    virtual std::shared_ptr<ShipTrack> ship_track(Vec2 pos, Vec2 vel) = 0;
};

// Hears nothing and gives every ship a track.
class SilentSounds final : public Sounds {
public:
    void play_spatial(const SoundEvent&, Vec2, Vec2) override {}
    void play_origin(std::size_t, float) override {}
    std::shared_ptr<ShipTrack> ship_track(Vec2, Vec2) override { return std::make_shared<ShipTrack>(); }
};

}  // namespace skarvelons::world::smooth
