#pragma once
// A bounded multi-producer, single-consumer channel between threads and
// tasks. Both ends have a non-waiting form (for a game tick or a frame) and a
// waiting form (for tasks on the async runtime).
//
// The channel is open while its receiver exists and at least one sender
// exists. Once every sender is gone the receiver still gets what was queued,
// then Closed; once the receiver is gone every send fails and what was
// queued is destroyed at once (Asio's own channels discard queued items on
// close and have no sender count, hence this one).
//
//   auto [tx, rx] = channel::bounded<Message>(256);
//   co_await tx.send(msg);            // waits while full; false: receiver gone
//   auto m = rx.try_receive();        // value, or Empty / Closed

#include <asio/awaitable.hpp>

#include <cstddef>
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/runtime/notify.hpp"

namespace skarvelons::net::runtime::channel {

enum class TrySendError { Full, Closed };
enum class TryReceiveError { Empty, Closed };

namespace detail {

// A queue in one array that doubles as needed: no allocation per value (a
// deque of large values allocates a node for each one). Grown past KEEP
// slots, the array is let go once the queue is empty again.
template <class T>
class Ring {
public:
    static constexpr std::size_t KEEP = 64;

    Ring() = default;
    Ring(Ring&& o) noexcept
        : slots_(std::move(o.slots_)), head_(std::exchange(o.head_, 0)), size_(std::exchange(o.size_, 0)) {}
    Ring& operator=(Ring&& o) noexcept {
        slots_ = std::move(o.slots_);
        o.slots_.clear();
        head_ = std::exchange(o.head_, 0);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& front() { return *slots_[head_]; }
    T& back() { return *slots_[(head_ + size_ - 1) & (slots_.size() - 1)]; }
    void push_back(T&& value) {
        if (size_ == slots_.size()) grow();
        slots_[(head_ + size_) & (slots_.size() - 1)].emplace(std::move(value));
        ++size_;
    }
    void pop_front() {
        slots_[head_].reset();
        head_ = (head_ + 1) & (slots_.size() - 1);
        if (--size_ == 0) {
            head_ = 0;
            if (slots_.size() > KEEP) std::vector<std::optional<T>>().swap(slots_);
        }
    }

private:
    void grow() {
        std::vector<std::optional<T>> bigger(slots_.empty() ? 4 : 2 * slots_.size());
        for (std::size_t i = 0; i < size_; ++i) {
            bigger[i].emplace(std::move(*slots_[(head_ + i) & (slots_.size() - 1)]));
        }
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<std::optional<T>> slots_;  // a power of two long
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

template <class T>
struct State {
    explicit State(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    Ring<T> queue;
    // The queue's length, also read without the lock: an empty channel is
    // polled (every tick, for every client) without taking it.
    std::atomic<std::size_t> queued{0};
    std::size_t capacity;
    std::atomic<std::size_t> senders{1};  // changed under the lock
    bool receiver_alive = true;
    notify::Notify readable;  // an item arrived or the last sender left
    notify::Notify writable;  // room appeared or the receiver left
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& o) : state_(o.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { reset(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Puts the value in without waiting; the value is dropped on failure.
    std::expected<void, TrySendError> try_send(T value) const {
        if (!state_) return std::unexpected(TrySendError::Closed);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return std::unexpected(TrySendError::Closed);
            if (state_->queue.size() >= state_->capacity) return std::unexpected(TrySendError::Full);
            state_->queue.push_back(std::move(value));
            state_->queued.store(state_->queue.size(), std::memory_order_release);
        }
        state_->readable.notify_waiters();
        return {};
    }

    // Puts the value in without waiting, or leaves it with the caller: when
    // full, `room` is the ticket for async_wait_room (taken under the same
    // lock, so room made after this call wakes that wait).
    std::expected<void, TrySendError> try_send_or_ticket(T&& value, notify::Notify::Ticket& room) const {
        if (!state_) return std::unexpected(TrySendError::Closed);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return std::unexpected(TrySendError::Closed);
            if (state_->queue.size() >= state_->capacity) {
                room = state_->writable.ticket();
                return std::unexpected(TrySendError::Full);
            }
            state_->queue.push_back(std::move(value));
            state_->queued.store(state_->queue.size(), std::memory_order_release);
        }
        state_->readable.notify_waiters();
        return {};
    }

    // Completes once room may have appeared or the receiver left after the
    // ticket was taken (any completion token, signature void(error_code)).
    template <class Token>
    auto async_wait_room(notify::Notify::Ticket room, Token&& token) const {
        return state_->writable.async_wait(room, std::forward<Token>(token));
    }

    // Waits while the channel is full; false (value dropped) once the
    // receiver is gone.
    asio::awaitable<bool> send(T value) const {
        if (!state_) co_return false;
        auto state = state_;
        for (;;) {
            notify::Notify::Ticket ticket;
            {
                std::lock_guard lock(state->mutex);
                if (!state->receiver_alive) co_return false;
                if (state->queue.size() < state->capacity) {
                    state->queue.push_back(std::move(value));
                    state->queued.store(state->queue.size(), std::memory_order_release);
                    break;
                }
                ticket = state->writable.ticket();
            }
            co_await state->writable.wait(ticket);
        }
        state->readable.notify_waiters();
        co_return true;
    }

    // Puts the value in without waiting; when the channel is full, hands the
    // newest queued value and this one to `merge(newest, std::move(value))`
    // instead, which folds them into the queued one (for values that each
    // supersede the one before, so that the latest is never the one lost).
    // True when merged; Closed once the receiver is gone.
    template <class Merge>
    std::expected<bool, TrySendError> send_or_merge_newest(T value, Merge&& merge) const {
        if (!state_) return std::unexpected(TrySendError::Closed);
        bool merged = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return std::unexpected(TrySendError::Closed);
            if (state_->queue.size() >= state_->capacity && !state_->queue.empty()) {
                merge(state_->queue.back(), std::move(value));
                merged = true;
            } else {
                state_->queue.push_back(std::move(value));
                state_->queued.store(state_->queue.size(), std::memory_order_release);
            }
        }
        state_->readable.notify_waiters();
        return merged;
    }

    // Waits until the receiver is gone.
    asio::awaitable<void> closed() const {
        if (!state_) co_return;
        auto state = state_;
        for (;;) {
            notify::Notify::Ticket ticket;
            {
                std::lock_guard lock(state->mutex);
                if (!state->receiver_alive) co_return;
                ticket = state->writable.ticket();
            }
            co_await state->writable.wait(ticket);
        }
    }

    // True once the receiver is gone.
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // Gives up this sending end now.
    void reset() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_waiters();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    explicit operator bool() const { return state_ != nullptr; }

    // The next value without waiting.
    std::expected<T, TryReceiveError> try_receive() {
        if (!state_) return std::unexpected(TryReceiveError::Closed);
        // Empty with a sender left (senders only fall to 0 from here, so it
        // held when the queue was seen empty): no lock needed.
        if (state_->queued.load(std::memory_order_acquire) == 0 &&
            state_->senders.load(std::memory_order_acquire) != 0) {
            return std::unexpected(TryReceiveError::Empty);
        }
        std::optional<T> out;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) {
                return std::unexpected(state_->senders == 0 ? TryReceiveError::Closed : TryReceiveError::Empty);
            }
            out.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
            state_->queued.store(state_->queue.size(), std::memory_order_release);
        }
        state_->writable.notify_waiters();
        return std::move(*out);
    }

    // Every value queued now, appended to `out` in order, with one lock for
    // all of them; the count (at least one), or Empty / Closed as
    // try_receive would answer.
    std::expected<std::size_t, TryReceiveError> try_receive_all(std::vector<T>& out) {
        if (!state_) return std::unexpected(TryReceiveError::Closed);
        if (state_->queued.load(std::memory_order_acquire) == 0 &&
            state_->senders.load(std::memory_order_acquire) != 0) {
            return std::unexpected(TryReceiveError::Empty);
        }
        std::size_t n = 0;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) {
                return std::unexpected(state_->senders == 0 ? TryReceiveError::Closed : TryReceiveError::Empty);
            }
            n = state_->queue.size();
            out.reserve(out.size() + n);
            while (!state_->queue.empty()) {
                out.push_back(std::move(state_->queue.front()));
                state_->queue.pop_front();
            }
            state_->queued.store(0, std::memory_order_release);
        }
        state_->writable.notify_waiters();
        return n;
    }

    // Waits for the next value; none once every sender is gone and the
    // queue is drained.
    asio::awaitable<std::optional<T>> receive() {
        if (!state_) co_return std::nullopt;
        auto state = state_;
        std::optional<T> out;
        for (;;) {
            notify::Notify::Ticket ticket;
            {
                std::lock_guard lock(state->mutex);
                if (!state->queue.empty()) {
                    out.emplace(std::move(state->queue.front()));
                    state->queue.pop_front();
                    state->queued.store(state->queue.size(), std::memory_order_release);
                    break;
                }
                if (state->senders == 0) co_return std::nullopt;
                ticket = state->readable.ticket();
            }
            co_await state->readable.wait(ticket);
        }
        state->writable.notify_waiters();
        co_return out;
    }

    // Values waiting now.
    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    // Closes the channel for the senders and destroys what was queued.
    void reset() {
        if (!state_) return;
        detail::Ring<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            std::swap(dropped, state_->queue);
            state_->queued.store(0, std::memory_order_release);
        }
        state_->writable.notify_waiters();
        state_.reset();
        // Queued values die here, outside the lock: they may own channels too.
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    auto state = std::make_shared<detail::State<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace skarvelons::net::runtime::channel
