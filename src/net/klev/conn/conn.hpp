#pragma once
// The klev layer's hold on a QUIC connection: a handle that opens and
// accepts streams and receives datagrams, and buffered stream halves that
// frame values with Vu30 lengths. Every transport failure becomes a protocol
// error: the connection's close reason when it has ended, else Disconnected.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "net/klev/init/io.hpp"
#include "net/quic/connection.hpp"
#include "utils/encoding/encoding.hpp"
#include "wire/klev/error.hpp"
#include "wire/klev/init/request.hpp"
#include "wire/klev/init/response.hpp"
#include "wire/klev/vu30.hpp"

namespace skarvelons::net::klev::conn {

namespace quic = skarvelons::net::quic;

// Why a connection ended, as a protocol error.
wire::klev::Error from_close_reason(const quic::CloseReason& reason);
// A failed stream operation: the reason the error carries, else the
// connection's reason now, else Disconnected without text.
wire::klev::Error from_stream_error(const quic::StreamError& error, const quic::Connection& connection);

namespace detail {
// Room left before an item for its length: two bytes, the length of items
// of 64 to 16447 bytes (a tick's update).
inline constexpr std::size_t FRAME_ROOM = 2;
// Writes the Vu30 length of the item encoded after `start + FRAME_ROOM` into
// that room, moving the item when its length takes another size; an item
// longer than a Vu30 holds is taken back out.
std::expected<void, wire::klev::Error> place_length(std::vector<std::uint8_t>& out, std::size_t start);
}  // namespace detail

// Appends one value framed by its Vu30 length, encoded in place (no copy
// of the encoding). Fails with "vu30 too large", appending nothing.
template <class T>
std::expected<void, wire::klev::Error> append_framed(std::vector<std::uint8_t>& out, const T& value) {
    const std::size_t start = out.size();
    out.resize(start + detail::FRAME_ROOM);
    skarvelons::utils::encoding::encode_into(out, value);
    return detail::place_length(out, start);
}

class Sender final : public init::Writer {
public:
    Sender() = default;
    explicit Sender(quic::Sender inner) : inner_(std::move(inner)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;

    asio::awaitable<std::expected<void, wire::klev::Error>> write(std::span<const std::uint8_t> data) override;
    asio::awaitable<std::expected<void, wire::klev::Error>> flush() override;

    // One value: its Vu30 length and its encoding, then a flush.
    template <class T>
    asio::awaitable<std::expected<void, wire::klev::Error>> send(const T& value) {
        batch_.clear();
        if (auto framed = append_framed(batch_, value); !framed) co_return framed;
        auto r = co_await write(batch_);
        release_large_batch();
        if (!r) co_return r;
        co_return co_await flush();
    }
    // Each value framed by its own length, one flush at the end. The frames
    // are gathered first and handed to the stream in one write.
    template <class T>
    asio::awaitable<std::expected<void, wire::klev::Error>> send_many(const std::vector<T>& values) {
        batch_.clear();
        std::expected<void, wire::klev::Error> framed;
        for (const T& v : values) {
            framed = append_framed(batch_, v);
            if (!framed) break;
        }
        // The values before a failing one still go out, unflushed, as when
        // each was written alone.
        auto r = co_await write(batch_);
        release_large_batch();
        if (!r) co_return r;
        if (!framed) co_return framed;
        co_return co_await flush();
    }

    // ---- for a caller on the connection's strand (see quic::Sender) ----
    // Buffered bytes and `data` go to the transport at once, never waiting.
    std::expected<void, wire::klev::Error> write_now(std::span<const std::uint8_t> data);
    // More than the stream's limit is unacknowledged: a flush would wait.
    bool would_wait() const { return inner_.would_wait(); }
    // `f` runs once on the strand after acknowledgements, a stop or the end.
    void on_progress(std::move_only_function<void()> f) { inner_.on_progress(std::move(f)); }
    // How long the peer's flow control has held this stream back; any thread.
    quic::HoldWatch hold_watch() const { return inner_.hold_watch(); }

    // Raises the send priority to 1: data of this stream goes first.
    std::expected<void, wire::klev::Error> set_priority();
    // Completes when the peer stops the stream or the connection ends.
    asio::awaitable<void> closed();

    const quic::Connection& connection() const { return inner_.connection(); }
    explicit operator bool() const { return static_cast<bool>(inner_); }

private:
    void release_large_batch() {
        if (batch_.capacity() > BATCH_KEEP) std::vector<std::uint8_t>().swap(batch_);
    }

    // A batch buffer grown past this (a world's first message) is let go
    // after use rather than kept for the connection's lifetime.
    static constexpr std::size_t BATCH_KEEP = 16384;

    quic::Sender inner_;
    std::vector<std::uint8_t> batch_;  // the frames of one send, reused
};

class Receiver final : public init::Reader {
public:
    Receiver() = default;
    explicit Receiver(quic::Receiver inner) : inner_(std::move(inner)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;

    asio::awaitable<std::expected<void, wire::klev::Error>> read_exact(std::span<std::uint8_t> out) override;

    // One framed item of at most `limit` bytes, decoded as one whole T.
    template <class T>
    asio::awaitable<std::expected<T, wire::klev::Error>> recv(std::uint32_t limit) {
        buf_.clear();
        if (auto r = co_await read_into_bytes(buf_, limit); !r) co_return std::unexpected(r.error());
        auto v = skarvelons::utils::encoding::decode<T>(buf_);
        if (!v) co_return std::unexpected(wire::klev::Error::from_encoding(v.error()));
        co_return std::move(*v);
    }

    const quic::Connection& connection() const { return inner_.connection(); }
    explicit operator bool() const { return static_cast<bool>(inner_); }
    // The QUIC half, with whatever it read ahead, for a receive sink.
    quic::Receiver into_inner() && { return std::move(inner_); }

private:
    quic::Receiver inner_;
    std::vector<std::uint8_t> buf_;
};

// Splits received bytes into framed items (a Vu30 length of at most `limit`,
// then that many bytes) without waiting, for a receive sink: a complete item
// is read in place; one cut off by the end of what has arrived is gathered
// until it is complete. A length over the limit is refused as soon as it is
// known, before any of its bytes: "too long, {n} > {limit} bytes".
class FrameReader {
public:
    explicit FrameReader(std::uint32_t limit) : limit_(limit) {}

    struct Item {
        std::span<const std::uint8_t> bytes;
        bool gathered = false;  // held here: `done()` once handed on
    };
    // The next complete item from `data` starting at `used` (moved past the
    // bytes read, also those gathered); none once `data` is used up.
    std::expected<std::optional<Item>, wire::klev::Error> next(std::span<const std::uint8_t> data, std::size_t& used);
    // The gathered item was handed on; the next one starts.
    void done() {
        gathered_.clear();
        // A world's first message is large; later items are small.
        if (gathered_.capacity() > KEEP) std::vector<std::uint8_t>().swap(gathered_);
    }
    // Bytes of an unfinished item are held.
    bool partial() const { return !gathered_.empty(); }

private:
    static constexpr std::size_t KEEP = 65536;
    std::uint32_t limit_;
    std::vector<std::uint8_t> gathered_;  // one item from its first length byte
};

struct Stream {
    Sender sender;
    Receiver receiver;
};

// Opens and accepts streams and receives datagrams of one connection.
class ConnectionHandle {
public:
    ConnectionHandle() = default;
    explicit ConnectionHandle(quic::Connection c) : conn_(std::move(c)) {}

    asio::awaitable<std::expected<Stream, wire::klev::Error>> open_stream() const;
    asio::awaitable<std::expected<Stream, wire::klev::Error>> accept_stream() const;
    asio::awaitable<std::expected<std::vector<std::uint8_t>, wire::klev::Error>> recv_datagram() const;

    const quic::Connection& connection() const { return conn_; }

private:
    quic::Connection conn_;
};

// ---- the handshake over QUIC ----

// The client half on a new stream: on success the stream for the kind's
// own traffic.
asio::awaitable<std::expected<Stream, wire::klev::Error>> client_send(ConnectionHandle handle,
                                                          wire::klev::init::Request request);

// The init stream's send half with the index of the chosen subrequest:
// whatever it sends names that index.
class ResponseSender {
public:
    ResponseSender(Sender sender, std::uint32_t index) : sender_(std::move(sender)), index_(index) {}
    ResponseSender(ResponseSender&&) noexcept = default;
    ResponseSender& operator=(ResponseSender&&) noexcept = default;

    std::uint32_t index() const { return index_; }

    // Writes a response and flushes.
    asio::awaitable<std::expected<void, wire::klev::Error>> send(wire::klev::init::RawResponse response);
    // Writes without flushing, so the next data leaves in the same flush.
    asio::awaitable<std::expected<void, wire::klev::Error>> send_unflushed(wire::klev::init::RawResponse response);
    asio::awaitable<std::expected<void, wire::klev::Error>> success();
    // Status 1 with the text, flushed; then the send half is released.
    asio::awaitable<std::expected<void, wire::klev::Error>> understood(std::string text);

    // The send half, for the kind's own traffic after the response.
    Sender& sender() { return sender_; }
    Sender into_sender() && { return std::move(sender_); }

private:
    Sender sender_;
    std::uint32_t index_;
};

inline constexpr std::chrono::seconds REQUEST_DEADLINE{10};

struct Received {
    wire::klev::init::Request request;
    ResponseSender response;
};

// The server half on an accepted stream. A request that has not arrived in
// full within `deadline` closes the connection ("request timed out").
asio::awaitable<std::expected<Received, wire::klev::Error>> server_recv(Receiver& receiver, Sender sender,
                                                            std::chrono::milliseconds deadline = REQUEST_DEADLINE);

}  // namespace skarvelons::net::klev::conn
