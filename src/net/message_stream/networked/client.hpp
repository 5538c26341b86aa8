#pragma once
// The client's side of a match connection over QUIC. Inputs go out on the
// init stream (and, redundantly, in datagrams), chat and commands on the
// server's second stream; world and misc messages come in on the two streams.
// A frame's datagram waits for the flush and is queued after the stream
// data is handed over, so both usually leave in one packet.

#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/error_container.hpp"
#include "net/message_stream/networked/receiver_task.hpp"
#include "net/message_stream/networked/sender_task.hpp"
#include "wire/klev/init/play_request.hpp"
#include "wire/message/message.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::net::message_stream::networked {

// How a connection that ended from outside (the peer's close or reset, the
// idle time-out) is reported; none for an end of this side's making (a
// local close, a protocol failure found here) or one before it was open.
std::optional<wire::MsError> lost_by(const klev::conn::quic::CloseReason& reason);

class ClientMessageStream final : public wire::message_stream::MessageStream {
public:
    struct Started {
        std::unique_ptr<ClientMessageStream> stream;
        wire::message::Message first;  // a game server always sends InitWorld first
    };

    // The Play handshake, the two streams and their tasks, then the first
    // message. Failures are texts ("response: understod request but failed:
    // ..." for a refusal). The caller bounds the whole in time.
    static asio::awaitable<std::expected<Started, std::string>> try_new(klev::conn::quic::Connection connection,
                                                                        wire::Security security, wire::PlayRequest request);

    std::expected<void, wire::MsError> send(wire::message::Message message) override;
    std::expected<std::optional<wire::message::Message>, wire::MsError> receive() override;
    std::expected<void, wire::MsError> flush() override;
    bool is_networked() const override { return true; }
    std::optional<wire::MsError> connection_lost() const override;
    std::chrono::nanoseconds ping() const override;
    wire::Security security() const override { return security_; }

    ClientMessageStream(SenderTask<wire::message::InputPair> updates, SenderTask<wire::message::ClientTextInput> text,
                        MessageReceiver messages, klev::conn::quic::Connection connection, SharedErrors errors,
                        wire::Security security)
        : updates_(std::move(updates)),
          text_(std::move(text)),
          messages_(std::move(messages)),
          connection_(std::move(connection)),
          errors_(std::move(errors)),
          security_(security) {}

private:
    std::expected<void, wire::MsError> send_datagram(const wire::message::BulkUpdate& update);
    std::expected<void, wire::MsError> send_pending_datagrams();

    SenderTask<wire::message::InputPair> updates_;
    SenderTask<wire::message::ClientTextInput> text_;
    MessageReceiver messages_;
    klev::conn::quic::Connection connection_;
    SharedErrors errors_;
    wire::Security security_;
    // Bulk updates sent since the last flush, in order.
    std::vector<wire::message::BulkUpdate> pending_bulk_;
};

}  // namespace skarvelons::net::message_stream::networked
