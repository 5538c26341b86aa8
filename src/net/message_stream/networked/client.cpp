/*
 * Implements the client's side of a match connection. try_new runs the Play handshake and accepts
 * the server's second stream. It then starts one sender task each for inputs and text, merges the
 * world and misc streams into one receiver, and waits for the first message. send routes each
 * message by type: inputs and text go to their tasks, bulk updates to a pending list. flush hands
 * stream data over before the pending datagrams go out. All tasks share one error container, which
 * receive and try_new read once the merged receiver fails.
 */
#include "net/message_stream/networked/client.hpp"

#include "log/log.hpp"
#include "net/message_stream/networked/bulk_update.hpp"

namespace skarvelons::net::message_stream::networked {

namespace quic = klev::conn::quic;

std::optional<wire::MsError> lost_by(const quic::CloseReason& reason) {
    // The four kinds caused by the peer or the idle timer are converted through from_close_reason;
    // every other listed kind falls through to the none at the end.
    switch (reason.kind) {
        case quic::CloseReason::Kind::ApplicationClosed:
        case quic::CloseReason::Kind::ConnectionClosed:
        case quic::CloseReason::Kind::Reset:
        case quic::CloseReason::Kind::TimedOut:
            return wire::MsError::from(klev::conn::from_close_reason(reason));
        case quic::CloseReason::Kind::VersionMismatch:
        case quic::CloseReason::Kind::TransportError:
        case quic::CloseReason::Kind::LocallyClosed:
        case quic::CloseReason::Kind::Refused:
            break;
    }
    return std::nullopt;
}

asio::awaitable<std::expected<ClientMessageStream::Started, std::string>> ClientMessageStream::try_new(
    quic::Connection connection, wire::Security security, wire::PlayRequest request) {
    klev::conn::ConnectionHandle handle(connection);
    wire::klev::init::Request play = wire::klev::init::request::Play{std::move(request)};
    auto init = co_await klev::conn::client_send(handle, std::move(play));
    if (!init) co_return std::unexpected(init.error().to_string());
    // If the input stream's priority cannot be set, the start fails just like a failed handshake.
    if (auto r = init->sender.set_priority(); !r) co_return std::unexpected(r.error().to_string());
    auto second = co_await handle.accept_stream();
    if (!second) co_return std::unexpected(second.error().to_string());

    // Both senders and the receiver share this container, so whichever task fails first decides
    // the error reported later.
    auto errors = std::make_shared<ErrorContainer>();
    auto updates = SenderTask<wire::message::InputPair>::start(std::move(init->sender), errors);
    auto text = SenderTask<wire::message::ClientTextInput>::start(std::move(second->sender), errors);
    ReceiverTaskBuilder builder(errors);
    builder.add_stream<wire::message::WorldMessage>(std::move(init->receiver), wire::message::WORLD_MESSAGE_LIMIT);
    builder.add_stream<wire::message::MiscMessage>(std::move(second->receiver), wire::message::MISC_MESSAGE_LIMIT);
    MessageReceiver messages = std::move(builder).build();

    auto first = co_await messages.receive();
    // The receiver ended without any message, so the reason is whatever a task stored in the
    // shared container.
    if (!first) co_return std::unexpected(errors->get().to_string());

    auto stream = std::make_unique<ClientMessageStream>(std::move(updates), std::move(text), std::move(messages),
                                                        std::move(connection), std::move(errors), security);
    co_return Started{std::move(stream), std::move(*first)};
}

std::expected<void, wire::MsError> ClientMessageStream::send(wire::message::Message m) {
    if (auto* input = std::get_if<wire::message::InputPair>(&m)) {
        updates_.push(*input);
        return {};
    }
    if (auto* text = std::get_if<wire::message::ClientTextInput>(&m)) {
        text_.push(std::move(*text));
        return {};
    }
    // Bulk updates are not sent here; they wait for flush so their datagrams follow the stream
    // data.
    if (auto* bulk = std::get_if<wire::message::BulkUpdate>(&m)) {
        pending_bulk_.push_back(std::move(*bulk));
        return {};
    }
    // Any other message type reaches not_implemented.
    wire::message_stream::not_implemented();
}

std::expected<void, wire::MsError> ClientMessageStream::send_datagram(const wire::message::BulkUpdate& update) {
    const std::size_t size = connection_.max_datagram_size();
    auto datagram = build_bulk_datagram(update, size);
    // When no run fits in the current datagram size, nothing is sent and this is not an error.
    if (!datagram) return {};
    auto r = connection_.send_datagram(*datagram);
    if (r) return {};
    // Only a lost connection is an error: a peer without datagram support, or a datagram that is
    // too large, is tolerated, since the same inputs also travel on the init stream.
    switch (r.error()) {
        case quic::DatagramError::UnsupportedByPeer:
            return {};
        case quic::DatagramError::TooLarge:
            log::warn("skarvelons::net::klev::conn", "failed sending bulk update datagram, too large");
            return {};
        case quic::DatagramError::ConnectionLost:
            break;
    }
    // The connection's close reason is preferred when there is one; otherwise a plain disconnect
    // is reported.
    if (auto reason = connection_.close_reason()) return std::unexpected(wire::MsError::from(klev::conn::from_close_reason(*reason)));
    return std::unexpected(wire::MsError::disconnected());
}

std::expected<std::optional<wire::message::Message>, wire::MsError> ClientMessageStream::receive() {
    auto next = messages_.try_receive();
    if (next) return std::optional<wire::message::Message>(std::move(*next));
    // Empty only means no message yet, so the result is none; any other receive error means the
    // channel closed, and it is reported from the shared errors.
    if (next.error() == skarvelons::net::runtime::channel::TryReceiveError::Empty) return std::optional<wire::message::Message>();
    return std::unexpected(wire::MsError::from(errors_->get()));
}

std::expected<void, wire::MsError> ClientMessageStream::send_pending_datagrams() {
    // A default-constructed expected holds success, so an empty pending list returns success.
    std::expected<void, wire::MsError> out;
    for (const wire::message::BulkUpdate& bulk : pending_bulk_) {
        out = send_datagram(bulk);
        if (!out) break;
    }
    // The list is cleared even after a failure, so updates after the failing one are dropped, not
    // retried.
    pending_bulk_.clear();
    return out;
}

std::expected<void, wire::MsError> ClientMessageStream::flush() {
    // The stream's task is woken first: by the time it writes, the datagram
    // is queued too, and one packet carries both.
    auto handed = updates_.hand_over();
    // The text hand-over is skipped once the input hand-over has failed.
    if (handed) handed = text_.hand_over();
    auto sent = send_pending_datagrams();
    // Datagrams still go out when a hand-over failed, but the hand-over's error takes precedence
    // over the datagram result.
    if (!handed) return handed;
    return sent;
}

std::optional<wire::MsError> ClientMessageStream::connection_lost() const {
    auto reason = connection_.close_reason();
    if (!reason) return std::nullopt;
    return lost_by(*reason);
}

std::chrono::nanoseconds ClientMessageStream::ping() const { return connection_.rtt(); }

}  // namespace skarvelons::net::message_stream::networked
