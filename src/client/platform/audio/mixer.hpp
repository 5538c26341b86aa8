#pragma once
// The engine's state as its mixing thread keeps it: main volume, listeners,
// spatial tracks and the sounds playing, changed by commands and advanced
// in time. Each step hands every voice's gain, rate and stereo placement to
// an output backend (OpenAL, or a silent one that only keeps time), so the
// engine behaves the same with or without an audio device.

#include <atomic>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "client/platform/audio/tween.hpp"
#include "client/platform/audio/wav.hpp"

namespace skarvelons::client::platform::audio {

using Id = std::uint32_t;
// The main track: sounds on it are heard at their own volume, unplaced.
inline constexpr Id MAIN_TRACK = 0;

// Part of a sound that repeats; `end` beyond the sound means its end.
struct LoopRegion {
    double start = 0.0;  // seconds
    double end = INFINITY;
    friend bool operator==(const LoopRegion&, const LoopRegion&) = default;
};

enum class SoundState : std::uint8_t { Playing, Pausing, Paused, Stopping, Stopped };

// What the main thread sees of a sound: written by the mixing thread only.
struct SoundStatus {
    std::atomic<SoundState> state{SoundState::Playing};
};

// A voice's output for one step.
struct VoiceOutput {
    float gain = 1.0f;   // amplitude factor, 0..1
    float rate = 1.0f;   // playback rate
    float pan = 0.0f;    // -1 left .. 1 right
};

class Backend {
public:
    virtual ~Backend() = default;
    // Starts a voice; false when the output has no voice left for it.
    virtual bool start(Id id, const std::shared_ptr<const Samples>& samples, const std::optional<LoopRegion>& loop,
                       const VoiceOutput& out) = 0;
    virtual void set(Id id, const VoiceOutput& out) = 0;
    // Pausing keeps the play position; resuming continues from it.
    virtual void pause(Id id) = 0;
    virtual void resume(Id id) = 0;
    virtual void stop(Id id) = 0;
    // Whether a voice that was never paused or stopped has played to its end.
    virtual bool finished(Id id) = 0;
    // Time passes for the output (the silent backend keeps its play positions).
    virtual void advance(float /*dt*/) {}
    // How many voices can play at once.
    virtual std::size_t max_voices() const { return SIZE_MAX; }
};

// Keeps the play position of every voice and nothing else: the engine
// without an audio device, and the tests' clock.
class SilentBackend final : public Backend {
public:
    bool start(Id id, const std::shared_ptr<const Samples>& samples, const std::optional<LoopRegion>& loop,
               const VoiceOutput& out) override;
    void set(Id id, const VoiceOutput& out) override;
    void pause(Id id) override;
    void resume(Id id) override;
    void stop(Id id) override;
    bool finished(Id id) override;
    void advance(float dt) override;

    // Seconds into its sound, and whether it is paused; none for an unknown id.
    std::optional<double> position(Id id) const;
    std::optional<bool> paused(Id id) const;
    std::optional<VoiceOutput> output(Id id) const;

private:
    struct Voice {
        std::shared_ptr<const Samples> samples;
        std::optional<LoopRegion> loop;
        VoiceOutput out;
        double frame = 0.0;
        bool paused = false;
    };
    std::map<Id, Voice> voices_;
};

namespace command {
struct MainVolume { float db; Tween tween; };
struct AddListener { Id id; Vec3 pos; };
struct MoveListener { Id id; Vec3 pos; Tween tween; };
struct RemoveListener { Id id; };
struct AddTrack { Id id; Id listener; Vec3 pos; SpatialSettings settings; };
struct MoveTrack { Id id; Vec3 pos; Tween tween; };
struct RemoveTrack { Id id; };
struct Play {
    Id id;
    Id track;
    std::shared_ptr<const Samples> samples;
    float volume_db;
    float rate;
    std::optional<LoopRegion> loop;
    std::shared_ptr<SoundStatus> status;
};
struct Volume { Id id; float db; Tween tween; };
struct Rate { Id id; float rate; Tween tween; };
struct Pause { Id id; Tween fade; };
struct Resume { Id id; Tween fade; };
struct Stop { Id id; Tween fade; };
}  // namespace command

using Command = std::variant<command::MainVolume, command::AddListener, command::MoveListener,
                             command::RemoveListener, command::AddTrack, command::MoveTrack, command::RemoveTrack,
                             command::Play, command::Volume, command::Rate, command::Pause, command::Resume,
                             command::Stop>;

class Mixer {
public:
    // `on_voice_end` runs once for each voice that ended (played out,
    // stopped, refused by the backend, or gone with its track).
    Mixer(Backend& backend, std::function<void()> on_voice_end = {});
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    void apply(Command c);
    // Moves every tween on by `dt` seconds and updates the output.
    void advance(float dt);

    float main_volume_db() const { return main_db_.value(); }
    std::size_t voice_count() const { return voices_.size(); }
    std::size_t track_count() const { return tracks_.size(); }
    // The output that `advance` last gave a voice; none once it ended.
    std::optional<VoiceOutput> output(Id voice) const;

private:
    struct Listener {
        Tweened<Vec3> pos;
    };
    struct Track {
        Id listener;
        Tweened<Vec3> pos;
        SpatialSettings settings;
    };
    struct Voice {
        Id track;
        std::shared_ptr<SoundStatus> status;
        Tweened<float> volume_db;
        Tweened<float> rate;
        Tweened<float> fade;  // amplitude factor of pausing, resuming and stopping
        SoundState state = SoundState::Playing;
        VoiceOutput out;
    };

    VoiceOutput output_of(const Voice& v) const;
    void end(std::map<Id, Voice>::iterator it, bool stop_output);

    Backend& backend_;
    std::function<void()> on_voice_end_;
    Tweened<float> main_db_{0.0f};
    std::map<Id, Listener> listeners_;
    std::map<Id, Track> tracks_;
    std::map<Id, Voice> voices_;
};

}  // namespace skarvelons::client::platform::audio
