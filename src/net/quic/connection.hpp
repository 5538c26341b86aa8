#pragma once
// A QUIC connection and its bidirectional streams.
//
// Threading: every connection belongs to one endpoint and all its work runs on
// that endpoint's strand (`executor()`). The awaitable operations below may be
// awaited from any executor: a coroutine already running on the strand takes
// the fast path (no hop); others are carried over to the strand and back.
// Run a connection's tasks on its executor (co_spawn(conn.executor(), ...))
// for game traffic. The plain (non-awaitable) functions are thread-safe.
//
// Lifetime: `Connection`, `Sender` and `Receiver` share the connection. When
// the last of them is gone the connection is closed with code 0 and an empty
// reason, after the data already passed to the transport has been
// acknowledged, or RELEASE_DRAIN_LIMIT later at the latest.

#include "net/quic/error.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace skarvelons::net::runtime::clock {
class Clock;
}

namespace skarvelons::net::quic {

namespace detail {
struct Conn;
struct StreamState;
}  // namespace detail

class Stream;
class DatagramSink;
class StreamSink;

// How long a connection that the application has let go of waits for its
// peer to acknowledge what was written (an answer, a stream's end) before it
// closes regardless. The longest answer, a full discovery list of about a
// megabyte, reaches a client on a slow line well within it; a peer that takes
// nothing in (its receive window kept closed) would otherwise hold the
// connection for as long as it sends a packet now and then.
inline constexpr std::chrono::milliseconds RELEASE_DRAIN_LIMIT{5000};

class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<detail::Conn> conn);
    Connection(const Connection& other);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection other) noexcept;
    ~Connection();

    explicit operator bool() const { return conn_ != nullptr; }
    bool operator==(const Connection& o) const { return conn_ == o.conn_; }

    // The endpoint's strand.
    asio::any_io_executor executor() const;

    // Opens a bidirectional stream; waits while the peer's stream limit
    // allows no further stream.
    asio::awaitable<std::expected<Stream, CloseReason>> open_stream() const;
    // Waits for the peer's next bidirectional stream.
    asio::awaitable<std::expected<Stream, CloseReason>> accept_stream() const;

    // Queues one unreliable datagram (thread-safe, never waits). The outgoing
    // queue is bounded: when full, the oldest queued datagram is dropped.
    std::expected<void, DatagramError> send_datagram(std::span<const std::uint8_t> data) const;
    // The largest datagram send_datagram takes right now (grows with path MTU
    // discovery); 0 when the peer takes no datagrams or the connection ended.
    std::size_t max_datagram_size() const;
    // Waits for the next received datagram. Incoming datagrams wait in a
    // bounded queue that drops the oldest.
    asio::awaitable<std::expected<std::vector<std::uint8_t>, CloseReason>> recv_datagram() const;
    // Hands every received datagram to `sink` from now on (see DatagramSink),
    // instead of recv_datagram (thread-safe).
    void read_datagrams_into(std::unique_ptr<DatagramSink> sink) const;

    // Closes with an application error code and reason (thread-safe; does
    // nothing when already closed). Pending operations fail with LocallyClosed.
    void close(std::uint64_t code, std::string_view reason) const;
    // Closes the same way once the peer has acknowledged everything written
    // to the streams so far (a stream's last messages would otherwise be
    // lost with it), or after `limit` at the latest (thread-safe).
    void close_after_acked(std::uint64_t code, std::string_view reason, std::chrono::milliseconds limit) const;
    // Server side: the peer has made its request. Until then the connection
    // counts among its address block's connections without a request, of
    // which a block may hold only a few, and at the cap on connections it
    // makes room before one with a request (AcceptLimits; thread-safe).
    void mark_requested() const;
    // Server side: the application has taken the connection on for as long
    // as it lasts (a game's client, a publication). An endpoint at its cap on
    // connections makes room for a new one by closing one not taken on,
    // never one that is (thread-safe).
    void mark_in_use() const;
    // Lifted: the send-ahead limit (TransportConfig::send_ahead) no longer
    // holds this connection's streams back, only the peer's own windows do
    // (for a peer whose reading the application watches by other means);
    // otherwise it does again (thread-safe).
    void lift_send_ahead(bool lifted) const;
    // Why the connection ended; empty while it is open (thread-safe).
    std::optional<CloseReason> close_reason() const;
    // Completes when the connection has ended, with the reason.
    asio::awaitable<CloseReason> closed() const;

    asio::ip::udp::endpoint remote_address() const;
    // Smoothed round-trip estimate (thread-safe).
    std::chrono::nanoseconds rtt() const;

    const std::shared_ptr<detail::Conn>& state() const { return conn_; }

private:
    std::shared_ptr<detail::Conn> conn_;
};

// How long the peer's flow control has been holding back bytes of one
// stream: its credit (for the stream or for the whole connection) used up,
// or the send-ahead limit reached (TransportConfig::send_ahead), while more
// waits to be sent. A peer that has stopped reading ends up held once its
// receive window, or the send-ahead limit if smaller, is full. Usable from
// any thread; an empty watch is never held.
class HoldWatch {
public:
    HoldWatch() = default;
    // Zero while nothing is held back.
    std::chrono::nanoseconds held_for() const;

private:
    friend class Sender;
    HoldWatch(std::shared_ptr<const std::atomic<std::uint64_t>> since, std::shared_ptr<const runtime::clock::Clock> clock)
        : since_(std::move(since)), clock_(std::move(clock)) {}
    std::shared_ptr<const std::atomic<std::uint64_t>> since_;
    std::shared_ptr<const runtime::clock::Clock> clock_;  // the connection's
};

// The sending half of a stream, with an 8192-byte write buffer. Used by one
// task at a time.
class Sender {
public:
    static constexpr std::size_t buffer_size = 8192;

    Sender() = default;
    Sender(Connection conn, std::shared_ptr<detail::StreamState> stream);
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept;
    // Dropping a Sender ends the stream after the bytes already passed to the
    // transport (flushed or spilled from a full buffer); bytes still in the
    // buffer are not sent.
    ~Sender();

    // Appends to the buffer; full buffers go to the transport.
    asio::awaitable<std::expected<void, StreamError>> write(std::span<const std::uint8_t> data);
    asio::awaitable<std::expected<void, StreamError>> write(std::string_view data);
    // Passes buffered bytes to the transport; returns once it has taken them
    // (it waits while too much is queued unacknowledged: back-pressure).
    asio::awaitable<std::expected<void, StreamError>> flush();
    // Flushes and ends the stream (FIN).
    asio::awaitable<std::expected<void, StreamError>> finish();
    // Send priority: data of higher-priority streams goes first (default 0).
    std::expected<void, StreamError> set_priority(int priority);
    // Completes when the peer stops the stream or the connection ends.
    asio::awaitable<void> closed();

    // ---- non-waiting writes (added for the game server's send path) ----
    // For a caller running on the connection's strand (executor()) only.
    // Passes the buffered bytes and `data` to the transport at once, without
    // waiting: the caller keeps its own back-pressure with would_wait().
    std::expected<void, StreamError> write_now(std::span<const std::uint8_t> data);
    // Whether a flush would wait now: more than the stream's limit is
    // unacknowledged (false once the stream takes no more data: the next
    // write reports why).
    bool would_wait() const;
    // Calls `f` once on the strand after the peer acknowledged data, stopped
    // the stream, or the connection ended. Dropped unrun when the endpoint's
    // thread ends first.
    void on_progress(std::move_only_function<void()> f);
    // ---- end of the non-waiting writes ----

    // Thread-safe; lives on after the Sender.
    HoldWatch hold_watch() const;

    std::int64_t id() const;
    const Connection& connection() const { return conn_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    asio::awaitable<std::expected<void, StreamError>> push(std::span<const std::uint8_t> data);
    // Queues at once when called inside the strand: the result, or nothing
    // with `queued` set when acknowledgements must be awaited first; nothing
    // with `queued` unset when called from elsewhere (nothing done).
    std::optional<std::expected<void, StreamError>> push_here(std::span<const std::uint8_t> data, bool& queued);
    Connection conn_;
    std::shared_ptr<detail::StreamState> stream_;
    std::vector<std::uint8_t> buf_;
};

// The receiving half of a stream, with an 8192-byte read buffer. Used by one
// task at a time. Dropping it before the stream ended asks the peer to stop
// sending.
class Receiver {
public:
    static constexpr std::size_t buffer_size = 8192;

    Receiver() = default;
    Receiver(Connection conn, std::shared_ptr<detail::StreamState> stream);
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept;
    ~Receiver();

    // Fills `out` completely; Finished when the stream ends first.
    asio::awaitable<std::expected<void, StreamError>> read_exact(std::span<std::uint8_t> out);
    // Reads at least one byte (up to out.size()); 0 means the stream ended.
    asio::awaitable<std::expected<std::size_t, StreamError>> read_some(std::span<std::uint8_t> out);

    std::int64_t id() const;
    const Connection& connection() const { return conn_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    friend void read_into(Receiver half, std::unique_ptr<StreamSink> sink);
    asio::awaitable<std::expected<void, StreamError>> fill();
    // Refills the buffer at once when called inside the strand and the
    // stream has data, its end or an error; nothing otherwise.
    std::optional<std::expected<void, StreamError>> fill_here();
    Connection conn_;
    std::shared_ptr<detail::StreamState> stream_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

// ---- receiving without a task per read (srecv: receive callbacks) ----
// A sink runs on the endpoint's strand, after the engine's own work (never
// inside the protocol library), each time something arrives: no coroutine is
// resumed per item. Its calls never overlap.

// Offers a sink what is waiting again (thread-safe), for a sink that took
// less than it was given because it had no room then.
class SinkWaker {
public:
    SinkWaker() = default;
    // `stream` empty: the connection's datagram sink.
    SinkWaker(std::weak_ptr<detail::Conn> conn, std::shared_ptr<detail::StreamState> stream)
        : conn_(std::move(conn)), stream_(stream), for_stream_(stream != nullptr) {}
    void operator()() const;

private:
    std::weak_ptr<detail::Conn> conn_;
    std::weak_ptr<detail::StreamState> stream_;
    bool for_stream_ = false;
};

class StreamSink {
public:
    virtual ~StreamSink() = default;
    struct Taken {
        std::size_t bytes = 0;  // consumed from the front of `data`
        bool done = false;      // drop the sink and its half now
    };
    // `data`: everything received and not yet consumed (the flow-control
    // credit of what is taken goes back). `end`: set once nothing more will
    // arrive (Finished for the peer's clean end); the bytes in `data` came
    // before it. A sink that takes nothing is called again on the next
    // arrival or wake-up.
    virtual Taken on_data(std::span<const std::uint8_t> data, const std::optional<StreamError>& end) = 0;
    const SinkWaker& waker() const { return waker_; }

private:
    friend void read_into(Receiver half, std::unique_ptr<StreamSink> sink);
    SinkWaker waker_;
};

// Hands the half's bytes (those it buffered already first) to `sink` from
// now on; the half is kept until the sink is done or the connection's
// endpoint ends, and then dropped as usual (thread-safe).
void read_into(Receiver half, std::unique_ptr<StreamSink> sink);

class DatagramSink {
public:
    virtual ~DatagramSink() = default;
    // One received datagram, oldest first; false: not taken now, it stays
    // first in the queue (which still drops its oldest when full) until the
    // next arrival or wake-up.
    virtual bool on_datagram(std::span<const std::uint8_t> data) = 0;
    // The connection ended and every queued datagram was taken; the sink is
    // dropped after this.
    virtual void on_end() = 0;
    const SinkWaker& waker() const { return waker_; }

private:
    friend class Connection;
    SinkWaker waker_;
};
// ---- end of receive callbacks ----

// One bidirectional stream.
class Stream {
public:
    Sender sender;
    Receiver receiver;
};

}  // namespace skarvelons::net::quic
