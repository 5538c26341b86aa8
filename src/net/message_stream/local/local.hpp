#pragma once
// One end of an in-process pair of message channels: the hosting player's
// connection to its own server, and the game server's side of a singleplayer
// game. Messages move as they are; nothing is encoded.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "net/connection_listener/connection_listener.hpp"
#include "net/message/message.hpp"
#include "net/message_stream/message_stream.hpp"
#include "utils/channel/channel.hpp"

namespace skarvelons::net::message_stream::local {

// Room in each direction; a reader that stops reading fills it and the
// writer's stream ends with "sync sender is full".
inline constexpr std::size_t LOCAL_CHANNEL_CAPACITY = 14400;

class LocalMessageStream final : public MessageStream, public connection_listener::IncomingConnection {
public:
    // Two connected ends: what one sends the other receives.
    static std::pair<LocalMessageStream, LocalMessageStream> new_pair(
        std::size_t capacity = LOCAL_CHANNEL_CAPACITY);

    LocalMessageStream(LocalMessageStream&&) noexcept = default;
    LocalMessageStream& operator=(LocalMessageStream&&) noexcept = default;

    std::expected<void, MsError> send(message::Message message) override;
    std::expected<std::optional<message::Message>, MsError> receive() override;
    std::expected<void, MsError> flush() override { return {}; }
    bool is_networked() const override { return false; }
    std::string source() const override { return "local"; }
    std::chrono::nanoseconds ping() const override { return std::chrono::nanoseconds{0}; }
    Security security() const override { return Security::Secure; }

    // As an incoming connection: accepting gives this same end as the
    // client's stream; rejecting destroys it (the reason has nowhere to go).
    BoxedMessageStream accept(connection_listener::BoxedIncoming self) override;
    void reject(connection_listener::BoxedIncoming self, std::string reason) override;

private:
    LocalMessageStream(skarvelons::utils::channel::Sender<message::Message> out, skarvelons::utils::channel::Receiver<message::Message> in)
        : outgoing_(std::move(out)), incoming_(std::move(in)) {}

    skarvelons::utils::channel::Sender<message::Message> outgoing_;
    skarvelons::utils::channel::Receiver<message::Message> incoming_;
};

}  // namespace skarvelons::net::message_stream::local

namespace skarvelons::net::message_stream {
using local::LocalMessageStream;
}
