/*
 * Plays the match's sound effects through the audio engine. `load` reads the sounds in SOUND_NAMES
 * order, and `make` builds the engine with a camera listener, an origin listener and one spatial
 * track at the origin. Each one-shot gets its own track on the camera listener and is kept until
 * it stops playing. A ship's looping sounds live in a LoopingTrackInner that the ship steers;
 * `update` reaches it through a weak reference and starts, moves and re-pitches those sounds.
 * `update` also moves both listeners and sets the listener velocity that Doppler rates use, so
 * sounds played before it use the previous values.
 */
#include "client/match/view/sounds/sounds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace skarvelons::client::match::view::sounds {

namespace audio = platform::audio;

namespace {

[[noreturn]] void internal_error(const char* what) {
    std::fprintf(stderr, "internal error in the match sounds: %s\n", what);
    std::abort();
}

audio::Vec3 at(Vec2 p, float z = 0.0f) { return {p.x, p.y, z}; }

// Looping sounds fade in quickly and out slowly; how slowly depends on the sound.
constexpr float RESUME_FADE = 1.0f / 32.0f;
// Thrust fades out over 0.375 s and block contact over 0.5 s; both fade back in over 1/32 s.
float pause_fade(LoopingSfx key) { return key == LoopingSfx::Thrust ? 0.375f : 0.5f; }

}  // namespace

float clamp_rate(float rate) {
    // NaN is tested first because std::clamp would pass it through; -2 or NaN gives 32, and 0
    // gives 1/32.
    if (std::isnan(rate) || rate < 0.0f) return MAX_RATE;
    return std::clamp(rate, MIN_RATE, MAX_RATE);
}

float doppler_rate(Vec2 source, Vec2 source_vel, Vec2 listener, Vec2 listener_vel) {
    Vec2 d = listener - source;
    Vec2 n = d / d.length();
    // A source at the listener divides 0 by 0; the NaN fails this unit-length test, and the zero
    // direction then makes the rate 1.
    if (!(std::abs(n.dot(n) - 1.0f) < 1e-6f)) n = Vec2{};
    // E.g. a source closing on a still listener at 100 units/s gives 500 / (500 − 100) = 1.25.
    return clamp_rate((SPEED_OF_SOUND - listener_vel.dot(n)) / (SPEED_OF_SOUND - source_vel.dot(n)));
}

float main_volume_db(const settings::Sound& sound) {
    return audio::amplitude_to_db(sound.mute ? 0.0f : sound.amplitude);
}

audio::Tween new_tween(float seconds) {
    auto t = audio::Tween::of(seconds);
    // `update` passes the frame's dt here, so a negative dt ends the client.
    if (!t) internal_error("a tween of a negative or undefined duration");
    return *t;
}

// --- looping tracks ---

LoopingTrackInner::Borrow::Borrow(LoopingTrackInner& t) : t_(t) {
    // E.g. `update_looping` called on a track while `update` has it borrowed.
    if (t_.borrowed_) internal_error("a ship's looping track taken twice");
    t_.borrowed_ = true;
}

void LoopingTrackInner::update_looping(Vec2 pos, Vec2 vel, bool thrusting, bool touching) {
    Borrow self(*this);
    pos_ = pos;
    vel_ = vel;
    for (auto [key, wanted] : {std::pair{LoopingSfx::Thrust, thrusting}, std::pair{LoopingSfx::BlockContact, touching}}) {
        auto it = sfx_.find(key);
        if (it == sfx_.end()) {
            // Only the wish is recorded here; `update` starts the sound the next time it runs.
            sfx_.emplace(key, LoopingTrackSound{std::nullopt, wanted, true});
            continue;
        }
        LoopingTrackSound& s = it->second;
        if (s.handle) {
            if (wanted) {
                // Lifted once from the silent start level to 0 dB before the first fade-in.
                if (s.needs_volume) {
                    s.handle->set_volume(0.0f, audio::Tween::immediate());
                    s.needs_volume = false;
                }
                s.handle->resume(new_tween(RESUME_FADE));
            } else {
                s.handle->pause(new_tween(pause_fade(key)));
            }
        }
        s.active = wanted;
    }
}

// --- sounds ---

Sounds::Sounds(std::unique_ptr<audio::Engine> engine, std::vector<audio::Sound> sounds,
               audio::ListenerHandle camera_listener, audio::ListenerHandle origin_listener,
               audio::TrackHandle origin_track)
    : engine_(std::move(engine)),
      sounds_(std::move(sounds)),
      camera_listener_(std::move(camera_listener)),
      origin_listener_(std::move(origin_listener)),
      origin_track_(std::move(origin_track)) {}

std::expected<std::unique_ptr<Sounds>, std::string> Sounds::load(const std::filesystem::path& data_root,
                                                                 const settings::Sound& settings,
                                                                 audio::Engine::Options options) {
    std::vector<audio::Sound> sounds;
    sounds.reserve(SOUND_NAMES.size());
    for (std::string_view name : SOUND_NAMES) {
        auto sound = audio::Sound::load(data_root / "data" / "sounds" / fmt::format("{}.wav", name));
        // The first sound that fails ends the load with its error, and later sounds are not read.
        if (!sound) return std::unexpected(std::move(sound.error()));
        sounds.push_back(std::move(*sound));
    }
    return make(std::move(sounds), settings, options);
}

std::expected<std::unique_ptr<Sounds>, std::string> Sounds::make(std::vector<audio::Sound> sounds,
                                                                 const settings::Sound& settings,
                                                                 audio::Engine::Options options) {
    // Sounds are used by index (THRUST, BLOCK_PLAYER, event indices), so the count must match
    // exactly.
    if (sounds.size() != SOUND_NAMES.size())
        return std::unexpected(fmt::format("{} sounds given, {} needed", sounds.size(), SOUND_NAMES.size()));
    auto engine = std::make_unique<audio::Engine>(options);
    engine->set_main_volume(main_volume_db(settings), audio::Tween::immediate());
    auto camera = engine->add_listener({});
    auto origin = engine->add_listener({});
    if (!camera || !origin) return std::unexpected(std::string("the audio engine refused a listener"));
    // Heard through the origin listener, which `update` keeps above the origin, so these sounds do
    // not depend on where the camera is.
    auto track = engine->add_spatial_track(*origin, {}, SPATIAL);
    if (!track) return std::unexpected(std::string("the audio engine refused the origin track"));
    return std::unique_ptr<Sounds>(
        new Sounds(std::move(engine), std::move(sounds), std::move(*camera), std::move(*origin), std::move(*track)));
}

void Sounds::play_spatial(const world::smooth::SoundEvent& event, Vec2 pos, Vec2 vel) {
    std::size_t index = event.sound_index();
    if (index >= sounds_.size()) return;
    // The event's rate is applied on top of Doppler and clamped again, e.g. 1.25 × 32 = 40 becomes
    // 32.
    float rate = clamp_rate(doppler_rate(pos, vel, listener_pos_, listener_vel_) * event.rate());
    auto track = engine_->add_spatial_track(camera_listener_, at(pos), SPATIAL);
    if (!track) return;
    auto sound = track->play(sounds_[index].with_rate(rate));
    if (!sound) return;
    one_shots_.emplace_back(std::move(*track), std::move(*sound));
}

void Sounds::play_origin(std::size_t sound_index, float rate) {
    if (sound_index >= sounds_.size()) return;
    // The handle goes at once; the sound plays to its end.
    (void)origin_track_.play(sounds_[sound_index].with_rate(clamp_rate(rate)));
}

std::shared_ptr<world::smooth::ShipTrack> Sounds::ship_track(Vec2 pos, Vec2 vel) {
    auto track = engine_->add_spatial_track(camera_listener_, at(pos), SPATIAL);
    if (!track) return nullptr;
    auto inner = std::make_shared<LoopingTrackInner>(std::move(*track), pos, vel);
    // Only a weak reference is kept; once the ship drops its pointer, the next `update` removes
    // the entry.
    looping_.push_back(inner);
    return inner;
}

void Sounds::update(Camera& camera, float dt) {
    audio::Tween tween = new_tween(dt);

    Vec2 c = camera.centre;
    // A jump is not movement, so the listener counts as still for this frame.
    if (camera.jumped) {
        camera.jumped = false;
        listener_vel_ = Vec2{};
    } else {
        // dt is held to at least 2 ms, so a 1-unit move at dt = 0 gives 500 units/s, not infinity.
        listener_vel_ = (c - listener_pos_) / std::max(dt, 0.002f);
    }
    listener_pos_ = c;

    // Height above the camera is half the shorter side of the view, e.g. 450 for a 1600 × 900
    // view.
    float z = 0.5f * std::min(camera.view_size.x, camera.view_size.y);
    camera_listener_.set_position(at(c, z), tween);
    origin_listener_.set_position(at(Vec2{}, z), tween);

    std::erase_if(one_shots_, [](const auto& e) { return e.second.state() != audio::SoundState::Playing; });

    std::erase_if(looping_, [&](const std::weak_ptr<LoopingTrackInner>& weak) {
        auto inner = weak.lock();
        if (!inner) return true;
        // Held for the rest of this entry, so an `update_looping` on the same track from here
        // would abort.
        LoopingTrackInner::Borrow t(*inner);
        t->track().set_position(at(t->pos()), tween);
        float rate = doppler_rate(t->pos(), t->vel(), listener_pos_, listener_vel_);
        for (auto& [key, s] : t->sfx()) {
            if (!s.handle) {
                std::size_t index = key == LoopingSfx::Thrust ? THRUST : BLOCK_PLAYER;
                // Started at SILENT_DB and paused at once, then resumed only if wanted; a refused
                // sound leaves the handle empty and is tried again next update.
                auto sound = t->track().play(
                    sounds_[index].with_volume(audio::SILENT_DB).looping().with_rate(rate));
                if (sound) {
                    sound->pause(audio::Tween::immediate());
                    if (s.active) {
                        sound->set_volume(0.0f, audio::Tween::immediate());
                        s.needs_volume = false;
                        sound->resume(new_tween(RESUME_FADE));
                    }
                    s.handle = std::move(sound);
                }
            }
            // Both sounds follow this frame's Doppler rate, tweened over dt.
            if (s.handle) s.handle->set_rate(rate, tween);
        }
        return false;
    });
}

void Sounds::set_main_volume(const settings::Sound& settings, float seconds) {
    engine_->set_main_volume(main_volume_db(settings), new_tween(seconds));
}

void Sounds::fade_main_volume(float db, float seconds) { engine_->set_main_volume(db, new_tween(seconds)); }

}  // namespace skarvelons::client::match::view::sounds
