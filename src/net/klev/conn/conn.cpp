/*
 * Connects the klev protocol to QUIC. Sender, Receiver and ConnectionHandle wrap their QUIC
 * counterparts and turn each transport failure into a klev Error through from_stream_error or
 * from_close_reason. place_length finishes the framing that append_framed begins, FrameReader
 * splits received bytes into framed items, and client_send and server_recv run the two halves of
 * the init handshake on a stream, the server half under a timer that closes the connection when
 * the request is late.
 */
#include "net/klev/conn/conn.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <memory>

#include "net/klev/init/client.hpp"
#include "net/klev/init/server.hpp"

namespace skarvelons::net::klev::conn {

// Maps each QUIC close kind to a connection error kind; the text is the reason's full description,
// except for an application close, which keeps only the peer's own text. Kinds with no klev
// counterpart share Other.
wire::klev::Error from_close_reason(const quic::CloseReason& reason) {
    using K = quic::CloseReason::Kind;
    wire::klev::ConnectionError e;
    switch (reason.kind) {
        case K::TransportError:
            e = {wire::klev::ConnectionError::Kind::ProtocolViolation, reason.to_string()};
            break;
        case K::ConnectionClosed:
            e = {wire::klev::ConnectionError::Kind::ConnectionClosed, reason.to_string()};
            break;
        case K::ApplicationClosed:
            e = {wire::klev::ConnectionError::Kind::ApplicationClosed, reason.application_text()};
            break;
        case K::TimedOut:
            e = {wire::klev::ConnectionError::Kind::TimedOut, reason.to_string()};
            break;
        case K::VersionMismatch:
        case K::Reset:
        case K::LocallyClosed:
        case K::Refused:
            e = {wire::klev::ConnectionError::Kind::Other, reason.to_string()};
            break;
    }
    return wire::klev::Error::from_connection(e);
}

// Prefers the reason carried by the error, then the connection's recorded close reason when the
// connection is valid and has one; only when neither exists is the result a plain Disconnected.
wire::klev::Error from_stream_error(const quic::StreamError& error, const quic::Connection& connection) {
    if (error.connection) return from_close_reason(*error.connection);
    if (connection) {
        if (auto reason = connection.close_reason()) return from_close_reason(*reason);
    }
    return wire::klev::Error::disconnected();
}

// ---- Sender ----

asio::awaitable<std::expected<void, wire::klev::Error>> Sender::write(std::span<const std::uint8_t> data) {
    auto r = co_await inner_.write(data);
    if (!r) co_return std::unexpected(from_stream_error(r.error(), inner_.connection()));
    co_return std::expected<void, wire::klev::Error>{};
}

asio::awaitable<std::expected<void, wire::klev::Error>> Sender::flush() {
    auto r = co_await inner_.flush();
    if (!r) co_return std::unexpected(from_stream_error(r.error(), inner_.connection()));
    co_return std::expected<void, wire::klev::Error>{};
}

namespace detail {
// Called after the item was encoded behind FRAME_ROOM bytes reserved at start. For a 100-byte item
// len is 100, which takes two Vu30 bytes, so the room is filled and nothing moves. A shorter
// prefix erases the unused room bytes, shifting the item left; a longer one inserts zeros after
// the room, shifting it right. Either way the prefix then lands at start.
std::expected<void, wire::klev::Error> place_length(std::vector<std::uint8_t>& out, std::size_t start) {
    const std::size_t len = out.size() - start - FRAME_ROOM;
    if (len > wire::klev::vu30::MAX) {
        // Drops the room and the partial encoding, leaving out as it was before append_framed.
        out.resize(start);
        return std::unexpected(wire::klev::Error::serialisation("vu30 too large"));
    }
    std::uint8_t prefix[4];
    const std::size_t n = wire::klev::vu30::put_vu30(prefix, static_cast<std::uint32_t>(len));
    const auto room = out.begin() + static_cast<std::ptrdiff_t>(start);
    if (n < FRAME_ROOM) out.erase(room, room + static_cast<std::ptrdiff_t>(FRAME_ROOM - n));
    if (n > FRAME_ROOM) out.insert(room + FRAME_ROOM, n - FRAME_ROOM, 0);
    std::copy(prefix, prefix + n, out.begin() + static_cast<std::ptrdiff_t>(start));
    return {};
}
}  // namespace detail

// Same error mapping as write, without suspending.
std::expected<void, wire::klev::Error> Sender::write_now(std::span<const std::uint8_t> data) {
    auto r = inner_.write_now(data);
    if (!r) return std::unexpected(from_stream_error(r.error(), inner_.connection()));
    return {};
}

std::expected<void, wire::klev::Error> Sender::set_priority() {
    // Priority 1 is the only value set here.
    auto r = inner_.set_priority(1);
    if (!r) return std::unexpected(from_stream_error(r.error(), inner_.connection()));
    return {};
}

asio::awaitable<void> Sender::closed() { co_await inner_.closed(); }

// ---- Receiver ----

asio::awaitable<std::expected<void, wire::klev::Error>> Receiver::read_exact(std::span<std::uint8_t> out) {
    auto r = co_await inner_.read_exact(out);
    if (!r) co_return std::unexpected(from_stream_error(r.error(), inner_.connection()));
    co_return std::expected<void, wire::klev::Error>{};
}

// ---- FrameReader ----

namespace {
wire::klev::Error too_long(std::uint32_t length, std::uint32_t limit) {
    return wire::klev::vu30::ReadError{wire::klev::vu30::ReadError::TooLong{length, limit}}.into_error(std::nullopt);
}
}  // namespace

// Two paths. With nothing gathered, an item wholly inside data is returned as a span into data
// with no copy; a cut-off item, or a head too short to read, is copied into gathered_ and all of
// data counts as used. With bytes gathered, the head is completed one byte at a time, then only
// the item's missing bytes are taken, so data after the item stays for the next call. Example:
// length 300 with a two-byte head and 100 bytes arriving first: 100 are gathered; then 250 more
// come, take is min(250, 302 - 100) = 202, used becomes 202 and the item is returned.
std::expected<std::optional<FrameReader::Item>, wire::klev::Error> FrameReader::next(std::span<const std::uint8_t> data,
                                                                          std::size_t& used) {
    std::span<const std::uint8_t> rest = data.subspan(used);
    if (gathered_.empty()) {
        if (rest.empty()) return std::nullopt;
        const auto head = wire::klev::vu30::read_from(rest);
        if (head) {
            const std::uint32_t len = head->first.get();
            // Checked before copying anything, so an oversized length never causes a large buffer.
            if (len > limit_) return std::unexpected(too_long(len, limit_));
            if (rest.size() - head->second >= len) {
                used += head->second + len;
                return Item{rest.subspan(head->second, len), false};
            }
            // Reserves the whole item at once, done only after the length passed the limit.
            gathered_.reserve(head->second + len);
        }
        gathered_.assign(rest.begin(), rest.end());
        used = data.size();
        return std::nullopt;
    }
    auto head = wire::klev::vu30::read_from(gathered_);
    while (!head && !rest.empty()) {
        gathered_.push_back(rest.front());
        rest = rest.subspan(1);
        ++used;
        head = wire::klev::vu30::read_from(gathered_);
    }
    if (!head) return std::nullopt;
    const std::uint32_t len = head->first.get();
    if (len > limit_) return std::unexpected(too_long(len, limit_));
    const std::size_t total = head->second + len;
    const std::size_t take = std::min(rest.size(), total - gathered_.size());
    gathered_.insert(gathered_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
    used += take;
    if (gathered_.size() < total) return std::nullopt;
    // The span points into gathered_ and stays valid until done() is called; without done() the
    // next call finds the same full buffer, takes nothing and returns this item again.
    return Item{std::span<const std::uint8_t>(gathered_).subspan(head->second), true};
}

// ---- ConnectionHandle ----

namespace {
// Splits a QUIC stream into the klev halves so framing and error mapping apply to both.
Stream wrap(quic::Stream s) { return Stream{Sender(std::move(s.sender)), Receiver(std::move(s.receiver))}; }
}  // namespace

// Open, accept and datagram failures carry the connection's close reason directly, so they map
// through from_close_reason.
asio::awaitable<std::expected<Stream, wire::klev::Error>> ConnectionHandle::open_stream() const {
    auto s = co_await conn_.open_stream();
    if (!s) co_return std::unexpected(from_close_reason(s.error()));
    co_return wrap(std::move(*s));
}

asio::awaitable<std::expected<Stream, wire::klev::Error>> ConnectionHandle::accept_stream() const {
    auto s = co_await conn_.accept_stream();
    if (!s) co_return std::unexpected(from_close_reason(s.error()));
    co_return wrap(std::move(*s));
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, wire::klev::Error>> ConnectionHandle::recv_datagram() const {
    auto d = co_await conn_.recv_datagram();
    if (!d) co_return std::unexpected(from_close_reason(d.error()));
    co_return std::move(*d);
}

// ---- handshake ----

asio::awaitable<std::expected<Stream, wire::klev::Error>> client_send(ConnectionHandle handle,
                                                          wire::klev::init::Request request) {
    // The stream is opened first, then the request written and flushed and the response checked;
    // only on Success is the stream returned for the kind's own traffic, otherwise it is dropped
    // with the error.
    auto stream = co_await handle.open_stream();
    if (!stream) co_return std::unexpected(stream.error());
    if (auto r = co_await init::client_exchange(stream->receiver, stream->sender, request); !r) {
        co_return std::unexpected(r.error());
    }
    co_return std::move(*stream);
}

asio::awaitable<std::expected<void, wire::klev::Error>> ResponseSender::send(wire::klev::init::RawResponse response) {
    // The flag chooses whether write_response flushes after writing.
    co_return co_await init::write_response(sender_, std::move(response), true);
}

asio::awaitable<std::expected<void, wire::klev::Error>> ResponseSender::send_unflushed(wire::klev::init::RawResponse response) {
    co_return co_await init::write_response(sender_, std::move(response), false);
}

asio::awaitable<std::expected<void, wire::klev::Error>> ResponseSender::success() {
    // Built with the chosen index, so the client sees which subrequest was accepted.
    auto response = wire::klev::init::RawResponse::success(index_);
    co_return co_await send(std::move(response));
}

asio::awaitable<std::expected<void, wire::klev::Error>> ResponseSender::understood(std::string text) {
    auto refusal = wire::klev::init::RawResponse::understood(index_, std::move(text));
    auto r = co_await send(std::move(refusal));
    // Moving the send half into a local that is destroyed on return drops it after the refusal,
    // whether or not sending succeeded; later calls on this ResponseSender have no send half.
    Sender released = std::move(sender_);
    co_return r;
}

asio::awaitable<std::expected<Received, wire::klev::Error>> server_recv(Receiver& receiver, Sender sender,
                                                            std::chrono::milliseconds deadline) {
    // A copy of the connection is held so the timer handler can close it without touching the
    // receiver.
    quic::Connection connection = receiver.connection();
    // Shared so the flag stays alive for the handler even after this coroutine ends; the handler
    // sets it and the code below reads it.
    auto expired = std::make_shared<std::atomic<bool>>(false);
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    timer.async_wait([connection, expired](const std::error_code& ec) {
        // A cancelled or destroyed timer calls the handler with an error code, which then does
        // nothing.
        if (ec) return;
        *expired = true;
        // A peer that never sends its request does not keep the connection.
        connection.close(0, "request timed out");
    });

    auto chosen = co_await init::server_receive(receiver, sender);
    // Cancelled right after the handshake ends so a request that arrived in time never has its
    // connection closed later.
    timer.cancel();
    if (!chosen) {
        // When the timer fired, the failure seen is the closed connection; it is reported as the
        // timeout instead.
        if (*expired) co_return std::unexpected(wire::klev::Error::disconnected(std::string("request timed out")));
        co_return std::unexpected(chosen.error());
    }
    co_return Received{std::move(chosen->request), ResponseSender(std::move(sender), chosen->index)};
}

}  // namespace skarvelons::net::klev::conn
