#pragma once
// The game server's side of a match connection over QUIC. The endpoint
// builds an IncomingServerMessageStream right after routing a Play request;
// the game server accepts it (and gets the ServerMessageStream) or rejects
// it with a reason the client is shown.

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/direct_sender.hpp"
#include "net/message_stream/networked/error_container.hpp"
#include "net/message_stream/networked/receiver_task.hpp"
#include "net/message_stream/networked/sender_task.hpp"
#include "wire/connection_listener/connection_listener.hpp"
#include "wire/message/message.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::net::message_stream::networked {

inline constexpr std::string_view SERVER_SHUTTING_DOWN = "server shutting down";
// How long a closed stream's last messages may take to reach the client
// before the connection closes regardless.
inline constexpr std::chrono::milliseconds CLOSE_DRAIN_LIMIT{10000};
// The answer of a connection that its game server dropped undecided (the
// game ended before its next tick): the client is told, not left waiting.
inline constexpr std::string_view GAME_SERVER_STOPPED = "game server stopped";

// Tells whoever keeps count (the endpoint's cool-downs) once a stream is
// destroyed after its client was removed against its will, and why.
using RemovalReport = std::function<void(const wire::Removal& why)>;

// "192.0.2.7:4080", "[2001:db8::1]:4080".
std::string socket_address_text(const asio::ip::udp::endpoint& address);

class ServerMessageStream final : public wire::message_stream::MessageStream {
public:
    ServerMessageStream(const ServerMessageStream&) = delete;
    ServerMessageStream& operator=(const ServerMessageStream&) = delete;
    // After the game removed the client (mark_removed), or a flush found a
    // sender full, the connection is closed with the removal's reason: its
    // peer would otherwise keep the connection (and what waits for it) for
    // as long as it answers. Either, or a received item the stream refused,
    // is reported.
    ~ServerMessageStream() override;

    ServerMessageStream(DirectSender world, DirectSender misc,
                        asio::ip::udp::endpoint peer, MessageReceiver messages,
                        klev::conn::quic::Connection connection, SharedErrors errors)
        : world_(std::move(world)),
          misc_(std::move(misc)),
          peer_(peer),
          messages_(std::move(messages)),
          connection_(std::move(connection)),
          errors_(std::move(errors)) {}

    std::expected<void, wire::MsError> send(wire::message::Message message) override;
    // Frames the message once for every stream it is given to.
    std::expected<void, wire::MsError> send_shared(const wire::SharedMessage& message) override;
    std::expected<std::optional<wire::message::Message>, wire::MsError> receive() override;
    // Takes everything queued at once.
    std::expected<void, wire::MsError> receive_all(std::vector<wire::message::Message>& out) override;
    std::expected<void, wire::MsError> flush() override;
    bool is_networked() const override { return true; }
    // Closes the whole connection with the reason "server shutting down".
    void close_impl() override;
    std::string source() const override { return socket_address_text(peer_); }
    std::chrono::nanoseconds ping() const override;
    // The server side does not know how the client verified it.
    wire::Security security() const override;
    // Watched by the game: the send-ahead limit is lifted for the connection.
    void set_reading_watched(bool watched) override;
    void mark_removed(wire::Removal why) override { removed_ = why; }
    // The game's removal, or the stream's own once a flush found a sender
    // full: the client fell as far behind as the sender had been held back.
    std::optional<wire::Removal> removal() const override { return removed_; }

    void set_removal_report(RemovalReport report) { report_ = std::move(report); }

private:
    // Notes a receive error that is the client's doing.
    wire::MsError receive_error();

    DirectSender world_;
    DirectSender misc_;
    asio::ip::udp::endpoint peer_;
    MessageReceiver messages_;
    klev::conn::quic::Connection connection_;
    SharedErrors errors_;
    RemovalReport report_;
    std::optional<wire::Removal> removed_;  // by the game, or by a full sender
    bool broke_limit_ = false;
};

class IncomingServerMessageStream final : public wire::connection_listener::IncomingConnection {
public:
    // Raises the init stream's priority, opens the second stream and starts
    // every task of the connection; the world task waits for the answer.
    // Failures are the protocol error's display text. `hold_limit`: how long
    // the client may hold a stream back before flushes fail as full.
    static asio::awaitable<std::expected<std::unique_ptr<IncomingServerMessageStream>, std::string>> try_new(
        klev::conn::quic::Connection connection, asio::ip::udp::endpoint peer, klev::conn::Receiver init_receiver,
        klev::conn::ResponseSender response, std::chrono::milliseconds hold_limit = STREAM_HOLD_LIMIT);

    IncomingServerMessageStream(std::unique_ptr<ServerMessageStream> stream,
                                skarvelons::net::runtime::channel::Sender<KlevResponse> answer)
        : stream_(std::move(stream)), answer_(std::move(answer)) {}
    ~IncomingServerMessageStream() override;

    wire::BoxedMessageStream accept(wire::connection_listener::BoxedIncoming self) override;
    void reject(wire::connection_listener::BoxedIncoming self, std::string reason) override;
    std::string source() const override { return stream_->source(); }
    std::optional<std::string> address_block() const override { return address_block_; }
    // Counts the client in `block` for the game's cap on clients per
    // address; `report` hears of the client's removal once accepted.
    void set_address_block(std::string block, RemovalReport report = {}) {
        address_block_ = std::move(block);
        stream_->set_removal_report(std::move(report));
    }

private:
    std::unique_ptr<ServerMessageStream> stream_;
    skarvelons::net::runtime::channel::Sender<KlevResponse> answer_;
    std::optional<std::string> address_block_;
};

// Reads the connection's datagrams into the message channel until the
// connection ends; a malformed one is dropped (and logged at debug level).
void read_datagrams(klev::conn::quic::Connection connection, MessageSender messages);

}  // namespace skarvelons::net::message_stream::networked
