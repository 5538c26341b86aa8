#include "net/message_stream/networked/server.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include <algorithm>

#include "log/log.hpp"
#include "net/message_stream/networked/bulk_update.hpp"

namespace skarvelons::net::message_stream::networked {

std::string socket_address_text(const asio::ip::udp::endpoint& address) {
    if (address.address().is_v6()) return fmt::format("[{}]:{}", address.address().to_string(), address.port());
    return fmt::format("{}:{}", address.address().to_string(), address.port());
}

// ---- ServerMessageStream ----

std::expected<void, wire::MsError> ServerMessageStream::send(wire::message::Message m) {
    if (const auto* w = std::get_if<wire::message::WorldMessage>(&m)) {
        world_.push(*w);
        return {};
    }
    if (const auto* misc = std::get_if<wire::message::MiscMessage>(&m)) {
        misc_.push(*misc);
        return {};
    }
    wire::message_stream::not_implemented();
}

std::expected<void, wire::MsError> ServerMessageStream::send_shared(const wire::SharedMessage& shared) {
    const wire::message::Message& m = shared.message();
    const auto* w = std::get_if<wire::message::WorldMessage>(&m);
    const auto* misc = std::get_if<wire::message::MiscMessage>(&m);
    if (!w && !misc) wire::message_stream::not_implemented();
    if (!shared.frame()) {
        std::vector<std::uint8_t> frame;
        const bool framed =
            w ? bool(klev::conn::append_framed(frame, *w)) : bool(klev::conn::append_framed(frame, *misc));
        if (!framed) frame.clear();
        shared.set_frame(std::move(frame));
    }
    (w ? world_ : misc_).push_frame(*shared.frame());
    return {};
}

std::expected<std::optional<wire::message::Message>, wire::MsError> ServerMessageStream::receive() {
    auto next = messages_.try_receive();
    if (next) return std::optional<wire::message::Message>(std::move(*next));
    if (next.error() == skarvelons::net::runtime::channel::TryReceiveError::Empty) return std::optional<wire::message::Message>();
    return std::unexpected(receive_error());
}

std::expected<void, wire::MsError> ServerMessageStream::receive_all(std::vector<wire::message::Message>& out) {
    auto taken = messages_.try_receive_all(out);
    if (taken || taken.error() == skarvelons::net::runtime::channel::TryReceiveError::Empty) return {};
    return std::unexpected(receive_error());
}

wire::MsError ServerMessageStream::receive_error() {
    const wire::klev::Error error = errors_->get();
    // An item beyond its limit or one that does not decode.
    if (error.kind() == wire::klev::Error::Kind::Deserialisation) broke_limit_ = true;
    return wire::MsError::from(error);
}

ServerMessageStream::~ServerMessageStream() {
    // A connection that merely timed out was not removed: a household's
    // link may drop for a while.
    if (report_) {
        if (removed_) {
            report_(*removed_);
        } else if (broke_limit_) {
            report_(wire::Removal{wire::Removal::Cause::BrokeLimit});
        }
    }
    if (!removed_) return;
    after_hand_overs(
        connection_.executor(),
        [c = connection_, reason = wire::message_stream::removal_reason(*removed_)] { c.close(0, reason); });
}

void ServerMessageStream::set_reading_watched(bool watched) { connection_.lift_send_ahead(watched); }

std::expected<void, wire::MsError> ServerMessageStream::flush() {
    auto r = world_.hand_over();
    if (r) r = misc_.hand_over();
    if (!r && !removed_ && r.error() == wire::MsError::other(std::string(wire::message_stream::SYNC_SENDER_FULL))) {
        // What was measured: how long the client held a stream back, whether
        // or not it read what reached it.
        const auto held = std::chrono::duration_cast<std::chrono::seconds>(
            std::max(world_.held_when_full(), misc_.held_when_full()));
        removed_ = wire::Removal{wire::Removal::Cause::FellBehind, held};
    }
    return r;
}

void ServerMessageStream::close_impl() {
    // After the last flush's bytes (which may still wait for a batch's end,
    // the Play answer or the peer's window) have reached the client: a close
    // overtaking them would lose the stream's last messages.
    DirectSender::after_written({&world_, &misc_}, [c = connection_] {
        c.close_after_acked(0, SERVER_SHUTTING_DOWN, CLOSE_DRAIN_LIMIT);
    });
}

std::chrono::nanoseconds ServerMessageStream::ping() const { return connection_.rtt(); }

wire::Security ServerMessageStream::security() const {
    log::warn("skarvelons::net::message_stream::networked::server", "unimplemented");
    return wire::Security::Insecure;
}

// ---- IncomingServerMessageStream ----

// srecv: the datagram reader (receive side).
namespace {

class DatagramReader final : public klev::conn::quic::DatagramSink {
public:
    DatagramReader(klev::conn::quic::Connection connection, MessageSender messages)
        : connection_(std::move(connection)), messages_(std::move(messages)) {}

    bool on_datagram(std::span<const std::uint8_t> datagram) override {
        auto update = parse_bulk_update(datagram);
        if (!update) {
            // The same inputs arrive on the init stream: a bad datagram is
            // dropped and costs the connection nothing.
            log::debug("skarvelons::net::message_stream::networked::server",
                       "ignored datagram, source = {}, error = failed deserialising bulk update: {}",
                       socket_address_text(connection_.remote_address()), update.error());
            return true;
        }
        wire::message::Message m(std::move(*update));
        skarvelons::net::runtime::notify::Notify::Ticket room = 0;
        auto sent = messages_.try_send_or_ticket(std::move(m), room);
        if (!sent && sent.error() == skarvelons::net::runtime::channel::TrySendError::Full) {
            // Parsed again once there is room; until then datagrams queue
            // in the connection (which drops its oldest when full).
            wait_for_room(messages_, room, connection_, waker(), waiting_);
            return false;
        }
        // With the stream gone the update is dropped; the reading goes on.
        return true;
    }

    // The connection ended: the streams report why.
    void on_end() override { messages_.reset(); }

private:
    klev::conn::quic::Connection connection_;
    MessageSender messages_;
    std::shared_ptr<bool> waiting_ = std::make_shared<bool>(false);
};

}  // namespace

void read_datagrams(klev::conn::quic::Connection connection, MessageSender messages) {
    connection.read_datagrams_into(std::make_unique<DatagramReader>(connection, std::move(messages)));
}
// srecv: end of the datagram reader.

asio::awaitable<std::expected<std::unique_ptr<IncomingServerMessageStream>, std::string>>
IncomingServerMessageStream::try_new(klev::conn::quic::Connection connection, asio::ip::udp::endpoint peer,
                                     klev::conn::Receiver init_receiver, klev::conn::ResponseSender response,
                                     std::chrono::milliseconds hold_limit) {
    // World messages go before misc messages.
    if (auto r = response.sender().set_priority(); !r) co_return std::unexpected(r.error().to_string());
    klev::conn::ConnectionHandle handle(connection);
    auto second = co_await handle.open_stream();
    if (!second) co_return std::unexpected(second.error().to_string());

    auto errors = std::make_shared<ErrorContainer>();
    auto [answer_tx, answer_rx] = skarvelons::net::runtime::channel::bounded<KlevResponse>(1);

    auto world = DirectSender::start_pending_response(std::move(response), std::move(answer_rx), errors, hold_limit);
    ReceiverTaskBuilder builder(errors);
    builder.add_stream<wire::message::InputPair>(std::move(init_receiver), wire::message::INPUT_PAIR_LIMIT);
    builder.add_stream<wire::message::ClientTextInput>(std::move(second->receiver), wire::message::CLIENT_TEXT_LIMIT);
    MessageSender datagrams = builder.sender();
    MessageReceiver messages = std::move(builder).build();
    auto misc = DirectSender::start(std::move(second->sender), errors, hold_limit);
    read_datagrams(connection, std::move(datagrams));

    auto stream = std::make_unique<ServerMessageStream>(std::move(world), std::move(misc), peer, std::move(messages),
                                                        std::move(connection), std::move(errors));
    co_return std::make_unique<IncomingServerMessageStream>(std::move(stream), std::move(answer_tx));
}

IncomingServerMessageStream::~IncomingServerMessageStream() {
    // Accepting or rejecting released the answer's sender already.
    if (answer_) (void)answer_.try_send(Reject{std::string(GAME_SERVER_STOPPED)});
}

wire::BoxedMessageStream IncomingServerMessageStream::accept(wire::connection_listener::BoxedIncoming self) {
    (void)answer_.try_send(Accept{});
    answer_.reset();
    wire::BoxedMessageStream out = std::move(stream_);
    self.reset();
    return out;
}

void IncomingServerMessageStream::reject(wire::connection_listener::BoxedIncoming self, std::string reason) {
    (void)answer_.try_send(Reject{std::move(reason)});
    answer_.reset();
    self.reset();
}

}  // namespace skarvelons::net::message_stream::networked
