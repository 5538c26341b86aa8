#pragma once
// The match's sound effects: 18 short sounds played as one-shot positional
// sounds with a Doppler shift of our own, on the origin track (heard the
// same wherever the camera is), and as the two looping sounds every ship
// carries (thrust and scraping along a block). The listener rides above the
// camera's centre. Nothing here reports an error to the player: a sound the
// engine refuses is simply not heard.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/match/view/camera.hpp"
#include "client/platform/audio/engine.hpp"
#include "client/settings/config.hpp"
#include "world/smooth/sounds.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::sounds {

using world::Vec2;

// The sounds by index: data/sounds/<name>.wav.
inline constexpr std::array<std::string_view, 18> SOUND_NAMES = {
    "shot",   "hit",        "kill",          "block_bullet", "ammo_crate", "speed",    "reload",
    "regen",  "damage",     "forcefield",    "teleportation", "thrust",    "block_player", "game_start",
    "game_end", "game_win", "flag_capture",  "flag_drop",
};
inline constexpr std::size_t THRUST = 11;
inline constexpr std::size_t BLOCK_PLAYER = 12;

// World units per second.
inline constexpr float SPEED_OF_SOUND = 500.0f;
// Playback rates stay within [1/32, 32]: a rate of 0 would keep a one-shot
// sound alive (and its voice taken) for ever.
inline constexpr float MAX_RATE = 32.0f;
inline constexpr float MIN_RATE = 1.0f / 32.0f;

// Every spatial track: full volume at the listener, silent from 500 units,
// the level easing in by the square of the nearness, stereo strength 0.75.
inline constexpr platform::audio::SpatialSettings SPATIAL{0.0f, 500.0f, 2.0f, 0.75f};

// A rate brought into [MIN_RATE, MAX_RATE]; a negative or undefined rate
// counts as +inf (so MAX_RATE).
float clamp_rate(float rate);

// The Doppler factor for a source at `source` moving with `source_vel`, heard
// from a listener at `listener` moving with `listener_vel`; clamped.
float doppler_rate(Vec2 source, Vec2 source_vel, Vec2 listener, Vec2 listener_vel);

// Main level in decibels of the sound settings: silence when muted, else
// 20 log10(amplitude), clamped to -60..0.
float main_volume_db(const settings::Sound& sound);

// A tween of `seconds`; a negative or undefined duration is an internal error
// that ends the client.
platform::audio::Tween new_tween(float seconds);

enum class LoopingSfx : std::uint8_t { Thrust = 0, BlockContact = 1 };

struct LoopingTrackSound {
    std::optional<platform::audio::SoundHandle> handle;  // none until the sounds start it
    bool active = false;        // should be heard now
    bool needs_volume = true;   // still at its silent start volume
};

// A ship's looping sounds. Its ship holds the only strong reference; the
// sounds keep a weak one, and the ship's track with its sounds ends with it.
class LoopingTrackInner final : public world::smooth::ShipTrack {
public:
    explicit LoopingTrackInner(platform::audio::TrackHandle track, Vec2 pos, Vec2 vel)
        : track_(std::move(track)), pos_(pos), vel_(vel) {}

    // The per-frame control while the ship is drawn.
    void update_looping(Vec2 pos, Vec2 vel, bool thrusting, bool touching) override;

    // Exclusive use; a second use while one is open is an internal error.
    class Borrow {
    public:
        explicit Borrow(LoopingTrackInner& t);
        ~Borrow() { t_.borrowed_ = false; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        LoopingTrackInner* operator->() const { return &t_; }

    private:
        LoopingTrackInner& t_;
    };

    platform::audio::TrackHandle& track() { return track_; }
    std::map<LoopingSfx, LoopingTrackSound>& sfx() { return sfx_; }
    Vec2 pos() const { return pos_; }
    Vec2 vel() const { return vel_; }

private:
    platform::audio::TrackHandle track_;
    std::map<LoopingSfx, LoopingTrackSound> sfx_;
    Vec2 pos_;
    Vec2 vel_;
    bool borrowed_ = false;
};

class Sounds final : public world::smooth::Sounds {
public:
    // Reads the 18 sounds below `data_root`/data and starts the engine (silent
    // without an audio device) at the main level of `settings`. Error: a
    // missing or undecodable sound, or listeners and origin track refused.
    static std::expected<std::unique_ptr<Sounds>, std::string> load(
        const std::filesystem::path& data_root, const settings::Sound& settings,
        platform::audio::Engine::Options options = {});
    // The same from sounds already decoded (by index).
    static std::expected<std::unique_ptr<Sounds>, std::string> make(
        std::vector<platform::audio::Sound> sounds, const settings::Sound& settings,
        platform::audio::Engine::Options options = {});

    void play_spatial(const world::smooth::SoundEvent& event, Vec2 pos, Vec2 vel) override;
    void play_origin(std::size_t sound_index, float rate) override;
    std::shared_ptr<world::smooth::ShipTrack> ship_track(Vec2 pos, Vec2 vel) override;

    // Once per frame, at its end: the listener follows the camera (clearing
    // its `jumped` flag), finished one-shots are dropped, and the ships'
    // looping sounds are started, moved and re-pitched.
    void update(Camera& camera, float dt);

    // The main level from the settings, over `seconds` (the match fading in).
    void set_main_volume(const settings::Sound& settings, float seconds);
    // The main level to `db` decibels (clamped to -60..0) over `seconds`.
    void fade_main_volume(float db, float seconds);

    bool silent() const { return engine_->silent(); }
    Vec2 listener_pos() const { return listener_pos_; }
    Vec2 listener_vel() const { return listener_vel_; }
    std::size_t one_shots() const { return one_shots_.size(); }
    std::size_t looping_tracks() const { return looping_.size(); }

private:
    Sounds(std::unique_ptr<platform::audio::Engine> engine, std::vector<platform::audio::Sound> sounds,
           platform::audio::ListenerHandle camera_listener, platform::audio::ListenerHandle origin_listener,
           platform::audio::TrackHandle origin_track);

    std::unique_ptr<platform::audio::Engine> engine_;
    std::vector<platform::audio::Sound> sounds_;
    std::vector<std::pair<platform::audio::TrackHandle, platform::audio::SoundHandle>> one_shots_;
    std::vector<std::weak_ptr<LoopingTrackInner>> looping_;
    platform::audio::ListenerHandle camera_listener_;
    platform::audio::ListenerHandle origin_listener_;
    platform::audio::TrackHandle origin_track_;
    Vec2 listener_pos_;
    Vec2 listener_vel_;
};

}  // namespace skarvelons::client::match::view::sounds
