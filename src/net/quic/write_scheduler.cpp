// The write scheduler of a connection: which datagram or stream goes into
// the next packet (priorities, round robin, the send-ahead limit), the
// packet loop with its pacing, and the acknowledgements held back.
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/turn.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>

namespace skarvelons::net::quic {

namespace detail {

void Conn::schedule_write() {
    write_wanted = true;
    post_write();
}

void Conn::schedule_write_after_receipt() { post_write(); }

void Conn::post_write() {
    if (write_posted.exchange(true)) return;
    Turn::later(strand, [self = shared_from_this()] {
        self->write_posted = false;
        const bool wanted = self->write_wanted.exchange(false);
        if (wanted || self->rx_unanswered) self->write();
    });
}

namespace {
// Room left in a packet beyond which the library holds nothing more to
// send: larger than any frame it does not split (a new connection id, about
// 60 bytes, is the largest).
constexpr std::size_t packet_spare = 128;


StreamState* pick_stream(Conn& c, const std::vector<std::int64_t>& skip) {
    StreamState* best = nullptr;
    StreamState* best_after = nullptr;  // round robin: first id after the last served
    for (auto& [id, sp] : c.streams) {
        StreamState* s = sp.get();
        if (!s->send_pending()) continue;
        if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
        if (!best || s->priority > best->priority) {
            best = s;
            best_after = id > c.last_served ? s : nullptr;
        } else if (s->priority == best->priority && !best_after && id > c.last_served) {
            best_after = s;
        }
    }
    return best_after ? best_after : best;
}

// Whether a stream other than `s` has data that could join its packet.
bool other_stream_pending(const Conn& c, const StreamState& s, const std::vector<std::int64_t>& skip) {
    for (const auto& [id, sp] : c.streams) {
        if (sp.get() == &s || !sp->send_pending()) continue;
        if (std::find(skip.begin(), skip.end(), id) == skip.end()) return true;
    }
    return false;
}

std::size_t fill_vecs(StreamState& s, ngtcp2_vec* vec, std::size_t max) {
    std::size_t n = 0;
    std::uint64_t off = s.sent;
    while (n < max && off < s.queued_end) {
        const std::size_t idx = static_cast<std::size_t>((off - s.chunks_base) / chunk_size);
        const std::size_t in = static_cast<std::size_t>((off - s.chunks_base) % chunk_size);
        auto& ch = s.chunks[idx];
        vec[n].base = ch.data() + in;
        vec[n].len = ch.size() - in;
        off += vec[n].len;
        ++n;
    }
    return n;
}

// How many more bytes of `s` may go out under the send-ahead limit
// (TransportConfig::send_ahead); UINT64_MAX when the peer's window is
// within it or the limit is lifted for the connection. The peer's credit is
// where it has consumed to plus its window: less the window it opened with,
// what it has shown it consumed at least.
std::uint64_t send_allowance(Conn& c, const StreamState& s) {
    if (!c.transport || !c.transport->send_ahead || !c.conn) return UINT64_MAX;
    if (c.send_ahead_lifted.load(std::memory_order_relaxed)) return UINT64_MAX;
    const ngtcp2_transport_params* rp = ngtcp2_conn_get_remote_transport_params(c.conn);
    if (!rp) return UINT64_MAX;
    const std::uint64_t opened = ngtcp2_conn_is_local_stream(c.conn, s.id) ? rp->initial_max_stream_data_bidi_remote
                                                                           : rp->initial_max_stream_data_bidi_local;
    const std::uint64_t ahead = *c.transport->send_ahead;
    if (opened <= ahead) return UINT64_MAX;
    const std::uint64_t credit = s.sent + ngtcp2_conn_get_max_stream_data_left(c.conn, s.id);
    const std::uint64_t own = credit - opened + ahead;  // credit >= opened: credit never shrinks
    return own > s.sent ? own - s.sent : 0;
}

// Cuts the vectors to `limit` bytes in all; returns how many are left.
std::size_t cut_vecs(ngtcp2_vec* vec, std::size_t n, std::uint64_t limit) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (total + vec[i].len >= limit) {
            vec[i].len = static_cast<std::size_t>(limit - total);
            return vec[i].len == 0 ? i : i + 1;
        }
        total += vec[i].len;
    }
    return n;
}

// Stream bytes the library took into a packet.
void account_sent(StreamState* s, ngtcp2_ssize ndatalen, std::uint32_t flags) {
    if (!s || ndatalen < 0) return;
    s->sent += static_cast<std::uint64_t>(ndatalen);
    if (ndatalen > 0 || s->sent == s->queued_end) s->held_since->store(0, std::memory_order_relaxed);
    if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s->sent == s->queued_end) s->fin_sent = true;
}

}  // namespace

bool Conn::hold_ack(std::uint64_t now) const {
    const auto hold = transport ? static_cast<std::uint64_t>(transport->ack_hold.count()) * NGTCP2_MILLISECONDS : 0;
    if (hold == 0 || !hold_allowed || state != ConnState::Open || rx_since_sent == 0 || rx_since_sent >= ACK_HOLD_PACKETS) return false;
    if (now >= rx_since_sent_at + hold) return false;
    for (const auto& [id, s] : streams) {
        if (s->send_pending()) return false;
    }
    std::lock_guard lock(mu);
    return dgrams_out.empty();
}

// One write's state, shared by its datagram and stream halves.
struct Conn::WriteBurst {
    // Made only when there are datagrams: an empty std::deque allocates.
    std::optional<std::deque<std::vector<std::uint8_t>>> dgrams;
    std::uint64_t ts = 0;
    std::size_t destlen = 0;
    std::uint8_t* buf = nullptr;
    // Whether a packet that leaves nothing of ours behind may end the write
    // without the library's own "nothing more" answer (one call per write
    // less). Not after a cut-short write or for a loss timer (probes may be
    // owed), nor while the handshake's other packet spaces may still speak.
    bool may_finish_early = false;
    // The stream half closed the packet on the last of what we had.
    bool finished = false;
    std::vector<std::int64_t> skip;  // streams that can send nothing now
    ngtcp2_path_storage ps;
    ngtcp2_pkt_info pi;
    ngtcp2_ssize nwrite = 0;  // the packet's size
};

void Conn::write(bool force) {
    if (!conn || state == ConnState::Closing || state == ConnState::Draining || state == ConnState::Closed) return;
    auto e = ep.lock();
    if (!e) return;
    auto self = shared_from_this();  // a fatal error below may remove us
    e->take_due_timers();
    if (!conn || state == ConnState::Closing || state == ConnState::Draining || state == ConnState::Closed) return;
    if (e->send_blocked) {
        e->blocked_conns.push_back(weak_from_this());
        drained = false;
        return;
    }
    if (!force && hold_ack(now_ns())) {
        ack_held_until = rx_since_sent_at +
                         static_cast<std::uint64_t>(transport->ack_hold.count()) * NGTCP2_MILLISECONDS;
        update_timer();
        return;
    }
    ack_held_until = 0;
    credit_unsent = 0;
    WriteBurst w;
    {
        std::lock_guard lock(mu);
        if (!dgrams_out.empty()) w.dgrams.emplace().swap(dgrams_out);
    }
    w.ts = now_ns();
    w.destlen = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
    static thread_local std::array<std::uint8_t, 65536> buf;
    w.buf = buf.data();
    const std::size_t quantum = ngtcp2_conn_get_send_quantum(conn);
    const std::size_t max_pkts = std::clamp<std::size_t>(quantum / std::max<std::size_t>(w.destlen, 1), 1, 64);
    std::size_t pkts = 0;
    bool all_written = false;
    w.may_finish_early = !force && drained && state == ConnState::Open && confirmed;
    ngtcp2_path_storage_zero(&w.ps);

    for (;;) {
        const Wrote wrote =
            w.dgrams && !w.dgrams->empty() && state == ConnState::Open ? write_datagram(w) : write_stream(w);
        if (wrote == Wrote::Again) continue;
        if (wrote == Wrote::Failed) return;
        if (wrote == Wrote::Nothing) {
            all_written = true;
            break;
        }
        if (!e->send_packet(w.buf, static_cast<std::size_t>(w.nwrite), w.ps.path.remote.addr,
                            w.ps.path.remote.addrlen)) {
            e->blocked_conns.push_back(weak_from_this());
            break;
        }
        if (++pkts >= max_pkts) {
            // Paced: the timer brings us back.
            break;
        }
        if (w.finished) {
            all_written = true;
#ifndef NDEBUG
            // Where assertions run, the call saved is made anyway: it must
            // find nothing to send.
            ngtcp2_ssize left = ngtcp2_conn_writev_stream(conn, &w.ps.path, &w.pi, w.buf, w.destlen, nullptr,
                                                          NGTCP2_WRITE_STREAM_FLAG_MORE, -1, nullptr, 0, w.ts);
            assert(left == 0 && "a write ended early with a packet still owed");
#endif
            break;
        }
    }
    drained = all_written;
    if (all_written) rx_unanswered = false;
    // The first complete write after the handshake's confirmation (the
    // server's HANDSHAKE_DONE, the client's last handshake acknowledgements)
    // is never held; later ones may be.
    if (all_written && confirmed) hold_allowed = true;
    if (w.dgrams && !w.dgrams->empty()) {
        std::lock_guard lock(mu);
        while (!w.dgrams->empty()) {
            dgrams_out.push_front(std::move(w.dgrams->back()));
            w.dgrams->pop_back();
        }
        while (dgrams_out.size() > datagram_queue_limit) dgrams_out.pop_front();
    }
    // Pace only bursts that filled the send quantum: a small flight (a
    // handshake answer, a game message) goes out at once instead of waiting
    // out a pacing interval computed from the initial 333 ms RTT estimate.
    if (pkts > 0) rx_since_sent = 0;
    if (conn && pkts >= max_pkts) ngtcp2_conn_update_pkt_tx_time(conn, w.ts);
    update_stats();
    update_timer();
    if (pkts >= max_pkts && state == ConnState::Open) {
        // More may be waiting and the pacing timer may be "now": let others run first.
        if (conn && ngtcp2_conn_get_expiry(conn) <= now_ns()) schedule_write();
    }
}

Conn::Wrote Conn::write_datagram(WriteBurst& w) {
    auto& d = w.dgrams->front();
    ngtcp2_vec dv{d.data(), d.size()};
    int accepted = 0;
    w.nwrite = ngtcp2_conn_writev_datagram(conn, &w.ps.path, &w.pi, w.buf, w.destlen, &accepted,
                                           NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &dv, 1, w.ts);
    if (w.nwrite < 0) {
        if (w.nwrite == NGTCP2_ERR_WRITE_MORE) {
            w.dgrams->pop_front();
            return Wrote::Again;
        }
        if (w.nwrite == NGTCP2_ERR_INVALID_STATE || w.nwrite == NGTCP2_ERR_INVALID_ARGUMENT) {
            w.dgrams->pop_front();  // peer takes none, or too large now: drop it
            return Wrote::Again;
        }
        handle_error(static_cast<int>(w.nwrite));
        return Wrote::Failed;
    }
    if (accepted) w.dgrams->pop_front();
    return w.nwrite == 0 ? Wrote::Nothing : Wrote::Packet;
}

Conn::Wrote Conn::write_stream(WriteBurst& w) {
    ngtcp2_vec vec[16];
    std::size_t vcnt = 0;
    std::int64_t sid = -1;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    StreamState* s = state == ConnState::Open || !server ? pick_stream(*this, w.skip) : nullptr;
    if (s) {
        sid = s->id;
        vcnt = fill_vecs(*s, vec, 16);
        if (const std::uint64_t allowed = send_allowance(*this, *s); allowed != UINT64_MAX) {
            if (allowed == 0 && vcnt > 0) {
                // Held as by the peer's own credit.
                if (s->held_since->load(std::memory_order_relaxed) == 0)
                    s->held_since->store(std::max<std::uint64_t>(w.ts, 1), std::memory_order_relaxed);
                w.skip.push_back(sid);
                return Wrote::Again;
            }
            vcnt = cut_vecs(vec, vcnt, allowed);
        }
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < vcnt; ++i) total += vec[i].len;
        if (s->fin_queued && s->sent + total == s->queued_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        // The packet is closed at once when nothing else could join
        // it: one call of the library less per packet.
        if (s->sent + total == s->queued_end && !(w.dgrams && !w.dgrams->empty()) &&
            !other_stream_pending(*this, *s, w.skip))
            flags &= ~NGTCP2_WRITE_STREAM_FLAG_MORE;
    }
    ngtcp2_ssize ndatalen = -1;
    w.nwrite = ngtcp2_conn_writev_stream(conn, &w.ps.path, &w.pi, w.buf, w.destlen, &ndatalen, flags, sid, vec,
                                         vcnt, w.ts);
    if (w.nwrite < 0) {
        switch (w.nwrite) {
            case NGTCP2_ERR_STREAM_DATA_BLOCKED:
                // Held by the peer's credit: from now, unless it was already.
                if (s && s->held_since->load(std::memory_order_relaxed) == 0)
                    s->held_since->store(std::max<std::uint64_t>(w.ts, 1), std::memory_order_relaxed);
                w.skip.push_back(sid);
                return Wrote::Again;
            case NGTCP2_ERR_STREAM_SHUT_WR:
            case NGTCP2_ERR_STREAM_NOT_FOUND:
                if (s) {
                    s->write_closed = true;
                    s->stopped_by_peer = true;  // we never shut a send side ourselves
                    s->send_ev.notify_all();
                }
                w.skip.push_back(sid);
                return Wrote::Again;
            case NGTCP2_ERR_WRITE_MORE:
                account_sent(s, ndatalen, flags);
                if (s) last_served = s->id;
                return Wrote::Again;
            default:
                handle_error(static_cast<int>(w.nwrite));
                return Wrote::Failed;
        }
    }
    account_sent(s, ndatalen, flags);
    if (s && ndatalen >= 0) last_served = s->id;
    if (w.nwrite == 0) return Wrote::Nothing;
    // The packet was closed on our last bytes and kept room to spare for
    // any frame the library could still hold (those it cannot split are
    // far smaller; stream and crypto data it splits to fill a packet):
    // nothing is left, unless a timer is due.
    w.finished = w.may_finish_early && s && !(flags & NGTCP2_WRITE_STREAM_FLAG_MORE) && !s->send_pending() &&
                 static_cast<std::size_t>(w.nwrite) + packet_spare <= w.destlen &&
                 ngtcp2_conn_get_expiry(conn) > w.ts;
    return Wrote::Packet;
}

}  // namespace detail
}  // namespace skarvelons::net::quic
