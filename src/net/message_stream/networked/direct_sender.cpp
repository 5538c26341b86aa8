#include "net/message_stream/networked/direct_sender.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <variant>

namespace skarvelons::net::message_stream::networked {

namespace {
// A buffer grown past this (a world's first message) is let go after use.
constexpr std::size_t kept_pending_bytes = 16384;
}  // namespace

namespace direct {

// Hand-overs reach a strand in outboxes found by the strand's key: one per
// strand for as long as any sender or outbox holds it, so that a batch finds
// its outbox by a pointer instead of comparing executors.
struct StrandKey {
    explicit StrandKey(asio::any_io_executor s) : strand(std::move(s)) {}
    const asio::any_io_executor strand;
};

namespace {
std::mutex keys_mutex;
std::vector<std::weak_ptr<StrandKey>> keys;

std::shared_ptr<StrandKey> key_for(const asio::any_io_executor& strand) {
    std::lock_guard lock(keys_mutex);
    std::shared_ptr<StrandKey> found;
    std::erase_if(keys, [&](const std::weak_ptr<StrandKey>& k) {
        auto live = k.lock();
        if (!live) return true;
        if (!found && live->strand == strand) found = std::move(live);
        return false;
    });
    if (!found) {
        found = std::make_shared<StrandKey>(strand);
        keys.push_back(found);
    }
    return found;
}
}  // namespace

// One sender's state. The owner's thread reads `ended` and compares its
// count of hand-overs with `done`; everything else belongs to the strand.
// What each side writes often sits on a cache line of its own, so that a
// tick's hand-over does not wait for the line the strand wrote last.
struct SendState : std::enable_shared_from_this<SendState> {
    SendState(std::shared_ptr<StrandKey> k, SharedErrors e) : key(std::move(k)), errors(std::move(e)) {}

    const std::shared_ptr<StrandKey> key;
    const SharedErrors errors;
    // Set after the error is stored.
    alignas(64) std::atomic<bool> ended{false};

    // Hand-overs written or dropped so far.
    alignas(64) std::atomic<std::size_t> done{0};
    // Strand only.
    klev::conn::Sender half;
    bool ready = false;       // the Play answer went first (or none is owed)
    bool owner_gone = false;  // write what is left, then end
    bool watching = false;    // waiting for acknowledgements
    // Run once nothing handed over waits any more (or the sender ended).
    std::vector<std::move_only_function<void()>> when_written;
    struct Waiting {
        std::vector<std::uint8_t> bytes;
        bool too_large = false;
    };
    std::deque<Waiting> waiting;

    const asio::any_io_executor& strand() const { return key->strand; }

    void count_done(std::size_t n) { done.store(done.load(std::memory_order_relaxed) + n, std::memory_order_release); }

    void take(std::span<const std::uint8_t> bytes, bool too_large) {
        if (ended.load(std::memory_order_relaxed)) {
            count_done(1);
            return;
        }
        if (!ready || !waiting.empty() || half.would_wait()) {
            waiting.push_back(Waiting{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), too_large});
            if (ready) watch();
            return;
        }
        write(bytes, too_large);
    }

    // Writes what waits while the stream takes it; ends the sender once its
    // owner is gone and nothing is left.
    void drain() {
        while (!ended.load(std::memory_order_relaxed) && ready && !waiting.empty()) {
            if (half.would_wait()) {
                watch();
                return;
            }
            Waiting next = std::move(waiting.front());
            waiting.pop_front();
            write(next.bytes, next.too_large);
        }
        if (!ready || !waiting.empty()) return;
        if (owner_gone) {
            end(wire::klev::Error::disconnected());
        } else {
            run_when_written();
        }
    }

    void after_written(std::move_only_function<void()> action) {
        if (ended.load(std::memory_order_relaxed) || (ready && waiting.empty())) {
            action();
            return;
        }
        when_written.push_back(std::move(action));
    }

    void run_when_written() {
        auto actions = std::move(when_written);
        when_written.clear();
        for (auto& a : actions) a();
    }

    void write(std::span<const std::uint8_t> bytes, bool too_large) {
        count_done(1);
        if (!bytes.empty()) {
            if (auto r = half.write_now(bytes); !r) {
                end(r.error());
                return;
            }
        }
        if (too_large) end(wire::klev::Error::serialisation("vu30 too large"));
    }

    void watch() {
        if (watching) return;
        watching = true;
        half.on_progress([self = shared_from_this()] {
            self->watching = false;
            self->drain();
        });
    }

    // Stores why (unless an earlier error of the connection is stored) and
    // drops the stream half, which ends the stream after what the transport
    // holds.
    void end(wire::klev::Error why) {
        if (ended.load(std::memory_order_relaxed)) return;
        errors->insert(std::move(why));
        count_done(waiting.size());
        waiting.clear();
        klev::conn::Sender dropped = std::move(half);
        ended.store(true, std::memory_order_release);
        run_when_written();
    }
};

namespace {

// The hand-overs of one thread to one strand: the bytes of all of them in
// one buffer, and what to do with each slice, in order. An entry's state is
// kept alive by its sender's last entry (the sender's drop), which comes
// after all of its others on the strand.
struct Outbox {
    struct Entry {
        SendState* state = nullptr;  // none: run `action`
        std::size_t end = 0;         // the slice is [previous end, end)
        bool too_large = false;
        std::move_only_function<void()> action;
    };
    std::shared_ptr<StrandKey> key;
    std::vector<std::uint8_t> bytes;
    std::vector<Entry> entries;

    void run() {
        std::size_t begin = 0;
        for (auto& e : entries) {
            if (e.state != nullptr) {
                e.state->take(std::span(bytes).subspan(begin, e.end - begin), e.too_large);
            } else {
                e.action();
            }
            begin = e.end;
        }
    }
};

// Outboxes keep their buffers from tick to tick.
constexpr std::size_t kept_outboxes = 8;
constexpr std::size_t kept_outbox_bytes = 1u << 20;
std::mutex pool_mutex;
std::vector<std::unique_ptr<Outbox>> pool;

std::unique_ptr<Outbox> new_outbox(std::shared_ptr<StrandKey> key) {
    std::unique_ptr<Outbox> box;
    {
        std::lock_guard lock(pool_mutex);
        if (!pool.empty()) {
            box = std::move(pool.back());
            pool.pop_back();
        }
    }
    if (!box) box = std::make_unique<Outbox>();
    box->key = std::move(key);
    return box;
}

void recycle(std::unique_ptr<Outbox> box) {
    box->entries.clear();
    box->bytes.clear();
    if (box->bytes.capacity() > kept_outbox_bytes) std::vector<std::uint8_t>().swap(box->bytes);
    box->key.reset();
    std::lock_guard lock(pool_mutex);
    if (pool.size() < kept_outboxes) pool.push_back(std::move(box));
}

void post(std::unique_ptr<Outbox> box) {
    const asio::any_io_executor strand = box->key->strand;
    asio::post(strand, [box = std::move(box)]() mutable {
        box->run();
        recycle(std::move(box));
    });
}

// The outboxes of the batch open on this thread, one per strand.
thread_local std::vector<std::unique_ptr<Outbox>> batch_outboxes;

void post_batch() {
    std::vector<std::unique_ptr<Outbox>> boxes;
    boxes.swap(batch_outboxes);
    for (auto& box : boxes) post(std::move(box));
}

// Adds an entry for the key's strand: to the open batch's outbox, else to
// one of its own posted at once.
template <class Fill>
void hand_to(const std::shared_ptr<StrandKey>& key, Fill&& fill) {
    wire::message_stream::FlushBatch* batch = wire::message_stream::FlushBatch::current();
    if (batch == nullptr) {
        auto box = new_outbox(key);
        fill(*box);
        post(std::move(box));
        return;
    }
    for (auto& box : batch_outboxes) {
        if (box->key == key) {
            fill(*box);
            return;
        }
    }
    if (batch_outboxes.empty()) batch->at_end(post_batch);
    batch_outboxes.push_back(new_outbox(key));
    fill(*batch_outboxes.back());
}

void add_action(const std::shared_ptr<StrandKey>& key, std::move_only_function<void()> action) {
    hand_to(key, [&](Outbox& box) {
        box.entries.push_back(Outbox::Entry{nullptr, box.bytes.size(), false, std::move(action)});
    });
}

asio::awaitable<void> answer_play(std::shared_ptr<SendState> state, klev::conn::ResponseSender response,
                                  skarvelons::net::runtime::channel::Receiver<KlevResponse> answer) {
    auto decided = co_await answer.receive();
    if (!decided) {
        state->end(wire::klev::Error::disconnected());
        co_return;
    }
    if (auto* reject = std::get_if<Reject>(&*decided)) {
        (void)co_await response.understood(std::move(reject->reason));
        state->end(wire::klev::Error::disconnected());
        co_return;
    }
    auto success = wire::klev::init::RawResponse::success(response.index());
    if (auto r = co_await response.send_unflushed(std::move(success)); !r) {
        state->end(r.error());
        co_return;
    }
    state->half = std::move(response).into_sender();
    state->ready = true;
    state->drain();
}

}  // namespace
}  // namespace direct

DirectSender& DirectSender::operator=(DirectSender&& other) noexcept {
    if (this != &other) {
        DirectSender old(std::move(*this));
        state_ = std::move(other.state_);
        pending_ = std::move(other.pending_);
        too_large_ = other.too_large_;
        hold_ = std::move(other.hold_);
        hold_limit_ = other.hold_limit_;
        held_when_full_ = other.held_when_full_;
        handed_ = other.handed_;
        done_seen_ = other.done_seen_;
    }
    return *this;
}

DirectSender::~DirectSender() {
    if (!state_) return;
    const std::shared_ptr<direct::StrandKey> key = state_->key;
    // After this thread's hand-overs: they are written first, and their
    // entries' state lives until then.
    direct::add_action(key, [state = std::move(state_)] {
        state->owner_gone = true;
        state->drain();
    });
}

DirectSender DirectSender::start(klev::conn::Sender half, SharedErrors errors, std::chrono::nanoseconds hold_limit) {
    DirectSender out;
    out.hold_ = half.hold_watch();
    out.hold_limit_ = hold_limit;
    out.state_ = std::make_shared<direct::SendState>(direct::key_for(half.connection().executor()), std::move(errors));
    out.state_->half = std::move(half);
    out.state_->ready = true;
    return out;
}

DirectSender DirectSender::start_pending_response(klev::conn::ResponseSender response,
                                                  skarvelons::net::runtime::channel::Receiver<KlevResponse> answer,
                                                  SharedErrors errors, std::chrono::nanoseconds hold_limit) {
    DirectSender out;
    auto executor = response.sender().connection().executor();
    out.hold_ = response.sender().hold_watch();
    out.hold_limit_ = hold_limit;
    out.state_ = std::make_shared<direct::SendState>(direct::key_for(executor), std::move(errors));
    asio::co_spawn(executor, direct::answer_play(out.state_, std::move(response), std::move(answer)),
                   asio::detached);
    return out;
}

std::expected<void, wire::MsError> DirectSender::hand_over() {
    const bool ended = state_->ended.load(std::memory_order_acquire);
    if (!ended && hold_.held_for() > hold_limit_) {
        // The peer has held the stream back too long (it stopped reading,
        // or fell that far behind): as full as a channel gets.
        held_when_full_ = hold_limit_;
        pending_.clear();
        too_large_ = false;
        return std::unexpected(wire::MsError::other(std::string(wire::message_stream::SYNC_SENDER_FULL)));
    }
    if (pending_.empty() && !too_large_) {
        if (!ended) return {};
        return std::unexpected(wire::MsError::from(state_->errors->get()));
    }
    // The count seen last may be old: it is read again only when it would
    // refuse.
    if (!ended && handed_ - done_seen_ >= SENDER_CHANNEL_CAPACITY) {
        done_seen_ = state_->done.load(std::memory_order_acquire);
    }
    if (ended || handed_ - done_seen_ >= SENDER_CHANNEL_CAPACITY) {
        // What was pushed is dropped, as a refused hand-over always was.
        pending_.clear();
        too_large_ = false;
        if (ended) return std::unexpected(wire::MsError::from(state_->errors->get()));
        held_when_full_ = hold_.held_for();
        return std::unexpected(wire::MsError::other(std::string(wire::message_stream::SYNC_SENDER_FULL)));
    }
    ++handed_;
    direct::hand_to(state_->key, [&](direct::Outbox& box) {
        box.bytes.insert(box.bytes.end(), pending_.begin(), pending_.end());
        box.entries.push_back(direct::Outbox::Entry{state_.get(), box.bytes.size(), too_large_, {}});
    });
    if (pending_.capacity() > kept_pending_bytes) {
        std::vector<std::uint8_t>().swap(pending_);
    } else {
        pending_.clear();
    }
    too_large_ = false;
    return {};
}

void DirectSender::after_written(std::initializer_list<const DirectSender*> senders,
                                 std::move_only_function<void()> action) {
    std::vector<std::shared_ptr<direct::SendState>> states;
    for (const DirectSender* s : senders) {
        if (s->state_) states.push_back(s->state_);
    }
    if (states.empty()) {
        action();
        return;
    }
    const std::shared_ptr<direct::StrandKey> key = states.front()->key;
    direct::add_action(key, [states = std::move(states), action = std::move(action)]() mutable {
        auto left = std::make_shared<std::size_t>(states.size());
        auto run = std::make_shared<std::move_only_function<void()>>(std::move(action));
        for (auto& state : states) {
            state->after_written([left, run] {
                if (--*left == 0) (*run)();
            });
        }
    });
}

void after_hand_overs(const asio::any_io_executor& strand, std::move_only_function<void()> action) {
    direct::add_action(direct::key_for(strand), std::move(action));
}

}  // namespace skarvelons::net::message_stream::networked
