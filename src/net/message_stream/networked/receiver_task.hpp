#pragma once
// The receiving side of one networked connection: each receiving stream
// half decodes its framed items as one value of its family each, straight
// from the received bytes on the connection's strand, and hands them on as
// Messages through the connection's one message channel (room for 256
// messages). A full channel stops the reading until there is room again.

#include <asio/bind_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/error_container.hpp"
#include "net/runtime/channel.hpp"
#include "wire/message/message.hpp"

namespace skarvelons::net::message_stream::networked {

inline constexpr std::size_t MESSAGE_CHANNEL_CAPACITY = 256;
// The application close code of a connection whose peer sent an item that
// is over its limit or undecodable.
inline constexpr std::uint64_t PROTOCOL_VIOLATION_CODE = 1;

using MessageSender = skarvelons::net::runtime::channel::Sender<wire::message::Message>;
using MessageReceiver = skarvelons::net::runtime::channel::Receiver<wire::message::Message>;

// Wakes `waker`'s sink on its strand once the channel may have room (or its
// receiver left), unless such a wait is already registered.
inline void wait_for_room(const MessageSender& messages, skarvelons::net::runtime::notify::Notify::Ticket room,
                          const klev::conn::quic::Connection& connection,
                          const klev::conn::quic::SinkWaker& waker, std::shared_ptr<bool>& waiting) {
    if (*waiting) return;
    *waiting = true;
    messages.async_wait_room(room, asio::bind_executor(connection.executor(),
                                                       [waker, waiting](const asio::error_code&) {
                                                           *waiting = false;
                                                           waker();
                                                       }));
}

// Reads until the stream fails, an item is too long or undecodable (the
// error is stored) or the stream's owner is gone (Disconnected is stored).
// A peer that breaks the framing or the encoding loses the whole
// connection: the other readers then end too, and the stream reports this
// reader's error, the first one stored.
template <class F>
class ItemSink final : public klev::conn::quic::StreamSink {
public:
    ItemSink(klev::conn::quic::Connection connection, std::uint32_t limit, MessageSender messages,
             SharedErrors errors)
        : connection_(std::move(connection)),
          frames_(limit),
          messages_(std::move(messages)),
          errors_(std::move(errors)) {}

    Taken on_data(std::span<const std::uint8_t> data,
                  const std::optional<klev::conn::quic::StreamError>& end) override {
        std::size_t used = 0;
        for (;;) {
            const std::size_t before = used;
            auto item = frames_.next(data, used);
            if (!item) return fail(item.error(), used);
            if (!*item) break;
            auto value = skarvelons::utils::encoding::decode<F>((*item)->bytes);
            if (!value) return fail(wire::klev::Error::from_encoding(value.error()), used);
            wire::message::Message m(std::move(*value));
            skarvelons::net::runtime::notify::Notify::Ticket room = 0;
            auto sent = messages_.try_send_or_ticket(std::move(m), room);
            if (!sent && sent.error() == skarvelons::net::runtime::channel::TrySendError::Full) {
                // The item is read again once there is room: in place it
                // stays in the stream's buffer, gathered it stays here.
                if (!(*item)->gathered) used = before;
                wait_for_room(messages_, room, connection_, waker(), waiting_);
                return Taken{used, false};
            }
            if (!sent) {
                errors_->insert(wire::klev::Error::disconnected());
                return Taken{used, true};
            }
            if ((*item)->gathered) frames_.done();
        }
        if (!end) return Taken{used, false};
        // Ended, possibly inside an item.
        errors_->insert(klev::conn::from_stream_error(*end, connection_));
        return Taken{used, true};
    }

private:
    Taken fail(wire::klev::Error error, std::size_t used) {
        const bool violation = error.kind() == wire::klev::Error::Kind::Deserialisation;
        std::string text = violation ? error.to_string() : std::string();
        errors_->insert(std::move(error));
        if (violation) connection_.close(PROTOCOL_VIOLATION_CODE, text);
        return Taken{used, true};
    }

    klev::conn::quic::Connection connection_;
    klev::conn::FrameReader frames_;
    MessageSender messages_;
    SharedErrors errors_;
    std::shared_ptr<bool> waiting_ = std::make_shared<bool>(false);
};

class ReceiverTaskBuilder {
public:
    explicit ReceiverTaskBuilder(SharedErrors errors) : errors_(std::move(errors)) {
        auto [tx, rx] = skarvelons::net::runtime::channel::bounded<wire::message::Message>(MESSAGE_CHANNEL_CAPACITY);
        sender_ = std::move(tx);
        receiver_ = std::move(rx);
    }

    // Starts reading the half's items of family F on its connection's strand.
    template <class F>
    void add_stream(klev::conn::Receiver half, std::uint32_t limit) {
        klev::conn::quic::Connection connection = half.connection();
        quic_read_into<F>(std::move(half).into_inner(), std::move(connection), limit);
    }

    // A further sending end, for a producer that is not a stream.
    MessageSender sender() const { return sender_; }

    // Lets go of the builder's own sending end: from now on the channel is
    // open exactly while some reader holds one.
    MessageReceiver build() && {
        sender_.reset();
        errors_.reset();
        return std::move(receiver_);
    }

private:
    template <class F>
    void quic_read_into(klev::conn::quic::Receiver half, klev::conn::quic::Connection connection,
                        std::uint32_t limit) {
        klev::conn::quic::read_into(std::move(half),
                                    std::make_unique<ItemSink<F>>(std::move(connection), limit, sender_, errors_));
    }

    SharedErrors errors_;
    MessageSender sender_;
    MessageReceiver receiver_;
};

}  // namespace skarvelons::net::message_stream::networked
