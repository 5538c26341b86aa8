#include "net/message_stream/local/local.hpp"

namespace skarvelons::net::message_stream::local {

namespace channel = skarvelons::utils::channel;

std::pair<LocalMessageStream, LocalMessageStream> LocalMessageStream::new_pair(std::size_t capacity) {
    auto [tx0, rx0] = channel::bounded<message::Message>(capacity);
    auto [tx1, rx1] = channel::bounded<message::Message>(capacity);
    return {LocalMessageStream(std::move(tx0), std::move(rx1)), LocalMessageStream(std::move(tx1), std::move(rx0))};
}

std::expected<void, MsError> LocalMessageStream::send(message::Message message) {
    auto sent = outgoing_.try_send(std::move(message));
    if (sent) return {};
    if (sent.error() == channel::TrySendError::Full) return std::unexpected(MsError::other(std::string(SYNC_SENDER_FULL)));
    return std::unexpected(MsError::disconnected());
}

std::expected<std::optional<message::Message>, MsError> LocalMessageStream::receive() {
    auto next = incoming_.try_receive();
    if (next) return std::optional<message::Message>(std::move(*next));
    if (next.error() == channel::TryReceiveError::Empty) return std::optional<message::Message>();
    return std::unexpected(MsError::disconnected());
}

BoxedMessageStream LocalMessageStream::accept(connection_listener::BoxedIncoming self) {
    auto* end = static_cast<LocalMessageStream*>(self.release());
    return BoxedMessageStream(end);
}

void LocalMessageStream::reject(connection_listener::BoxedIncoming self, std::string) { self.reset(); }

}  // namespace skarvelons::net::message_stream::local
