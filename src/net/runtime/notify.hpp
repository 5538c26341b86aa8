#pragma once
// A notification that wakes every task waiting on it (stop signals, change
// notices). Nothing is stored for tasks that wait later, except through a
// ticket: a wait with a ticket taken before a notification returns at once,
// so a notification that comes while its waiter is busy is not lost.
//
// A waiter keeps only its completion handler and a work guard of the
// handler's executor: the waiting task's context cannot finish while the
// waiter is registered, and waking means posting the handler there and
// dropping the guard. Nothing that belongs to the waiter's context (such as
// an Asio channel) is ever destroyed by the notifying thread, which may be
// running after that context is gone.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace skarvelons::net::runtime::notify {

class Notify {
public:
    using Ticket = std::uint64_t;

    Notify() = default;
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;

    ~Notify() {
        // Waiters left behind end as aborted rather than hanging their
        // contexts forever.
        std::unique_ptr<Waiter> left;
        {
            std::lock_guard lock(state_->mutex);
            left = state_->take_before(UINT64_MAX);
        }
        complete_all(std::move(left), asio::error::operation_aborted);
    }

    // Wakes every task waiting now and every ticket taken before this call.
    // Without waiters it takes no lock: a channel notifies on every value.
    void notify_waiters() {
        // The generation goes up before the waiter count is read, and a
        // waiter counts itself before it reads the generation (both
        // sequentially consistent): a waiter either sees this notification
        // and does not wait, or is seen here and woken below.
        const Ticket now = state_->generation.fetch_add(1, std::memory_order_seq_cst) + 1;
        if (state_->waiters.load(std::memory_order_seq_cst) == 0) return;
        std::unique_ptr<Waiter> woken;
        {
            std::lock_guard lock(state_->mutex);
            // Only those that waited on a ticket from before `now`: one that
            // registered after the increment waits for the next call.
            woken = state_->take_before(now);
        }
        // Handlers are posted and released outside the lock: releasing one
        // may end a coroutine that touches this object again.
        complete_all(std::move(woken), asio::error_code{});
    }

    Ticket ticket() const { return state_->generation.load(std::memory_order_seq_cst); }

    // The wait below for any completion token, signature void(error_code).
    template <class Token>
    auto async_wait(Ticket ticket, Token&& token) {
        return asio::async_initiate<Token, void(asio::error_code)>(
            [state = state_, ticket](auto handler) { start(state, ticket, std::move(handler)); }, token);
    }

    // Returns at the first notification after the ticket was taken.
    // Cancellable: a cancelled wait throws operation_aborted like any await
    // and is no longer registered.
    asio::awaitable<void> wait(Ticket ticket) {
        if (this->ticket() != ticket) co_return;
        co_await async_wait(ticket, asio::use_awaitable);
    }

    // Waits for the next notification from now.
    asio::awaitable<void> wait() { co_await wait(ticket()); }

private:
    // Waiters form a list in the order they came (no container node to
    // allocate per wait).
    struct Waiter {
        virtual ~Waiter() = default;
        // Posts the handler to its executor; the waiter is done afterwards.
        virtual void complete(asio::error_code ec) = 0;
        std::uint64_t id = 0;
        Ticket ticket = 0;
        std::unique_ptr<Waiter> next;
    };

    static void complete_all(std::unique_ptr<Waiter> first, asio::error_code ec) {
        while (first) {
            std::unique_ptr<Waiter> rest = std::move(first->next);
            first->complete(ec);
            first = std::move(rest);
        }
    }

    template <class Handler>
    struct WaiterFor final : Waiter {
        using Executor = asio::associated_executor_t<Handler>;
        explicit WaiterFor(Handler h)
            : executor(asio::get_associated_executor(h)), guard(executor), handler(std::move(h)) {}
        void complete(asio::error_code ec) override {
            asio::post(executor, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
            guard.reset();
        }
        Executor executor;
        asio::executor_work_guard<Executor> guard;
        Handler handler;
    };

    struct State {
        std::mutex mutex;
        std::atomic<Ticket> generation{0};
        // Waiters in the list; changed under the mutex, read without it.
        std::atomic<std::size_t> waiters{0};
        std::atomic<std::uint64_t> next_id{0};
        std::unique_ptr<Waiter> head;
        Waiter* tail = nullptr;

        void append(std::unique_ptr<Waiter> w) {
            Waiter* raw = w.get();
            if (tail) tail->next = std::move(w);
            else head = std::move(w);
            tail = raw;
        }
        // The waiters whose ticket is below `generation`, unlinked. A waiter
        // is listed only while its ticket is the current generation, so
        // tickets never fall along the list: they are a prefix.
        std::unique_ptr<Waiter> take_before(Ticket generation) {
            std::unique_ptr<Waiter>* at = &head;
            std::size_t n = 0;
            while (*at && (*at)->ticket < generation) {
                at = &(*at)->next;
                ++n;
            }
            if (n == 0) return nullptr;
            std::unique_ptr<Waiter> taken = std::move(head);
            head = std::move(*at);  // `at` points into the taken part
            if (!head) tail = nullptr;
            waiters.fetch_sub(n, std::memory_order_relaxed);
            return taken;
        }
        // The waiter with this id, unlinked; none when it was woken already.
        std::unique_ptr<Waiter> take(std::uint64_t id) {
            Waiter* prev = nullptr;
            for (std::unique_ptr<Waiter>* at = &head; *at; at = &(*at)->next) {
                if ((*at)->id != id) {
                    prev = at->get();
                    continue;
                }
                std::unique_ptr<Waiter> found = std::move(*at);
                *at = std::move(found->next);
                if (tail == found.get()) tail = prev;
                waiters.fetch_sub(1, std::memory_order_relaxed);
                return found;
            }
            return nullptr;
        }
    };

    template <class Handler>
    static void start(const std::shared_ptr<State>& state, Ticket ticket, Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_unique<WaiterFor<Handler>>(std::move(handler));
        const std::uint64_t id = state->next_id.fetch_add(1, std::memory_order_relaxed);
        waiter->id = id;
        // The slot is set before the waiter can be woken: once it is
        // registered, its task may resume on another thread at any time.
        if (slot.is_connected()) {
            // Runs on the waiting task's side; finds nothing once woken, and
            // holds the state weakly so a late signal after this object is
            // gone does nothing.
            slot.assign([weak = std::weak_ptr<State>(state), id](asio::cancellation_type) {
                auto state = weak.lock();
                if (!state) return;
                std::unique_ptr<Waiter> cancelled;
                {
                    std::lock_guard lock(state->mutex);
                    cancelled = state->take(id);
                }
                if (cancelled) cancelled->complete(asio::error::operation_aborted);
            });
        }
        waiter->ticket = ticket;
        {
            std::lock_guard lock(state->mutex);
            // Counted before the generation is read (see notify_waiters).
            state->waiters.fetch_add(1, std::memory_order_seq_cst);
            if (state->generation.load(std::memory_order_seq_cst) == ticket) {
                state->append(std::move(waiter));
                return;
            }
            state->waiters.fetch_sub(1, std::memory_order_relaxed);
        }
        waiter->complete(asio::error_code{});  // notified in the meantime
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace skarvelons::net::runtime::notify
