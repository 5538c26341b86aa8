/*
 * Implements the caller side of the engine. Each handle call becomes a command pushed onto a
 * lock-free stack shared with the mixing thread. Each step, that thread takes every pending
 * command oldest first, applies them to the mixer, and advances it by the time measured since the
 * last step. Limits are checked on the caller's thread: sounds use an atomic count that the mixer
 * lowers as voices end, while tracks and listeners use plain counts. Sounds, tracks and listeners
 * all draw their ids from one atomic counter that starts at 1.
 */
#include "client/platform/audio/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "client/platform/audio/openal.hpp"
#include "log/log.hpp"

namespace skarvelons::client::platform::audio {

namespace {
constexpr std::string_view LOG = "skarvelons::platform::audio";
}

namespace detail {

// Commands from any thread to the mixing thread: a push never waits (one
// compare-and-swap), and the mixing thread takes all of them at once.
class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    // Commands pushed after the mixing thread's last take are freed here without being applied.
    ~CommandQueue() {
        Node* n = head_.exchange(nullptr);
        while (n) delete std::exchange(n, n->next);
    }

    void push(Command c) {
        // The node first links to the head seen now. If another push wins in between,
        // compare_exchange_weak writes the newer head into n->next and the loop tries again; it
        // also retries on spurious failure.
        Node* n = new Node{std::move(c), head_.load(std::memory_order_relaxed)};
        while (!head_.compare_exchange_weak(n->next, n, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    // Everything queued so far, oldest first.
    std::vector<Command> take() {
        // One exchange empties the stack. The release on push pairs with this acquire, so the
        // contents of the taken commands are visible.
        Node* n = head_.exchange(nullptr, std::memory_order_acquire);
        std::vector<Command> out;
        while (n) {
            out.push_back(std::move(n->command));
            delete std::exchange(n, n->next);
        }
        // The stack hands nodes back newest first, and reversing restores push order. For example,
        // pushes A, B, C come off as C, B, A and are returned as A, B, C.
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    struct Node {
        Command command;
        Node* next;
    };
    std::atomic<Node*> head_{nullptr};
};

struct Shared {
    CommandQueue queue;
    std::atomic<Id> next_id{1};
    // Counted here so that a full engine refuses at once, on the caller's
    // thread; the mixing thread gives voices back as they end.
    std::atomic<std::size_t> sounds{0};
    std::size_t max_sounds = 0;
    std::size_t tracks = 0;  // tracks and listeners are made and dropped on one thread
    std::size_t max_tracks = 0;
    std::size_t listeners = 0;
    std::size_t max_listeners = 0;

    Id new_id() { return next_id.fetch_add(1, std::memory_order_relaxed); }

    static std::optional<SoundHandle> play(const std::shared_ptr<Shared>& self, Id track, const Sound& sound);
};

}  // namespace detail

// --- sounds ---

Sound::Sound(Samples samples) : samples_(std::make_shared<const Samples>(std::move(samples))) {}

std::expected<Sound, std::string> Sound::load(const std::filesystem::path& path) {
    auto samples = read_wav(path);
    if (!samples) return std::unexpected(std::move(samples.error()));
    // A file that decodes but holds no samples is refused here, because the mixer would end such a
    // voice at once.
    if (samples->mono.empty()) return std::unexpected(fmt::format("sound file {:?} holds no samples", path.string()));
    return Sound(std::move(*samples));
}

Sound Sound::with_volume(float db) const {
    // Each with_ method changes one setting on a copy that shares the samples, so calls can be
    // chained on a const sound.
    Sound s = *this;
    s.volume_db_ = db;
    return s;
}
Sound Sound::with_rate(float rate) const {
    Sound s = *this;
    s.rate_ = rate;
    return s;
}
Sound Sound::looping(LoopRegion region) const {
    Sound s = *this;
    s.loop_ = region;
    return s;
}

std::optional<SoundHandle> detail::Shared::play(const std::shared_ptr<Shared>& self, Id track, const Sound& sound) {
    // Reserves a sound slot before anything is queued. The loop retries while other threads change
    // the count and refuses once the count reaches max_sounds. For example, with a limit of 128
    // and 128 counted, play returns none and queues nothing.
    std::size_t n = self->sounds.load(std::memory_order_relaxed);
    do {
        if (n >= self->max_sounds) return std::nullopt;
    } while (!self->sounds.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
    Id id = self->new_id();
    // The status is shared with the mixer's voice, which stores each state change that state()
    // reads.
    auto status = std::make_shared<SoundStatus>();
    self->queue.push(
        command::Play{id, track, sound.samples(), sound.volume_db(), sound.rate(), sound.loop(), status});
    return SoundHandle(self, id, status);
}

// These calls only queue a command; once the sound has ended, the mixer finds no voice under the
// id and ignores it.
void SoundHandle::set_volume(float db, Tween tween) { shared_->queue.push(command::Volume{id_, db, tween}); }
void SoundHandle::set_rate(float rate, Tween tween) { shared_->queue.push(command::Rate{id_, rate, tween}); }
void SoundHandle::pause(Tween fade) { shared_->queue.push(command::Pause{id_, fade}); }
void SoundHandle::resume(Tween fade) { shared_->queue.push(command::Resume{id_, fade}); }
void SoundHandle::stop(Tween fade) { shared_->queue.push(command::Stop{id_, fade}); }

// --- listeners ---

ListenerHandle::ListenerHandle(ListenerHandle&& o) noexcept : shared_(std::move(o.shared_)), id_(o.id_) {}
ListenerHandle& ListenerHandle::operator=(ListenerHandle&& o) noexcept {
    if (this != &o) {
        // The listener held now is released before the moved one is taken over, so its count and
        // removal command are not lost.
        release();
        shared_ = std::move(o.shared_);
        id_ = o.id_;
    }
    return *this;
}
ListenerHandle::~ListenerHandle() { release(); }
void ListenerHandle::release() {
    // A moved-from handle has no shared pointer and releases nothing, so a move never counts a
    // listener twice.
    if (!shared_) return;
    shared_->queue.push(command::RemoveListener{id_});
    // The count drops at once, before the mixer takes the remove command, so a new listener may be
    // added in the meantime.
    --shared_->listeners;
    shared_.reset();
}
void ListenerHandle::set_position(Vec3 pos, Tween tween) { shared_->queue.push(command::MoveListener{id_, pos, tween}); }

// --- tracks ---

TrackHandle::TrackHandle(TrackHandle&& o) noexcept : shared_(std::move(o.shared_)), id_(o.id_) {}
TrackHandle& TrackHandle::operator=(TrackHandle&& o) noexcept {
    if (this != &o) {
        release();
        shared_ = std::move(o.shared_);
        id_ = o.id_;
    }
    return *this;
}
TrackHandle::~TrackHandle() { release(); }
void TrackHandle::release() {
    if (!shared_) return;
    // Removing a track also ends its sounds in the mixer, and each of them gives back its sound
    // slot.
    shared_->queue.push(command::RemoveTrack{id_});
    --shared_->tracks;
    shared_.reset();
}
void TrackHandle::set_position(Vec3 pos, Tween tween) { shared_->queue.push(command::MoveTrack{id_, pos, tween}); }
std::optional<SoundHandle> TrackHandle::play(const Sound& sound) { return detail::Shared::play(shared_, id_, sound); }

// --- engine ---

Engine::Engine() : Engine(Options{}) {}

// The sound limit is the smaller of the option and the backend's voice count. For example, asking
// for 128 from a backend with 64 voices gives 64.
Engine::Engine(Options options) : shared_(std::make_shared<detail::Shared>()), step_(options.step) {
    if (options.use_device) {
        auto out = open_openal(options.max_sounds, options.device);
        if (out) {
            backend_ = std::move(*out);
        } else {
            log::warn(LOG, "no sound: {}", out.error());
        }
    }
    // Reached when use_device is false or the device could not be opened.
    if (!backend_) {
        backend_ = std::make_unique<SilentBackend>();
        silent_ = true;
    }
    shared_->max_sounds = std::min(options.max_sounds, backend_->max_voices());
    shared_->max_tracks = options.max_tracks;
    shared_->max_listeners = options.max_listeners;
    // The thread starts last, after the backend and the limits are set, because run reads them.
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

Engine::~Engine() {
    // The mixing thread is stopped and joined before the backend is dropped, because its mixer
    // holds a reference to the backend and stops the remaining voices on its way out.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    backend_.reset();
}

void Engine::run(std::stop_token stop) {
    Backend& backend = *backend_;
    // A copy of the shared pointer keeps the queue and the sound count alive for the whole thread.
    auto shared = shared_;
    // Every voice end gives back one slot that play reserved, including plays the mixer refused.
    Mixer mixer(backend, [&shared] { shared->sounds.fetch_sub(1, std::memory_order_relaxed); });
    auto last = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        for (Command& c : shared->queue.take()) mixer.apply(std::move(c));
        auto now = std::chrono::steady_clock::now();
        // The mixer advances by the measured time, not by step_, so a longer sleep does not slow
        // sounds down.
        mixer.advance(std::chrono::duration<float>(now - last).count());
        last = now;
        std::this_thread::sleep_for(step_);
    }
    // The mixer stops the voices that are left on its way out.
}

void Engine::set_main_volume(float db, Tween tween) { shared_->queue.push(command::MainVolume{db, tween}); }

std::optional<ListenerHandle> Engine::add_listener(Vec3 pos) {
    // A full engine returns none and queues nothing.
    if (shared_->listeners >= shared_->max_listeners) return std::nullopt;
    ++shared_->listeners;
    Id id = shared_->new_id();
    shared_->queue.push(command::AddListener{id, pos});
    return ListenerHandle(shared_, id);
}

std::optional<TrackHandle> Engine::add_spatial_track(const ListenerHandle& listener, Vec3 pos,
                                                     const SpatialSettings& settings) {
    if (shared_->tracks >= shared_->max_tracks) return std::nullopt;
    ++shared_->tracks;
    Id id = shared_->new_id();
    // The track knows its listener only by id; once that listener is removed, the mixer gives the
    // track a spatial level of 0.
    shared_->queue.push(command::AddTrack{id, listener.id(), pos, settings});
    return TrackHandle(shared_, id);
}

// Plays on MAIN_TRACK, which the mixer accepts without any AddTrack command.
std::optional<SoundHandle> Engine::play(const Sound& sound) { return detail::Shared::play(shared_, MAIN_TRACK, sound); }

}  // namespace skarvelons::client::platform::audio
