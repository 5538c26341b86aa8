// Receive callbacks: a stream's bytes and a connection's datagrams handed to
// a sink on the strand as they arrive, with no coroutine resumed per item.
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/turn.hpp"

#include <algorithm>

namespace skarvelons::net::quic {

void SinkWaker::operator()() const {
    auto c = conn_.lock();
    if (!c) return;
    if (!for_stream_) {
        detail::Turn::later(c->strand, [c] { c->datagram_sink_due(); });
        return;
    }
    auto s = stream_.lock();
    if (!s) return;
    detail::Turn::later(c->strand, [c, s] { c->stream_sink_due(*s); });
}

void read_into(Receiver half, std::unique_ptr<StreamSink> sink) {
    if (!half.stream_ || !sink) return;
    std::shared_ptr<detail::Conn> c = half.conn_.state();
    std::shared_ptr<detail::StreamState> s = half.stream_;
    sink->waker_ = SinkWaker(c, s);
    // What the half read ahead (after a handshake read through it) comes
    // first; its credit went back when it was read.
    std::vector<std::uint8_t> ahead(half.buf_.begin() + static_cast<std::ptrdiff_t>(half.pos_), half.buf_.end());
    half.buf_.clear();
    half.pos_ = 0;
    auto strand = c->strand;
    detail::Turn::later(strand, [c = std::move(c), s = std::move(s), half = std::move(half), sink = std::move(sink),
                                 ahead = std::move(ahead)]() mutable {
        if (!ahead.empty()) {
            s->rbuf.insert(s->rbuf.begin() + static_cast<std::ptrdiff_t>(s->rhead), ahead.begin(), ahead.end());
            s->uncredited += ahead.size();
        }
        s->sink = std::move(sink);
        s->sink_half = std::move(half);
        c->stream_sink_due(*s);
    });
}

void Connection::read_datagrams_into(std::unique_ptr<DatagramSink> sink) const {
    if (!sink) return;
    sink->waker_ = SinkWaker(conn_, nullptr);
    detail::Turn::later(conn_->strand, [c = conn_, sink = std::move(sink)]() mutable {
        c->dgram_sink = std::move(sink);
        c->datagram_sink_due();
    });
}

namespace detail {

void Conn::stream_sink_due(StreamState& s) {
    if (!s.sink || s.sink_due) return;
    s.sink_due = true;
    // Only the stream is held, which keeps the work small enough to need no
    // allocation: while the stream has its sink, the sink's half holds the
    // connection.
    Turn::later(strand, [st = s.shared_from_this()] {
        if (st->sink) st->conn->feed_stream_sink(*st);
    });
}

void Conn::feed_stream_sink(StreamState& s) {
    s.sink_due = false;
    if (!s.sink) return;
    // The same order as a read: the data first, then how the stream ended.
    std::optional<StreamError> end;
    if (s.reset_received) end = StreamError{StreamError::Kind::Reset, s.reset_code, {}};
    else if (s.fin_received) end = StreamError{StreamError::Kind::Finished, 0, {}};
    else if (closed_flag || s.closed) end = StreamError{StreamError::Kind::ConnectionLost, 0, current_reason()};
    const std::span<const std::uint8_t> data(s.rbuf.data() + s.rhead, s.readable());
    const StreamSink::Taken taken = s.sink->on_data(data, end);
    advance_read(s, std::min(taken.bytes, data.size()));
    if (taken.done) {
        // Dropped here: the half's end asks the peer to stop sending when
        // the stream is still open.
        std::unique_ptr<StreamSink> sink = std::move(s.sink);
        Receiver half = std::move(s.sink_half);
    }
}

void Conn::datagram_sink_due() {
    if (!dgram_sink || dgram_sink_due) return;
    dgram_sink_due = true;
    Turn::later(strand, [c = shared_from_this()] { c->feed_datagram_sink(); });
}

void Conn::feed_datagram_sink() {
    dgram_sink_due = false;
    while (dgram_sink && !dgrams_in.empty()) {
        if (!dgram_sink->on_datagram(dgrams_in.front())) return;
        dgrams_in.pop_front();
    }
    if (dgram_sink && closed_flag) {
        std::unique_ptr<DatagramSink> sink = std::move(dgram_sink);
        sink->on_end();
    }
}

}  // namespace detail
}  // namespace skarvelons::net::quic
