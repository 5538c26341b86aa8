// The public handles of a connection: Connection, the stream halves and
// datagrams. Their operations run on the endpoint's strand and drive the
// engine (engine.cpp) through Conn; no ngtcp2 call lives here.
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/on_strand.hpp"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace skarvelons::net::quic {

// ---- close reasons and errors ----

std::string CloseReason::application_text() const {
    // Falls back to the numeric code when the peer gave no text, e.g. code 7 with an empty reason
    // gives "7".
    return reason.empty() ? std::to_string(code) : reason;
}

// One line per close kind; transport and peer codes print in hex, e.g. ConnectionClosed with code
// 10 and no reason gives "closed by peer: 0xa".
std::string CloseReason::to_string() const {
    switch (kind) {
        case Kind::VersionMismatch: return "peer doesn't implement any supported version";
        case Kind::TransportError: return reason.empty() ? fmt::format("transport error {:#x}", code) : reason;
        case Kind::ConnectionClosed:
            return reason.empty() ? fmt::format("closed by peer: {:#x}", code)
                                  : fmt::format("closed by peer: {:#x}: {}", code, reason);
        case Kind::ApplicationClosed: return "closed by peer: " + application_text();
        case Kind::Reset: return "reset by peer";
        case Kind::TimedOut: return "timed out";
        case Kind::LocallyClosed: return "closed";
        case Kind::Refused: return "connection refused";
    }
    return "closed";
}

std::string StreamError::to_string() const {
    switch (kind) {
        case Kind::ConnectionLost:
            // Appends the connection's close reason when one is attached to the stream error.
            return connection ? "connection lost: " + connection->to_string() : std::string("connection lost");
        case Kind::Reset: return fmt::format("stream reset by peer: error {}", code);
        case Kind::Stopped: return fmt::format("sending stopped by peer: error {}", code);
        case Kind::Finished: return "stream finished early";
        case Kind::Closed: return "closed stream";
    }
    return "closed stream";
}

std::string to_string(DatagramError e) {
    switch (e) {
        case DatagramError::UnsupportedByPeer: return "datagrams not supported by peer";
        case DatagramError::TooLarge: return "datagram too large";
        case DatagramError::ConnectionLost: return "connection lost";
    }
    return "connection lost";
}

// ---- public API ----

namespace {

using detail::Conn;
using detail::StreamState;

using detail::on_strand;

// Waits for an event; false when the wait was cancelled. `strand` is the
// strand as an any_io_executor, made once per connection (a conversion
// allocates).
asio::awaitable<bool> wait(detail::Event& ev, const asio::any_io_executor& strand) {
    // Any error from the event wait, cancellation included, counts as not woken.
    std::error_code ec;
    co_await ev.async_wait(strand, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

// A ConnectionLost stream error that carries the connection's current close reason.
StreamError lost(const Conn& c) {
    return StreamError{StreamError::Kind::ConnectionLost, 0, c.current_reason()};
}

// Each half holds its own Connection copy, so both raise app_refs and the connection stays
// referenced while either half lives.
Stream make_stream_pair(const std::shared_ptr<Conn>& c, std::shared_ptr<StreamState> s) {
    Connection conn(c);
    return Stream{Sender(conn, s), Receiver(conn, s)};
}

}  // namespace

// app_refs counts handles held by the application; a null state counts nothing.
Connection::Connection(std::shared_ptr<detail::Conn> conn) : conn_(std::move(conn)) {
    if (conn_) ++conn_->app_refs;
}
Connection::Connection(const Connection& other) : conn_(other.conn_) {
    if (conn_) ++conn_->app_refs;
}
// The moved-from handle is left with a null state, so its destructor does not decrement and the
// count is unchanged.
Connection::Connection(Connection&& other) noexcept : conn_(std::move(other.conn_)) {}
// The by-value parameter takes the copy or move at the call; after the swap, `other`'s destructor
// drops the old state's reference.
Connection& Connection::operator=(Connection other) noexcept {
    std::swap(conn_, other.conn_);
    return *this;
}
// When the last application handle goes, `released` runs later on the strand. The strand is copied
// out first because conn_ is moved into the lambda, which keeps the state alive until then.
Connection::~Connection() {
    if (conn_ && --conn_->app_refs == 0) {
        auto strand = conn_->strand;
        detail::Turn::later(strand, [c = std::move(conn_)] { c->released(); });
    }
}

asio::any_io_executor Connection::executor() const { return conn_->strand_ex; }

asio::awaitable<std::expected<Stream, CloseReason>> open_stream_op(std::shared_ptr<Conn> c) {
            // Loops until a stream opens or cannot: `blocked` means no stream can be opened yet,
            // so it waits on open_ev and tries again. Any other failure returns the current close
            // reason; a cancelled wait returns LocallyClosed "cancelled".
            for (;;) {
                if (c->closed_flag || !c->conn || c->state != detail::ConnState::Open)
                    co_return std::unexpected(c->current_reason());
                auto opened = c->open_stream();
                if (opened.stream) co_return make_stream_pair(c, std::move(opened.stream));
                if (!opened.blocked) co_return std::unexpected(c->current_reason());
                const bool woken = co_await wait(c->open_ev, c->strand_ex);
                if (!woken)
                    co_return std::unexpected(CloseReason{CloseReason::Kind::LocallyClosed, 0, "cancelled"});
            }
}

asio::awaitable<std::expected<Stream, CloseReason>> Connection::open_stream() const {
    // on_strand runs the op on the connection's strand, where the Conn state it reads is touched.
    co_return co_await on_strand(conn_->strand, open_stream_op(conn_));
}

asio::awaitable<std::expected<Stream, CloseReason>> accept_stream_op(std::shared_ptr<Conn> c) {
            for (;;) {
                // Streams already queued are handed out even after the connection closed; only an
                // empty queue on a closed connection fails.
                if (!c->incoming.empty()) {
                    auto s = std::move(c->incoming.front());
                    c->incoming.pop_front();
                    co_return make_stream_pair(c, std::move(s));
                }
                if (c->closed_flag) co_return std::unexpected(c->current_reason());
                const bool woken = co_await wait(c->accept_ev, c->strand_ex);
                if (!woken)
                    co_return std::unexpected(CloseReason{CloseReason::Kind::LocallyClosed, 0, "cancelled"});
            }
}

asio::awaitable<std::expected<Stream, CloseReason>> Connection::accept_stream() const {
    co_return co_await on_strand(conn_->strand, accept_stream_op(conn_));
}

// Callable from any thread: the atomic size and the closed flag are read without the lock, a
// maximum of 0 is reported as unsupported by the peer, and only the queue itself is guarded by mu.
std::expected<void, DatagramError> Connection::send_datagram(std::span<const std::uint8_t> data) const {
    if (conn_->closed_flag) return std::unexpected(DatagramError::ConnectionLost);
    const std::size_t max = conn_->max_dgram.load(std::memory_order_relaxed);
    if (max == 0) return std::unexpected(DatagramError::UnsupportedByPeer);
    if (data.size() > max) return std::unexpected(DatagramError::TooLarge);
    {
        std::lock_guard lock(conn_->mu);
        // At the queue limit the oldest queued datagram is dropped, so the newest one is always
        // queued.
        if (conn_->dgrams_out.size() >= detail::datagram_queue_limit) conn_->dgrams_out.pop_front();
        conn_->dgrams_out.emplace_back(data.begin(), data.end());
    }
    conn_->schedule_write();
    return {};
}

std::size_t Connection::max_datagram_size() const { return conn_->max_dgram.load(std::memory_order_relaxed); }

asio::awaitable<std::expected<std::vector<std::uint8_t>, CloseReason>> recv_datagram_op(std::shared_ptr<Conn> c) {
        for (;;) {
            // As with accepted streams, datagrams already received are delivered before the close
            // reason is.
            if (!c->dgrams_in.empty()) {
                auto d = c->dgrams_in.take_front();
                co_return d;
            }
            if (c->closed_flag) co_return std::unexpected(c->current_reason());
            const bool woken = co_await wait(c->dgram_ev, c->strand_ex);
            if (!woken)
                co_return std::unexpected(CloseReason{CloseReason::Kind::LocallyClosed, 0, "cancelled"});
        }
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, CloseReason>> Connection::recv_datagram() const {
    co_return co_await on_strand(conn_->strand, recv_datagram_op(conn_));
}

void Connection::close(std::uint64_t code, std::string_view reason) const {
    // Only schedules the close on the strand and returns before it has happened.
    detail::Turn::later(conn_->strand, [c = conn_, code, r = std::string(reason)] { c->local_close(code, r, true); });
}

void Connection::close_after_acked(std::uint64_t code, std::string_view reason,
                                   std::chrono::milliseconds limit) const {
    // The limit is handed to the engine in nanoseconds, e.g. 250 ms becomes 250000000.
    const auto limit_ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(limit).count());
    detail::Turn::later(conn_->strand, [c = conn_, code, r = std::string(reason), limit_ns] {
        c->close_when_acked(code, r, limit_ns);
    });
}

void Connection::mark_requested() const {
    detail::Turn::later(conn_->strand, [c = conn_] {
        // The endpoint is held weakly; if it is already gone, nothing is raised.
        if (auto e = c->ep.lock()) e->raise_standing(*c, detail::Standing::Requested);
    });
}

void Connection::mark_in_use() const {
    detail::Turn::later(conn_->strand, [c = conn_] {
        if (auto e = c->ep.lock()) e->raise_standing(*c, detail::Standing::TakenOn);
    });
}

void Connection::lift_send_ahead(bool lifted) const {
    // exchange returns the previous value, so setting the same state again does nothing. Only
    // lifting triggers a write; lowering just holds back later sends.
    if (conn_->send_ahead_lifted.exchange(lifted, std::memory_order_relaxed) == lifted) return;
    // What the limit held back may go now.
    if (lifted) conn_->schedule_write();
}

std::optional<CloseReason> Connection::close_reason() const {
    // Read under mu, so it can be called from any thread.
    std::lock_guard lock(conn_->mu);
    return conn_->reason;
}

asio::awaitable<CloseReason> closed_op(std::shared_ptr<Conn> c) {
    for (;;) {
        if (c->closed_flag) co_return c->current_reason();
        const bool woken = co_await wait(c->closed_ev, c->strand_ex);
        // Unlike the other waits, a cancelled wait still returns the current reason rather than a
        // "cancelled" error.
        if (!woken) co_return c->current_reason();
    }
}

asio::awaitable<CloseReason> Connection::closed() const {
    co_return co_await on_strand(conn_->strand, closed_op(conn_));
}

asio::ip::udp::endpoint Connection::remote_address() const {
    std::lock_guard lock(conn_->mu);
    return conn_->remote_ep;
}

std::chrono::nanoseconds Connection::rtt() const {
    return std::chrono::nanoseconds(conn_->rtt_ns.load(std::memory_order_relaxed));
}

// ---- Sender ----

Sender::Sender(Connection conn, std::shared_ptr<detail::StreamState> stream)
    : conn_(std::move(conn)), stream_(std::move(stream)) {
    // Reserved once so that filling the buffer in write does not reallocate.
    buf_.reserve(buffer_size);
}

Sender& Sender::operator=(Sender&& other) noexcept {
    if (this != &other) {
        // Moving the current state into a local first ends the old stream through the destructor
        // before other's state is taken.
        Sender old(std::move(*this));
        conn_ = std::move(other.conn_);
        stream_ = std::move(other.stream_);
        buf_ = std::move(other.buf_);
    }
    return *this;
}

Sender::~Sender() {
    if (!stream_) return;
    auto c = conn_.state();
    // The stream ends after what the transport already holds; on a
    // connection that closes once that is acknowledged, the close ends it,
    // and its reason is what the peer learns.
    auto strand = c->strand;
    detail::Turn::later(strand, [s = std::move(stream_), conn = std::move(conn_)]() {
        Conn& c = *conn.state();
        // Queues the end of stream only if it is not already queued or closed, the transport
        // connection exists, and no close-after-acknowledged is pending (drained_close_by 0).
        if (!s->fin_queued && !s->write_closed && !s->closed && c.conn && c.drained_close_by == 0) {
            s->fin_queued = true;
            c.write();
        }
    });
}

// -1 for a moved-from sender.
std::int64_t Sender::id() const { return stream_ ? stream_->id : -1; }

namespace {

using SendResult = std::expected<void, StreamError>;

// Queues `data` on the stream and writes what the transport takes now
// (strand only).
SendResult queue_data(StreamState& s, Conn& c, std::span<const std::uint8_t> data) {
    // Checks run in order: stopped by peer, connection lost, then locally closed or already
    // finished.
    if (s.stopped_by_peer) return std::unexpected(StreamError{StreamError::Kind::Stopped, s.stop_code, {}});
    if (c.closed_flag || !c.conn) return std::unexpected(lost(c));
    if (s.write_closed || s.fin_queued) return std::unexpected(StreamError{StreamError::Kind::Closed, 0, {}});
    std::size_t off = 0;
    // Fills the last partly used chunk before starting new ones, so every chunk but the last holds
    // exactly chunk_size bytes.
    while (off < data.size()) {
        if (s.chunks.empty() || s.chunks.back().size() == detail::chunk_size) {
            s.chunks.emplace_back();
            s.chunks.back().reserve(detail::chunk_size);
        }
        auto& ch = s.chunks.back();
        const std::size_t take = std::min(data.size() - off, detail::chunk_size - ch.size());
        ch.insert(ch.end(), data.begin() + static_cast<std::ptrdiff_t>(off),
                  data.begin() + static_cast<std::ptrdiff_t>(off + take));
        off += take;
    }
    // queued_end counts every byte ever queued; with `acked` it gives the unacknowledged backlog.
    s.queued_end += data.size();
    c.write();
    return {};
}

// Back-pressure after a push (strand only): the result once the stream's
// unacknowledged bytes are below the high-water mark or it cannot send any
// more; nothing while the pusher has to wait for acknowledgements.
std::optional<SendResult> backlog_settled(const StreamState& s, const Conn& c) {
    // Within the high-water mark success is returned before any error check, so a stopped or
    // closed stream only fails here while it has too much unacknowledged data.
    if (s.queued_end - s.acked <= detail::send_high_water) return SendResult{};
    if (s.stopped_by_peer) return std::unexpected(StreamError{StreamError::Kind::Stopped, s.stop_code, {}});
    if (c.closed_flag) return std::unexpected(lost(c));
    if (s.write_closed) return std::unexpected(StreamError{StreamError::Kind::Closed, 0, {}});
    return std::nullopt;
}

}  // namespace

asio::awaitable<std::expected<void, StreamError>> acked_op(std::shared_ptr<StreamState> s, std::shared_ptr<Conn> c) {
    for (;;) {
        auto settled = backlog_settled(*s, *c);
        if (settled) co_return *settled;
        // Woken by send_ev, then the backlog is checked again; a cancelled wait is reported as
        // Closed.
        const bool woken = co_await wait(s->send_ev, c->strand_ex);
        if (!woken) co_return std::unexpected(StreamError{StreamError::Kind::Closed, 0, {}});
    }
}

asio::awaitable<std::expected<void, StreamError>> push_op(std::shared_ptr<StreamState> s, std::shared_ptr<Conn> c,
                                                         std::span<const std::uint8_t> data) {
    auto queued = queue_data(*s, *c, data);
    if (!queued) co_return queued;
    co_return co_await acked_op(std::move(s), std::move(c));
}

std::optional<std::expected<void, StreamError>> Sender::push_here(std::span<const std::uint8_t> data,
                                                                  bool& queued) {
    // nullopt with queued false means the caller is off the strand and nothing happened; nullopt
    // with queued true means the bytes are queued but the caller must wait for acknowledgements.
    queued = false;
    Conn& c = *conn_.state();
    // Inside the strand's handler (whichever executor the caller's own
    // coroutine has): the bytes are queued on the spot, no hand-over, no
    // frame per layer. Only a wait for acknowledgements goes the long way.
    if (!c.strand.running_in_this_thread()) return std::nullopt;
    auto r = queue_data(*stream_, c, data);
    if (!r) return r;
    queued = true;
    return backlog_settled(*stream_, c);
}

asio::awaitable<std::expected<void, StreamError>> Sender::push(std::span<const std::uint8_t> data) {
    bool queued = false;
    auto here = push_here(data, queued);
    if (here) co_return *here;
    // The bytes are already queued, so only the wait runs on the strand; using push_op here would
    // queue them a second time.
    if (queued) co_return co_await on_strand(conn_.state()->strand, acked_op(stream_, conn_.state()));
    co_return co_await on_strand(conn_.state()->strand, push_op(stream_, conn_.state(), data));
}

// ---- non-waiting writes (added for the game server's send path) ----

std::expected<void, StreamError> Sender::write_now(std::span<const std::uint8_t> data) {
    // A moved-from sender fails with a default StreamError.
    if (!stream_) return std::unexpected(StreamError{});
    // Bytes buffered by an earlier write must go out before `data`, so both are queued as one
    // write.
    if (!buf_.empty()) {
        // Rare (a response written unflushed before): one write of both.
        buf_.insert(buf_.end(), data.begin(), data.end());
        auto r = queue_data(*stream_, *conn_.state(), buf_);
        buf_.clear();
        // After absorbing a large write the buffer is replaced, so its capacity goes back to
        // buffer_size.
        if (buf_.capacity() > buffer_size) {
            std::vector<std::uint8_t>().swap(buf_);
            buf_.reserve(buffer_size);
        }
        return r;
    }
    return queue_data(*stream_, *conn_.state(), data);
}

bool Sender::would_wait() const {
    if (!stream_) return false;
    const Conn& c = *conn_.state();
    const StreamState& s = *stream_;
    // A stream that takes no more data fails the next write instead.
    if (s.stopped_by_peer || s.write_closed || c.closed_flag) return false;
    // True only while the backlog exceeds the high-water mark and the stream can still take data.
    return s.queued_end - s.acked > detail::send_high_water;
}

void Sender::on_progress(std::move_only_function<void()> f) {
    if (!stream_) return;
    // One-shot: `f` runs once, on the next send_ev signal or when the wait ends with an error,
    // whose code is ignored.
    stream_->send_ev.async_wait(conn_.state()->strand_ex,
                                [f = std::move(f)](std::error_code) mutable { f(); });
}

// ---- end of the non-waiting writes ----

HoldWatch Sender::hold_watch() const {
    return stream_ ? HoldWatch(stream_->held_since, conn_.state()->clock) : HoldWatch();
}

std::chrono::nanoseconds HoldWatch::held_for() const {
    // A since value of 0 means nothing is held; a clock reading before `since` gives zero rather
    // than wrapping.
    if (!since_) return {};
    const std::uint64_t since = since_->load(std::memory_order_relaxed);
    if (since == 0) return {};
    const std::uint64_t now = clock_->now_ns();
    return std::chrono::nanoseconds(now > since ? now - since : 0);
}

asio::awaitable<std::expected<void, StreamError>> Sender::write(std::span<const std::uint8_t> data) {
    if (!stream_) co_return std::unexpected(StreamError{});
    while (!data.empty()) {
        // Small writes gather in buf_ and are pushed each time it fills; a remainder stays
        // buffered until a later write, flush or finish. Only a write of at least buffer_size with
        // an empty buffer is pushed directly.
        if (buf_.empty() && data.size() >= buffer_size) {
            // Large writes skip the copy into the buffer.
            co_return co_await push(data);
        }
        const std::size_t take = std::min(data.size(), buffer_size - buf_.size());
        buf_.insert(buf_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        data = data.subspan(take);
        if (buf_.size() == buffer_size) {
            // push returns once the backlog has settled; the buffer is cleared whatever the
            // result.
            auto r = co_await push(buf_);
            buf_.clear();
            if (!r) co_return r;
        }
    }
    co_return std::expected<void, StreamError>{};
}

asio::awaitable<std::expected<void, StreamError>> Sender::write(std::string_view data) {
    co_return co_await write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

asio::awaitable<std::expected<void, StreamError>> Sender::flush() {
    if (!stream_) co_return std::unexpected(StreamError{});
    if (buf_.empty()) co_return std::expected<void, StreamError>{};
    bool queued = false;
    auto here = push_here(buf_, queued);
    // Cleared only when the bytes were queued here; on the slow path push_op still reads buf_.
    if (here || queued) buf_.clear();
    if (here) co_return *here;
    if (queued) co_return co_await on_strand(conn_.state()->strand, acked_op(stream_, conn_.state()));
    // The span refers to buf_, so the buffer is cleared only after push_op has queued it.
    auto r = co_await on_strand(conn_.state()->strand, push_op(stream_, conn_.state(), buf_));
    buf_.clear();
    co_return r;
}

asio::awaitable<std::expected<void, StreamError>> finish_op(std::shared_ptr<StreamState> s, std::shared_ptr<Conn> c) {
    using R = std::expected<void, StreamError>;
    if (c->closed_flag || !c->conn) co_return std::unexpected(lost(*c));
    // A stream whose sending is already closed reports Stopped with the peer's stop code.
    if (s->write_closed) co_return std::unexpected(StreamError{StreamError::Kind::Stopped, s->stop_code, {}});
    s->fin_queued = true;
    c->write();
    co_return R{};
}

asio::awaitable<std::expected<void, StreamError>> Sender::finish() {
    // Flushing first puts buffered bytes ahead of the end of stream.
    auto r = co_await flush();
    if (!r) co_return r;
    co_return co_await on_strand(conn_.state()->strand, finish_op(stream_, conn_.state()));
}

std::expected<void, StreamError> Sender::set_priority(int priority) {
    if (!stream_) return std::unexpected(StreamError{});
    auto& c = *conn_.state();
    if (c.closed_flag) return std::unexpected(lost(c));
    // On the strand the priority changes at once; from elsewhere it is set later on the strand.
    if (c.strand.running_in_this_thread()) stream_->priority = priority;
    else detail::Turn::later(c.strand, [s = stream_, priority] { s->priority = priority; });
    return {};
}

asio::awaitable<bool> sender_closed_op(std::shared_ptr<StreamState> s, std::shared_ptr<Conn> c) {
    for (;;) {
        // True once the peer stopped the stream, the connection closed or the stream closed; false
        // only on a cancelled wait, which closed() ignores.
        if (s->stopped_by_peer || c->closed_flag || s->closed) co_return true;
        const bool woken = co_await wait(s->send_ev, c->strand_ex);
        if (!woken) co_return false;
    }
}

asio::awaitable<void> Sender::closed() {
    if (!stream_) co_return;
    (void)co_await on_strand(conn_.state()->strand, sender_closed_op(stream_, conn_.state()));
}

// ---- Receiver ----

Receiver::Receiver(Connection conn, std::shared_ptr<detail::StreamState> stream)
    : conn_(std::move(conn)), stream_(std::move(stream)) {
    // Reserved once so fills do not reallocate.
    buf_.reserve(buffer_size);
}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
    if (this != &other) {
        // Moving the current state into a local first releases the old stream through the
        // destructor before other's state is taken.
        Receiver old(std::move(*this));
        conn_ = std::move(other.conn_);
        stream_ = std::move(other.stream_);
        buf_ = std::move(other.buf_);
        pos_ = other.pos_;
    }
    return *this;
}

Receiver::~Receiver() {
    if (!stream_) return;
    auto c = conn_.state();
    auto strand = c->strand;
    // The stream is handed to receiver_gone on the strand; the lambda keeps both the stream and
    // the connection alive until then.
    detail::Turn::later(strand, [s = std::move(stream_), conn = std::move(conn_)]() {
        conn.state()->receiver_gone(*s);
    });
}

// -1 for a moved-from receiver.
std::int64_t Receiver::id() const { return stream_ ? stream_->id : -1; }

namespace {

using ReadResult = std::expected<void, StreamError>;

// Moves what the stream holds (up to one buffer) into `out` (strand only):
// the result once there is data, an end or an error; nothing while the
// reader has to wait.
std::optional<ReadResult> take_readable(StreamState& s, Conn& c, std::vector<std::uint8_t>& out) {
    // Data comes first, even after a reset or end was received; at most buffer_size bytes are
    // copied and then consumed from the stream.
    if (const std::size_t n = std::min(s.readable(), Receiver::buffer_size)) {
        const auto* from = s.rbuf.data() + s.rhead;
        out.assign(from, from + n);
        c.advance_read(s, n);
        return ReadResult{};
    }
    if (s.reset_received) return std::unexpected(StreamError{StreamError::Kind::Reset, s.reset_code, {}});
    // A received end with no data left returns success with `out` empty, which callers read as end
    // of stream.
    if (s.fin_received) return ReadResult{};  // empty buffer: end of stream
    if (c.closed_flag || s.closed) return std::unexpected(lost(c));
    return std::nullopt;
}

}  // namespace

asio::awaitable<std::expected<void, StreamError>> fill_op(std::shared_ptr<StreamState> s, std::shared_ptr<Conn> c,
                                                         std::vector<std::uint8_t>* out) {
    for (;;) {
        auto taken = take_readable(*s, *c, *out);
        if (taken) co_return *taken;
        const bool woken = co_await wait(s->recv_ev, c->strand_ex);
        if (!woken) co_return std::unexpected(StreamError{StreamError::Kind::Closed, 0, {}});
    }
}

std::optional<std::expected<void, StreamError>> Receiver::fill_here() {
    // buf_ is cleared even when nullopt is returned, so a following fill starts from an empty
    // buffer.
    buf_.clear();
    pos_ = 0;
    Conn& c = *conn_.state();
    if (!c.strand.running_in_this_thread()) return std::nullopt;
    return take_readable(*stream_, c, buf_);
}

asio::awaitable<std::expected<void, StreamError>> Receiver::fill() {
    buf_.clear();
    pos_ = 0;
    // A coroutine of the strand takes and waits right here; any other goes
    // through the hand-over.
    const asio::any_io_executor caller = co_await asio::this_coro::executor;
    // runs_on compares the caller's executor with the strand; on it, the take-and-wait loop runs
    // inline without the hand-over.
    const bool on_its_strand = detail::runs_on(caller, conn_.state()->strand);
    if (!on_its_strand) co_return co_await on_strand(conn_.state()->strand, fill_op(stream_, conn_.state(), &buf_));
    Conn& c = *conn_.state();
    for (;;) {
        auto taken = take_readable(*stream_, c, buf_);
        if (taken) co_return *taken;
        const bool woken = co_await wait(stream_->recv_ev, c.strand_ex);
        if (!woken) co_return std::unexpected(StreamError{StreamError::Kind::Closed, 0, {}});
    }
}

// Returns 0 for an empty `out` and at end of stream. Buffered bytes are served first, e.g. a
// 10-byte buffer at position 6 with an 8-byte `out` gives 4.
asio::awaitable<std::expected<std::size_t, StreamError>> Receiver::read_some(std::span<std::uint8_t> out) {
    if (!stream_) co_return std::unexpected(StreamError{});
    if (out.empty()) co_return std::size_t{0};
    if (pos_ == buf_.size()) {
        auto r = co_await fill();
        if (!r) co_return std::unexpected(r.error());
        if (buf_.empty()) co_return std::size_t{0};
    }
    const std::size_t n = std::min(out.size(), buf_.size() - pos_);
    std::memcpy(out.data(), buf_.data() + pos_, n);
    pos_ += n;
    co_return n;
}

asio::awaitable<std::expected<void, StreamError>> Receiver::read_exact(std::span<std::uint8_t> out) {
    if (!stream_) co_return std::unexpected(StreamError{});
    while (!out.empty()) {
        if (pos_ == buf_.size()) {
            // What the stream already holds is taken on the spot; only a
            // wait costs a coroutine of its own.
            auto here = fill_here();
            if (!here) {
                auto filled = co_await fill();
                here = std::move(filled);
            }
            if (!*here) co_return std::unexpected(here->error());
            // An end of stream before `out` is full fails with Finished; the bytes already copied
            // stay in `out`.
            if (buf_.empty()) co_return std::unexpected(StreamError{StreamError::Kind::Finished, 0, {}});
        }
        const std::size_t n = std::min(out.size(), buf_.size() - pos_);
        std::memcpy(out.data(), buf_.data() + pos_, n);
        pos_ += n;
        out = out.subspan(n);
    }
    co_return std::expected<void, StreamError>{};
}

}  // namespace skarvelons::net::quic
