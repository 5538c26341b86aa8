/*
 * Keeps the per-voice state on the mixing thread and turns it into backend calls. apply folds one
 * command into maps of listeners, tracks and voices. advance moves each tween on, ends the voices
 * that faded out or finished, and sends each remaining voice's gain, rate and pan to the backend.
 * Gain combines the main and voice volumes in dB, the spatial level from the track's distance to
 * its listener, and the fade. Each ended voice publishes Stopped to its handle and calls
 * on_voice_end once. The silent backend only keeps time, moving each voice's frame by rate times
 * sample rate.
 */
#include "client/platform/audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace skarvelons::client::platform::audio {

namespace {

// Rates the output can take; a rate of 0 would hold a sound for ever.
constexpr float MIN_RATE = 1.0f / 256.0f;
constexpr float MAX_RATE = 255.0f;

// NaN becomes the normal rate, and other values are clamped. For example, 0 becomes 1/256 and 1000
// becomes 255.
float safe_rate(float r) {
    if (std::isnan(r)) return 1.0f;
    return std::clamp(r, MIN_RATE, MAX_RATE);
}

// Joins the lambdas passed to it into one visitor, so std::visit picks a handler by command type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// --- silent backend ---

bool SilentBackend::start(Id id, const std::shared_ptr<const Samples>& samples, const std::optional<LoopRegion>& loop,
                          const VoiceOutput& out) {
    // Starting again under an existing id replaces that voice and begins it from frame 0.
    voices_[id] = Voice{samples, loop, out, 0.0, false};
    return true;
}
void SilentBackend::set(Id id, const VoiceOutput& out) {
    if (auto it = voices_.find(id); it != voices_.end()) it->second.out = out;
}
void SilentBackend::pause(Id id) {
    if (auto it = voices_.find(id); it != voices_.end()) it->second.paused = true;
}
void SilentBackend::resume(Id id) {
    if (auto it = voices_.find(id); it != voices_.end()) it->second.paused = false;
}
void SilentBackend::stop(Id id) { voices_.erase(id); }
bool SilentBackend::finished(Id id) {
    auto it = voices_.find(id);
    if (it == voices_.end()) return true;
    const Voice& v = it->second;
    // A voice that is gone counts as finished. A looping voice never finishes on its own.
    return !v.loop && v.frame >= static_cast<double>(v.samples->mono.size());
}
void SilentBackend::advance(float dt) {
    for (auto& [id, v] : voices_) {
        if (v.paused) continue;
        double frames = static_cast<double>(v.samples->mono.size());
        // Frames move on by seconds times rate times sample rate. For example, 0.005 s at rate 2
        // and 44100 Hz is 441 frames.
        v.frame += static_cast<double>(dt) * v.out.rate * v.samples->sample_rate;
        if (v.loop && frames > 0.0) {
            // The loop region, given in seconds, is turned into frames and clamped inside the
            // sound. An empty or inverted region loops the whole sound instead.
            double start = std::clamp(v.loop->start * v.samples->sample_rate, 0.0, frames);
            double end = std::clamp(v.loop->end * v.samples->sample_rate, start, frames);
            if (end <= start) end = frames, start = 0.0;
            // Past the end, the frame wraps back into the region and keeps the overshoot. For
            // example, with start 100 and end 200, frame 250 becomes 150.
            if (v.frame >= end) v.frame = start + std::fmod(v.frame - start, end - start);
        }
    }
}
std::optional<double> SilentBackend::position(Id id) const {
    auto it = voices_.find(id);
    if (it == voices_.end()) return std::nullopt;
    // The position is in seconds of the sound, so it runs faster than real time at rates above 1.
    return it->second.frame / it->second.samples->sample_rate;
}
std::optional<bool> SilentBackend::paused(Id id) const {
    auto it = voices_.find(id);
    if (it == voices_.end()) return std::nullopt;
    return it->second.paused;
}
std::optional<VoiceOutput> SilentBackend::output(Id id) const {
    auto it = voices_.find(id);
    if (it == voices_.end()) return std::nullopt;
    return it->second.out;
}

// --- mixer ---

Mixer::Mixer(Backend& backend, std::function<void()> on_voice_end)
    : backend_(backend), on_voice_end_(std::move(on_voice_end)) {}

Mixer::~Mixer() {
    while (!voices_.empty()) end(voices_.begin(), true);
}

void Mixer::end(std::map<Id, Voice>::iterator it, bool stop_output) {
    if (stop_output) backend_.stop(it->first);
    // This release store pairs with the acquire load in SoundHandle::state().
    it->second.status->state.store(SoundState::Stopped, std::memory_order_release);
    voices_.erase(it);
    // Runs once per ended voice, including plays that never started in the backend.
    if (on_voice_end_) on_voice_end_();
}

void Mixer::apply(Command c) {
    std::visit(Overloaded{
                   [&](const command::MainVolume& m) { main_db_.set(std::clamp(m.db, SILENT_DB, 0.0f), m.tween); },
                   [&](const command::AddListener& m) { listeners_.insert_or_assign(m.id, Listener{Tweened<Vec3>(m.pos)}); },
                   [&](const command::MoveListener& m) {
                       if (auto it = listeners_.find(m.id); it != listeners_.end()) it->second.pos.set(m.pos, m.tween);
                   },
                   [&](const command::RemoveListener& m) { listeners_.erase(m.id); },
                   [&](const command::AddTrack& m) {
                       tracks_.insert_or_assign(m.id, Track{m.listener, Tweened<Vec3>(m.pos), m.settings});
                   },
                   [&](const command::MoveTrack& m) {
                       if (auto it = tracks_.find(m.id); it != tracks_.end()) it->second.pos.set(m.pos, m.tween);
                   },
                   [&](const command::RemoveTrack& m) {
                       // A track takes its sounds with it.
                       for (auto it = voices_.begin(); it != voices_.end();) {
                           auto next = std::next(it);
                           if (it->second.track == m.id) end(it, true);
                           it = next;
                       }
                       tracks_.erase(m.id);
                   },
                   [&](const command::Play& m) {
                       Voice v{m.track, m.status, Tweened<float>(m.volume_db), Tweened<float>(safe_rate(m.rate)),
                               Tweened<float>(1.0f), SoundState::Playing, {}};
                       auto [it, fresh] = voices_.insert_or_assign(m.id, std::move(v));
                       bool known_track = m.track == MAIN_TRACK || tracks_.contains(m.track);
                       // The first output is worked out before the start, so the backend begins at
                       // the right gain. An unknown track, missing or empty samples, or a refused
                       // start ends the voice without stopping output, since no output began.
                       it->second.out = output_of(it->second);
                       if (!known_track || !m.samples || m.samples->mono.empty() ||
                           !backend_.start(m.id, m.samples, m.loop, it->second.out)) {
                           end(it, false);
                       }
                   },
                   [&](const command::Volume& m) {
                       if (auto it = voices_.find(m.id); it != voices_.end()) it->second.volume_db.set(m.db, m.tween);
                   },
                   [&](const command::Rate& m) {
                       if (auto it = voices_.find(m.id); it != voices_.end())
                           it->second.rate.set(safe_rate(m.rate), m.tween);
                   },
                   [&](const command::Pause& m) {
                       auto it = voices_.find(m.id);
                       if (it == voices_.end()) return;
                       Voice& v = it->second;
                       // A pause on a voice already paused or stopping is ignored. A pause during
                       // Pausing restarts the fade toward 0.
                       if (v.state == SoundState::Paused || v.state == SoundState::Stopping) return;
                       v.state = SoundState::Pausing;
                       v.fade.set(0.0f, m.fade);
                       v.status->state.store(v.state, std::memory_order_release);
                   },
                   [&](const command::Resume& m) {
                       auto it = voices_.find(m.id);
                       if (it == voices_.end()) return;
                       Voice& v = it->second;
                       if (v.state == SoundState::Stopping) return;
                       // Only a fully paused voice was paused in the backend; a voice still
                       // pausing just fades back up to 1.
                       if (v.state == SoundState::Paused) backend_.resume(m.id);
                       v.state = SoundState::Playing;
                       v.fade.set(1.0f, m.fade);
                       v.status->state.store(v.state, std::memory_order_release);
                   },
                   [&](const command::Stop& m) {
                       auto it = voices_.find(m.id);
                       if (it == voices_.end()) return;
                       Voice& v = it->second;
                       // A paused voice is already silent, so it ends at once instead of fading.
                       if (v.state == SoundState::Paused) return end(it, true);
                       v.state = SoundState::Stopping;
                       v.fade.set(0.0f, m.fade);
                       v.status->state.store(v.state, std::memory_order_release);
                   },
               },
               std::move(c));
}

VoiceOutput Mixer::output_of(const Voice& v) const {
    VoiceOutput out;
    out.rate = v.rate.value();
    float db = main_db_.value() + v.volume_db.value();
    float spatial = 1.0f;
    if (v.track != MAIN_TRACK) {
        auto t = tracks_.find(v.track);
        auto l = t == tracks_.end() ? listeners_.end() : listeners_.find(t->second.listener);
        if (l == listeners_.end()) {
            // The level is 0 when the track itself is missing too, because t then yields
            // listeners_.end().
            spatial = 0.0f;  // a track without its listener is heard nowhere
        } else {
            Vec3 p = t->second.pos.value();
            Vec3 q = l->second.pos.value();
            Vec3 offset{p.x - q.x, p.y - q.y, p.z - q.z};
            float d = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
            spatial = db_to_amplitude(spatial_level_db(t->second.settings, d));
            out.pan = spatial_pan(t->second.settings, offset);
        }
    }
    // The gain multiplies the dB level as an amplitude by the spatial level and the fade, with the
    // fade clamped to 0..1, and the result is clamped to 0..1. A fade halfway down therefore
    // halves the gain before the clamp.
    out.gain = std::clamp(db_to_amplitude(db) * spatial * std::clamp(v.fade.value(), 0.0f, 1.0f), 0.0f, 1.0f);
    return out;
}

void Mixer::advance(float dt) {
    // A negative, NaN or infinite step counts as no time, so tweens never move backward or jump to
    // infinity.
    if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
    main_db_.advance(dt);
    for (auto& [id, l] : listeners_) l.pos.advance(dt);
    for (auto& [id, t] : tracks_) t.pos.advance(dt);
    // The backend advances before the voices are checked, so finished() sees this step's position.
    backend_.advance(dt);
    for (auto it = voices_.begin(); it != voices_.end();) {
        auto next = std::next(it);
        Voice& v = it->second;
        v.volume_db.advance(dt);
        v.rate.advance(dt);
        v.fade.advance(dt);
        // A stopping voice ends when its fade is done. A paused voice is never checked for
        // finishing, because it holds its place.
        if (v.state == SoundState::Stopping && v.fade.done()) {
            end(it, true);
        } else if (v.state != SoundState::Paused && backend_.finished(it->first)) {
            end(it, true);
        } else {
            // The backend is told to pause only once the fade reaches 0, so a pause is heard as a
            // fade-out.
            if (v.state == SoundState::Pausing && v.fade.done()) {
                backend_.pause(it->first);
                v.state = SoundState::Paused;
                v.status->state.store(v.state, std::memory_order_release);
            }
            // Each live voice gets its output worked out again every step, so tweened volumes,
            // positions and fades reach the backend.
            v.out = output_of(v);
            backend_.set(it->first, v.out);
        }
        it = next;
    }
}

// The last output sent for a voice, or none once the voice has ended.
std::optional<VoiceOutput> Mixer::output(Id voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return std::nullopt;
    return it->second.out;
}

}  // namespace skarvelons::client::platform::audio
