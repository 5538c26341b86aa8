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

// One sender's state. The owner's thread reads `ended` and counts
// hand-overs into `outstanding`; everything else belongs to the strand.
struct SendState : std::enable_shared_from_this<SendState> {
    SendState(asio::any_io_executor s, SharedErrors e) : strand(std::move(s)), errors(std::move(e)) {}

    const asio::any_io_executor strand;
    const SharedErrors errors;
    // Handed over and not yet written (or dropped).
    std::atomic<std::size_t> outstanding{0};
    // Set after the error is stored.
    std::atomic<bool> ended{false};

    // Strand only.
    klev::conn::Sender half;
    bool ready = false;       // the Play answer went first (or none is owed)
    bool owner_gone = false;  // write what is left, then end
    bool watching = false;    // waiting for acknowledgements
    struct Waiting {
        std::vector<std::uint8_t> bytes;
        bool too_large = false;
    };
    std::deque<Waiting> waiting;

    void take(std::span<const std::uint8_t> bytes, bool too_large) {
        if (ended.load(std::memory_order_relaxed)) {
            outstanding.fetch_sub(1, std::memory_order_relaxed);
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
        if (owner_gone && ready && waiting.empty()) end(klev::Error::disconnected());
    }

    void write(std::span<const std::uint8_t> bytes, bool too_large) {
        outstanding.fetch_sub(1, std::memory_order_relaxed);
        if (!bytes.empty()) {
            if (auto r = half.write_now(bytes); !r) {
                end(r.error());
                return;
            }
        }
        if (too_large) end(klev::Error::serialisation("vu30 too large"));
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
    void end(klev::Error why) {
        if (ended.load(std::memory_order_relaxed)) return;
        errors->insert(std::move(why));
        outstanding.fetch_sub(waiting.size(), std::memory_order_relaxed);
        waiting.clear();
        klev::conn::Sender dropped = std::move(half);
        ended.store(true, std::memory_order_release);
    }
};

namespace {

// The hand-overs of one thread to one strand: the bytes of all of them in
// one buffer, and what to do with each slice, in order.
struct Outbox {
    struct Entry {
        std::shared_ptr<SendState> state;  // none: run `action`
        std::size_t end = 0;               // the slice is [previous end, end)
        bool too_large = false;
        std::move_only_function<void()> action;
    };
    asio::any_io_executor strand;
    std::vector<std::uint8_t> bytes;
    std::vector<Entry> entries;

    void run() {
        std::size_t begin = 0;
        for (auto& e : entries) {
            if (e.state) {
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

std::unique_ptr<Outbox> new_outbox(const asio::any_io_executor& strand) {
    std::unique_ptr<Outbox> box;
    {
        std::lock_guard lock(pool_mutex);
        if (!pool.empty()) {
            box = std::move(pool.back());
            pool.pop_back();
        }
    }
    if (!box) box = std::make_unique<Outbox>();
    box->strand = strand;
    return box;
}

void recycle(std::unique_ptr<Outbox> box) {
    box->entries.clear();
    box->bytes.clear();
    if (box->bytes.capacity() > kept_outbox_bytes) std::vector<std::uint8_t>().swap(box->bytes);
    box->strand = {};
    std::lock_guard lock(pool_mutex);
    if (pool.size() < kept_outboxes) pool.push_back(std::move(box));
}

void post(std::unique_ptr<Outbox> box) {
    const asio::any_io_executor strand = box->strand;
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

// Adds an entry for `strand`: to the open batch's outbox, else to one of its
// own posted at once.
template <class Fill>
void hand_to(const asio::any_io_executor& strand, Fill&& fill) {
    FlushBatch* batch = FlushBatch::current();
    if (batch == nullptr) {
        auto box = new_outbox(strand);
        fill(*box);
        post(std::move(box));
        return;
    }
    for (auto& box : batch_outboxes) {
        if (box->strand == strand) {
            fill(*box);
            return;
        }
    }
    if (batch_outboxes.empty()) batch->at_end(post_batch);
    batch_outboxes.push_back(new_outbox(strand));
    fill(*batch_outboxes.back());
}

asio::awaitable<void> answer_play(std::shared_ptr<SendState> state, klev::conn::ResponseSender response,
                                  skarvelons::utils::channel::Receiver<KlevResponse> answer) {
    auto decided = co_await answer.receive();
    if (!decided) {
        state->end(klev::Error::disconnected());
        co_return;
    }
    if (auto* reject = std::get_if<Reject>(&*decided)) {
        (void)co_await response.understood(std::move(reject->reason));
        state->end(klev::Error::disconnected());
        co_return;
    }
    auto success = klev::init::RawResponse::success(response.index());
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
    }
    return *this;
}

DirectSender::~DirectSender() {
    if (!state_) return;
    const asio::any_io_executor strand = state_->strand;
    // After this thread's hand-overs: they are written first.
    after_hand_overs(strand, [state = std::move(state_)] {
        state->owner_gone = true;
        state->drain();
    });
}

DirectSender DirectSender::start(klev::conn::Sender half, SharedErrors errors) {
    DirectSender out;
    out.state_ = std::make_shared<direct::SendState>(half.connection().executor(), std::move(errors));
    out.state_->half = std::move(half);
    out.state_->ready = true;
    return out;
}

DirectSender DirectSender::start_pending_response(klev::conn::ResponseSender response,
                                                  skarvelons::utils::channel::Receiver<KlevResponse> answer,
                                                  SharedErrors errors) {
    DirectSender out;
    auto executor = response.sender().connection().executor();
    out.state_ = std::make_shared<direct::SendState>(executor, std::move(errors));
    asio::co_spawn(executor, direct::answer_play(out.state_, std::move(response), std::move(answer)),
                   asio::detached);
    return out;
}

std::expected<void, MsError> DirectSender::hand_over() {
    const bool ended = state_->ended.load(std::memory_order_acquire);
    if (pending_.empty() && !too_large_) {
        if (!ended) return {};
        return std::unexpected(MsError::from(state_->errors->get()));
    }
    if (ended || state_->outstanding.load(std::memory_order_relaxed) >= SENDER_CHANNEL_CAPACITY) {
        // What was pushed is dropped, as a refused hand-over always was.
        pending_.clear();
        too_large_ = false;
        if (ended) return std::unexpected(MsError::from(state_->errors->get()));
        return std::unexpected(MsError::other(std::string(SYNC_SENDER_FULL)));
    }
    state_->outstanding.fetch_add(1, std::memory_order_relaxed);
    direct::hand_to(state_->strand, [&](direct::Outbox& box) {
        box.bytes.insert(box.bytes.end(), pending_.begin(), pending_.end());
        box.entries.push_back(direct::Outbox::Entry{state_, box.bytes.size(), too_large_, {}});
    });
    if (pending_.capacity() > kept_pending_bytes) {
        std::vector<std::uint8_t>().swap(pending_);
    } else {
        pending_.clear();
    }
    too_large_ = false;
    return {};
}

void after_hand_overs(const asio::any_io_executor& strand, std::move_only_function<void()> action) {
    direct::hand_to(strand, [&](direct::Outbox& box) {
        box.entries.push_back(direct::Outbox::Entry{nullptr, box.bytes.size(), false, std::move(action)});
    });
}

}  // namespace skarvelons::net::message_stream::networked
