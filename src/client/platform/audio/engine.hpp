#pragma once
// Our audio engine: sounds decoded into memory, a main track with its volume
// in decibels, listeners, spatial tracks heard from a listener, and per-sound
// volume, rate, loop region, pause and resume with fades. Handles only queue
// commands (never blocking); a mixing thread of the engine applies them and
// drives the output (OpenAL Soft on the default device). Without an output
// device the engine logs a warning and runs silent: it still keeps time, so
// sounds end when they would have.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "client/platform/audio/mixer.hpp"
#include "client/platform/audio/tween.hpp"
#include "client/platform/audio/wav.hpp"

namespace skarvelons::client::platform::audio {

namespace detail {
struct Shared;
}

// A decoded sound with the settings it starts with. Copies share the
// samples, so a copy per play is cheap.
class Sound {
public:
    explicit Sound(Samples samples);
    // Reads and decodes a WAV file.
    static std::expected<Sound, std::string> load(const std::filesystem::path& path);

    Sound with_volume(float db) const;
    Sound with_rate(float rate) const;
    // Repeats `region` (the whole sound by default) until stopped.
    Sound looping(LoopRegion region = {}) const;

    double seconds() const { return samples_->seconds(); }
    const std::shared_ptr<const Samples>& samples() const { return samples_; }
    float volume_db() const { return volume_db_; }
    float rate() const { return rate_; }
    const std::optional<LoopRegion>& loop() const { return loop_; }

private:
    std::shared_ptr<const Samples> samples_;
    float volume_db_ = 0.0f;
    float rate_ = 1.0f;
    std::optional<LoopRegion> loop_;
};

// A started sound. Dropping the handle leaves the sound playing.
class SoundHandle {
public:
    // Playing until the mixing thread has applied a pause or stop, and
    // Stopped once the sound has ended.
    SoundState state() const { return status_->state.load(std::memory_order_acquire); }
    void set_volume(float db, Tween tween);
    void set_rate(float rate, Tween tween);
    void pause(Tween fade);
    void resume(Tween fade);
    void stop(Tween fade);

private:
    friend struct detail::Shared;
    SoundHandle(std::shared_ptr<detail::Shared> shared, Id id, std::shared_ptr<SoundStatus> status)
        : shared_(std::move(shared)), id_(id), status_(std::move(status)) {}
    std::shared_ptr<detail::Shared> shared_;
    Id id_;
    std::shared_ptr<SoundStatus> status_;
};

// A point from which spatial tracks are heard. Dropping it removes it.
class ListenerHandle {
public:
    ListenerHandle(ListenerHandle&&) noexcept;
    ListenerHandle& operator=(ListenerHandle&&) noexcept;
    ~ListenerHandle();
    void set_position(Vec3 pos, Tween tween);
    Id id() const { return id_; }

private:
    friend class Engine;
    ListenerHandle(std::shared_ptr<detail::Shared> shared, Id id) : shared_(std::move(shared)), id_(id) {}
    void release();
    std::shared_ptr<detail::Shared> shared_;
    Id id_ = 0;
};

// A positioned source heard from one listener. Dropping it stops its sounds.
class TrackHandle {
public:
    TrackHandle(TrackHandle&&) noexcept;
    TrackHandle& operator=(TrackHandle&&) noexcept;
    ~TrackHandle();
    void set_position(Vec3 pos, Tween tween);
    // None when the engine has no room for another sound.
    std::optional<SoundHandle> play(const Sound& sound);

private:
    friend class Engine;
    TrackHandle(std::shared_ptr<detail::Shared> shared, Id id) : shared_(std::move(shared)), id_(id) {}
    void release();
    std::shared_ptr<detail::Shared> shared_;
    Id id_ = 0;
};

class Engine {
public:
    struct Options {
        // Look for an output device at all (tests of the silent engine say no).
        bool use_device = true;
        // An output device by name; the system's default when none.
        std::optional<std::string> device;
        std::size_t max_sounds = 128;
        std::size_t max_tracks = 256;
        std::size_t max_listeners = 8;
        // How often the mixing thread applies commands and moves tweens on.
        std::chrono::microseconds step = std::chrono::milliseconds(5);
    };

    Engine();
    explicit Engine(Options options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // True when no output device could be opened.
    bool silent() const { return silent_; }
    // The main track's level (clamped to -60..0 dB; -60 dB is silence).
    void set_main_volume(float db, Tween tween);
    std::optional<ListenerHandle> add_listener(Vec3 pos);
    std::optional<TrackHandle> add_spatial_track(const ListenerHandle& listener, Vec3 pos,
                                                 const SpatialSettings& settings);
    // Plays on the main track, unplaced; none when there is no room.
    std::optional<SoundHandle> play(const Sound& sound);

private:
    void run(std::stop_token stop);

    std::shared_ptr<detail::Shared> shared_;
    std::unique_ptr<Backend> backend_;
    bool silent_ = false;
    std::chrono::microseconds step_;
    std::jthread thread_;
};

}  // namespace skarvelons::client::platform::audio
