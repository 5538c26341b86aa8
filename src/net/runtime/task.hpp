#pragma once
// A background job on the async runtime whose outcome (a value or an error
// text) its owner polls once per frame. Dropping the handle cancels the job:
// it runs no further than its next suspension point and never delivers.
//
//   auto task = Task<int>::run(executor, compute());   // compute(): awaitable<Outcome>
//   ...once per frame...
//   if (auto outcome = task.get()) use(*outcome);
//
// A Task must be dropped before its runtime is destroyed.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace skarvelons::net::runtime::task {

template <class T>
class Task {
public:
    using Outcome = std::expected<T, std::string>;

    // Spawns the operation on the executor's runtime and returns at once,
    // before the job has run.
    static Task run(const asio::any_io_executor& executor, asio::awaitable<Outcome> operation) {
        auto shared = std::make_shared<Shared>(asio::make_strand(executor));
        asio::co_spawn(shared->strand, deliver(shared, std::move(operation)),
                       asio::bind_cancellation_slot(shared->cancel.slot(), [shared](std::exception_ptr) {
                           // A cancelled or failed job ends here without an outcome.
                       }));
        return Task(std::move(shared));
    }

    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            cancel();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    // Non-blocking, allocation-free. The outcome comes exactly once; before
    // it, after it, and for a job that ended without one, nothing.
    std::optional<Outcome> get() {
        if (!shared_ || shared_->state.load(std::memory_order_acquire) != State::Ready) return std::nullopt;
        shared_->state.store(State::Taken, std::memory_order_relaxed);
        std::optional<Outcome> out = std::move(shared_->outcome);
        shared_->outcome.reset();
        return out;
    }

private:
    enum class State : unsigned char { Running, Ready, Taken, Dropped };

    struct Shared {
        explicit Shared(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}
        asio::strand<asio::any_io_executor> strand;
        // Emitted only on the strand, where the job runs.
        asio::cancellation_signal cancel;
        std::atomic<State> state{State::Running};
        std::optional<Outcome> outcome;
    };

    explicit Task(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    static asio::awaitable<void> deliver(std::shared_ptr<Shared> shared, asio::awaitable<Outcome> operation) {
        Outcome result = co_await std::move(operation);
        // The handle may have gone meanwhile; then the outcome is dropped here.
        if (shared->state.load(std::memory_order_acquire) != State::Running) co_return;
        shared->outcome.emplace(std::move(result));
        State expected = State::Running;
        if (!shared->state.compare_exchange_strong(expected, State::Ready, std::memory_order_acq_rel)) {
            shared->outcome.reset();
        }
    }

    void cancel() {
        if (!shared_) return;
        State previous = shared_->state.exchange(State::Dropped, std::memory_order_acq_rel);
        if (previous == State::Running) {
            asio::post(shared_->strand, [shared = shared_] { shared->cancel.emit(asio::cancellation_type::all); });
        } else if (previous == State::Ready) {
            shared_->outcome.reset();
        }
        shared_.reset();
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace skarvelons::net::runtime::task
