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
#include "net/klev/init/play_request.hpp"
#include "net/message/message.hpp"
#include "net/message_stream/message_stream.hpp"
#include "net/message_stream/networked/error_container.hpp"
#include "net/message_stream/networked/receiver_task.hpp"
#include "net/message_stream/networked/sender_task.hpp"

namespace skarvelons::net::message_stream::networked {

class ClientMessageStream final : public MessageStream {
public:
    struct Started {
        std::unique_ptr<ClientMessageStream> stream;
        message::Message first;  // a game server always sends InitWorld first
    };

    // The Play handshake, the two streams and their tasks, then the first
    // message. Failures are texts ("response: understod request but failed:
    // ..." for a refusal). The caller bounds the whole in time.
    static asio::awaitable<std::expected<Started, std::string>> try_new(klev::conn::quic::Connection connection,
                                                                        Security security, PlayRequest request);

    std::expected<void, MsError> send(message::Message message) override;
    std::expected<std::optional<message::Message>, MsError> receive() override;
    std::expected<void, MsError> flush() override;
    bool is_networked() const override { return true; }
    std::chrono::nanoseconds ping() const override;
    Security security() const override { return security_; }

    ClientMessageStream(SenderTask<message::InputPair> updates, SenderTask<message::ClientTextInput> text,
                        MessageReceiver messages, klev::conn::quic::Connection connection, SharedErrors errors,
                        Security security)
        : updates_(std::move(updates)),
          text_(std::move(text)),
          messages_(std::move(messages)),
          connection_(std::move(connection)),
          errors_(std::move(errors)),
          security_(security) {}

private:
    std::expected<void, MsError> send_datagram(const message::BulkUpdate& update);
    std::expected<void, MsError> send_pending_datagrams();

    SenderTask<message::InputPair> updates_;
    SenderTask<message::ClientTextInput> text_;
    MessageReceiver messages_;
    klev::conn::quic::Connection connection_;
    SharedErrors errors_;
    Security security_;
    // Bulk updates sent since the last flush, in order.
    std::vector<message::BulkUpdate> pending_bulk_;
};

}  // namespace skarvelons::net::message_stream::networked
