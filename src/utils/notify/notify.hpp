#pragma once
// A notification that wakes every task waiting on it (stop signals, change
// notices). Nothing is stored for tasks that wait later, except through a
// ticket: a wait with a ticket taken before a notification returns at once,
// so a notification that comes while its waiter is busy is not lost.

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace skarvelons::utils::notify {

class Notify {
public:
    using Ticket = std::uint64_t;

    // Wakes every task waiting now and every ticket taken before this call.
    void notify_waiters() {
        std::map<std::uint64_t, std::shared_ptr<Channel>> woken;
        {
            std::lock_guard lock(mutex_);
            ++generation_;
            woken.swap(waiters_);
        }
        for (auto& [id, channel] : woken) channel->try_send(asio::error_code{}, true);
    }

    Ticket ticket() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }

    // Returns at the first notification after the ticket was taken.
    // Cancellable: a cancelled wait throws operation_aborted like any await.
    asio::awaitable<void> wait(Ticket ticket) {
        auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
        std::uint64_t id;
        {
            std::lock_guard lock(mutex_);
            if (generation_ != ticket) co_return;
            id = next_id_++;
            waiters_.emplace(id, channel);
        }
        struct Unregister {
            Notify* self;
            std::uint64_t id;
            ~Unregister() {
                std::lock_guard lock(self->mutex_);
                self->waiters_.erase(id);
            }
        } unregister{this, id};
        co_await channel->async_receive(asio::use_awaitable);
    }

    // Waits for the next notification from now.
    asio::awaitable<void> wait() { co_await wait(ticket()); }

private:
    // (Asio 1.22 cannot instantiate a channel of void(error_code) alone.)
    using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Channel>> waiters_;
};

}  // namespace skarvelons::utils::notify
