#pragma once
// One background task per receiving stream half: it reads framed items,
// decodes each as one value of its family and hands it on as a Message
// through the connection's one message channel (room for 256 messages).

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "net/klev/conn/conn.hpp"
#include "net/message/message.hpp"
#include "net/message_stream/networked/error_container.hpp"
#include "utils/channel/channel.hpp"

namespace skarvelons::net::message_stream::networked {

inline constexpr std::size_t MESSAGE_CHANNEL_CAPACITY = 256;
// The application close code of a connection whose peer sent an item that
// is over its limit or undecodable.
inline constexpr std::uint64_t PROTOCOL_VIOLATION_CODE = 1;

using MessageSender = skarvelons::utils::channel::Sender<message::Message>;
using MessageReceiver = skarvelons::utils::channel::Receiver<message::Message>;

// Reads until the stream fails, an item is too long or undecodable (the
// error is stored) or the stream's owner is gone (Disconnected is stored).
// A peer that breaks the framing or the encoding loses the whole
// connection: the other tasks then end too, and the stream reports this
// task's error, the first one stored.
template <class F>
asio::awaitable<void> receiver_loop(klev::conn::Receiver half, std::uint32_t limit, MessageSender messages,
                                    SharedErrors errors) {
    for (;;) {
        auto item = co_await half.template recv<F>(limit);
        if (!item) {
            errors->insert(item.error());
            if (item.error().kind() == klev::Error::Kind::Deserialisation) {
                half.connection().close(PROTOCOL_VIOLATION_CODE, item.error().to_string());
            }
            co_return;
        }
        // Named, not a temporary inside the co_await (g++ 12 mishandles those).
        message::Message m(std::move(*item));
        if (!co_await messages.send(std::move(m))) {
            errors->insert(klev::Error::disconnected());
            co_return;
        }
    }
}

class ReceiverTaskBuilder {
public:
    explicit ReceiverTaskBuilder(SharedErrors errors) : errors_(std::move(errors)) {
        auto [tx, rx] = skarvelons::utils::channel::bounded<message::Message>(MESSAGE_CHANNEL_CAPACITY);
        sender_ = std::move(tx);
        receiver_ = std::move(rx);
    }

    // Starts a receiving task for family F on the half's connection executor.
    template <class F>
    void add_stream(klev::conn::Receiver half, std::uint32_t limit) {
        auto executor = half.connection().executor();
        asio::co_spawn(executor, receiver_loop<F>(std::move(half), limit, sender_, errors_), asio::detached);
    }

    // A further sending end, for a producer that is not a stream.
    MessageSender sender() const { return sender_; }

    // Lets go of the builder's own sending end: from now on the channel is
    // open exactly while some task holds one.
    MessageReceiver build() && {
        sender_.reset();
        errors_.reset();
        return std::move(receiver_);
    }

private:
    SharedErrors errors_;
    MessageSender sender_;
    MessageReceiver receiver_;
};

}  // namespace skarvelons::net::message_stream::networked
