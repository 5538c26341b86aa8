#pragma once
// The owner's handle on a background task that writes one family to one
// stream: `push` collects items, `hand_over` (on flush) passes the whole list
// to the task without waiting (an empty one stays). The task encodes and writes each list with
// one flush; 256 lists waiting is the only back-pressure, after which a
// hand-over fails with "sync sender is full".

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/error_container.hpp"
#include "net/runtime/channel.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::net::message_stream::networked {

inline constexpr std::size_t SENDER_CHANNEL_CAPACITY = 256;

// The game server's answer to a Play request.
struct Accept {};
struct Reject {
    std::string reason;
};
using KlevResponse = std::variant<Accept, Reject>;

// The loop of every sending task: writes each list handed over until the
// handle is gone (then Disconnected) or a write fails (then that error).
template <class M>
asio::awaitable<void> sender_loop(skarvelons::net::runtime::channel::Receiver<std::vector<M>> lists, klev::conn::Sender half,
                                  SharedErrors errors) {
    for (;;) {
        auto list = co_await lists.receive();
        if (!list) {
            errors->insert(wire::klev::Error::disconnected());
            co_return;
        }
        if (list->empty()) continue;
        if (auto r = co_await half.send_many(*list); !r) {
            errors->insert(r.error());
            co_return;
        }
    }
}

template <class M>
class SenderTask {
public:
    SenderTask() = default;

    // Starts the task on the connection's executor.
    static SenderTask start(klev::conn::Sender half, SharedErrors errors) {
        auto [tx, rx] = skarvelons::net::runtime::channel::bounded<std::vector<M>>(SENDER_CHANNEL_CAPACITY);
        auto executor = half.connection().executor();
        asio::co_spawn(executor, sender_loop<M>(std::move(rx), std::move(half), errors), asio::detached);
        return SenderTask(std::move(tx), std::move(errors));
    }

    void push(M item) { pending_.push_back(std::move(item)); }

    // Hands the pending list to the task. An empty list is not handed over
    // (it would only wake the task, every tick, on every connection), but a
    // task that has ended is still reported.
    std::expected<void, wire::MsError> hand_over() {
        if (pending_.empty()) {
            if (!channel_.is_closed()) return {};
            return std::unexpected(wire::MsError::from(errors_->get()));
        }
        std::vector<M> list = std::move(pending_);
        pending_ = {};
        auto r = channel_.try_send(std::move(list));
        if (r) return {};
        if (r.error() == skarvelons::net::runtime::channel::TrySendError::Full) {
            return std::unexpected(wire::MsError::other(std::string(wire::message_stream::SYNC_SENDER_FULL)));
        }
        return std::unexpected(wire::MsError::from(errors_->get()));
    }

private:
    SenderTask(skarvelons::net::runtime::channel::Sender<std::vector<M>> tx, SharedErrors errors)
        : channel_(std::move(tx)), errors_(std::move(errors)) {}

    std::vector<M> pending_;
    skarvelons::net::runtime::channel::Sender<std::vector<M>> channel_;
    SharedErrors errors_;
};

}  // namespace skarvelons::net::message_stream::networked
