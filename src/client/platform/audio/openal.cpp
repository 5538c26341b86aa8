/*
 * Implements the output backend on OpenAL Soft. open_openal opens the device, makes its context
 * current, turns off OpenAL's distance and Doppler effects, and creates a fixed pool of sources
 * before any voice plays. The backend lends a source from the pool to each voice id on start and
 * takes it back on stop. Sample buffers are made on first use, one per sound and loop region, and
 * kept until the backend is destroyed. The destructor stops and deletes every source before
 * deleting the buffers, then releases the context and the device.
 */
#include "client/platform/audio/openal.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace skarvelons::client::platform::audio {

namespace {

class OpenAlBackend final : public Backend {
public:
    OpenAlBackend(ALCdevice* device, ALCcontext* context, std::vector<ALuint> sources)
        : device_(device), context_(context), free_(std::move(sources)) {
        // Checked once. Without the extension, loop regions are ignored and a looping voice
        // repeats its whole sound.
        loop_points_ = alIsExtensionPresent("AL_SOFT_loop_points") == AL_TRUE;
    }

    ~OpenAlBackend() override {
        // Sources still lent to voices go back into the pool first, so the one pass below stops
        // and deletes every source.
        for (auto& [id, src] : voices_) free_.push_back(src);
        for (ALuint src : free_) {
            alSourceStop(src);
            // OpenAL refuses to delete a buffer that a source still holds, so every buffer is
            // detached before the buffers go.
            alSourcei(src, AL_BUFFER, 0);
        }
        if (!free_.empty()) alDeleteSources(static_cast<ALsizei>(free_.size()), free_.data());
        for (auto& [key, buffer] : buffers_) alDeleteBuffers(1, &buffer.name);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

    // The pool's size is fixed at open time: a free source plus a lent one makes up every source
    // created.
    std::size_t max_voices() const override { return free_.size() + voices_.size(); }

    bool start(Id id, const std::shared_ptr<const Samples>& samples, const std::optional<LoopRegion>& loop,
               const VoiceOutput& out) override {
        // A refused start leaves no state behind; the mixer counts that voice as ended.
        if (free_.empty()) return false;
        auto buffer = buffer_for(samples, loop);
        if (!buffer) return false;
        // The source is read but only taken from the pool after it plays, so a failure below
        // leaves it free.
        ALuint src = free_.back();
        // Clears any earlier error so the check after play sees only errors from these calls.
        alGetError();
        alSourcei(src, AL_BUFFER, static_cast<ALint>(*buffer));
        alSourcei(src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        // Positions are relative to the listener, so the placement set in apply is heard as given.
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
        apply(src, out);
        alSourcePlay(src);
        if (alGetError() != AL_NO_ERROR) {
            alSourceStop(src);
            alSourcei(src, AL_BUFFER, 0);
            return false;
        }
        free_.pop_back();
        voices_[id] = src;
        return true;
    }

    void set(Id id, const VoiceOutput& out) override {
        if (auto it = voices_.find(id); it != voices_.end()) apply(it->second, out);
    }
    void pause(Id id) override {
        if (auto it = voices_.find(id); it != voices_.end()) alSourcePause(it->second);
    }
    void resume(Id id) override {
        if (auto it = voices_.find(id); it != voices_.end()) alSourcePlay(it->second);
    }
    // The source goes back to the pool without its buffer; the buffer stays cached for later
    // voices.
    void stop(Id id) override {
        auto it = voices_.find(id);
        if (it == voices_.end()) return;
        alSourceStop(it->second);
        alSourcei(it->second, AL_BUFFER, 0);
        free_.push_back(it->second);
        voices_.erase(it);
    }
    bool finished(Id id) override {
        auto it = voices_.find(id);
        // An id with no source (never started, or already stopped) reads as finished.
        if (it == voices_.end()) return true;
        ALint state = AL_STOPPED;
        alGetSourcei(it->second, AL_SOURCE_STATE, &state);
        // A paused source is AL_PAUSED and so not finished; a looping source never stops by
        // itself.
        return state == AL_STOPPED;
    }

private:
    struct Buffer {
        std::shared_ptr<const Samples> samples;  // keeps the key's address valid
        ALuint name = 0;
    };

    // Pan becomes a point on the unit circle: 0 gives (0, 0, -1), straight ahead; 1 gives (1, 0,
    // 0), fully right; 0.6 gives (0.6, 0, -0.8). The distance is always 1, and with no distance
    // model the gain is left as set.
    static void apply(ALuint src, const VoiceOutput& out) {
        float pan = std::clamp(out.pan, -1.0f, 1.0f);
        // On the unit circle in front of the listener: x is the placement.
        alSource3f(src, AL_POSITION, pan, 0.0f, -std::sqrt(1.0f - pan * pan));
        alSourcef(src, AL_GAIN, std::clamp(out.gain, 0.0f, 1.0f));
        // Gain is clamped to 0..1; the rate is passed on unchanged.
        alSourcef(src, AL_PITCH, out.rate);
    }

    std::optional<ALuint> buffer_for(const std::shared_ptr<const Samples>& samples,
                                     const std::optional<LoopRegion>& loop) {
        std::size_t frames = samples->mono.size();
        ALint first = 0;
        ALint last = static_cast<ALint>(frames);
        // Seconds become frames. Example: start 0.5, end 1.5 at 44100 Hz in 88200 frames gives
        // first 22050, last 66150; an infinite end clamps to 88200.
        if (loop && loop_points_) {
            double rate = samples->sample_rate;
            first = static_cast<ALint>(std::clamp(loop->start * rate, 0.0, static_cast<double>(frames)));
            last = static_cast<ALint>(std::clamp(loop->end * rate, static_cast<double>(first), static_cast<double>(frames)));
            // An empty or reversed region, or one starting past the end, falls back to the whole
            // sound.
            if (last <= first) first = 0, last = static_cast<ALint>(frames);
        }
        // The key is the sound's address plus its region. Without loop points every region keys as
        // the whole sound, so all uses of one sound share a buffer.
        auto key = std::tuple(samples.get(), first, last);
        if (auto it = buffers_.find(key); it != buffers_.end()) return it->second.name;
        // Two bytes per frame must fit in ALsizei.
        if (frames > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
        alGetError();
        ALuint name = 0;
        alGenBuffers(1, &name);
        if (alGetError() != AL_NO_ERROR) return std::nullopt;
        alBufferData(name, AL_FORMAT_MONO16, samples->mono.data(), static_cast<ALsizei>(frames * 2),
                     static_cast<ALsizei>(samples->sample_rate));
        // Loop points are set only when the region differs from the whole buffer.
        if (loop_points_ && (first != 0 || last != static_cast<ALint>(frames))) {
            ALint points[2] = {first, last};
            alBufferiv(name, AL_LOOP_POINTS_SOFT, points);
        }
        // This one check covers both the data upload and the loop points.
        if (alGetError() != AL_NO_ERROR) {
            alDeleteBuffers(1, &name);
            return std::nullopt;
        }
        buffers_.emplace(key, Buffer{samples, name});
        return name;
    }

    ALCdevice* device_;
    ALCcontext* context_;
    bool loop_points_ = false;
    std::vector<ALuint> free_;
    std::map<Id, ALuint> voices_;
    std::map<std::tuple<const Samples*, ALint, ALint>, Buffer> buffers_;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, std::string> open_openal(std::size_t max_voices,
                                                                 const std::optional<std::string>& name) {
    // A null name asks OpenAL for its default device.
    ALCdevice* device = alcOpenDevice(name ? name->c_str() : nullptr);
    if (!device) {
        if (name) return std::unexpected(fmt::format("the audio output device {:?} could not be opened", *name));
        return std::unexpected(std::string("no audio output device could be opened"));
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    // al* calls act on the current context, so nothing below works unless this succeeds.
    if (!context || alcMakeContextCurrent(context) != ALC_TRUE) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return std::unexpected(std::string("the audio output device refused a context"));
    }
    // We place, attenuate and pitch every voice ourselves.
    alDistanceModel(AL_NONE);
    alDopplerFactor(0.0f);
    std::vector<ALuint> sources;
    alGetError();
    // Sources are made one at a time until max_voices is reached or the first error, so fewer
    // voices than asked are accepted.
    while (sources.size() < max_voices) {
        ALuint src = 0;
        alGenSources(1, &src);
        if (alGetError() != AL_NO_ERROR) break;
        sources.push_back(src);
    }
    // A max_voices of 0, or a device that gives no source at all, ends up here.
    if (sources.empty()) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return std::unexpected(std::string("the audio output device has no voices"));
    }
    return std::unique_ptr<Backend>(new OpenAlBackend(device, context, std::move(sources)));
}

}  // namespace skarvelons::client::platform::audio
