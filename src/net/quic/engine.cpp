// The connection engine: ngtcp2 connection and GnuTLS session set-up,
// callbacks, packet input, timer and statistics, expiry, close and drain,
// stream credit. The write loop with its scheduler is write_scheduler.cpp.
// With those and the endpoint's files (endpoint*.cpp) the only place that
// calls ngtcp2.
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/deadline.hpp"

#include <gnutls/x509.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace skarvelons::net::quic {

namespace detail {

namespace {
// Recovers the Conn that init_client and init_server passed to ngtcp2 as user data; every callback
// below goes through it.
Conn* conn_of(void* user_data) { return static_cast<Conn*>(user_data); }

// ngtcp2's crypto layer reaches the connection through the TLS session pointer, which is set to
// conn_ref; the conn_ref user data is set to the Conn in the constructor.
ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<Conn*>(ref->user_data)->conn; }

// Returns null for ids the map no longer holds, such as streams that cb_stream_close has already
// erased, so callbacks must check the result.
StreamState* find_stream(Conn& c, std::int64_t id) {
    auto it = c.streams.find(id);
    return it == c.streams.end() ? nullptr : it->second.get();
}

// The gnutls_rnd result is discarded, so a failure leaves dest with whatever bytes it held before.
void rand_bytes(std::uint8_t* dest, std::size_t len) { (void)gnutls_rnd(GNUTLS_RND_NONCE, dest, len); }

void cb_rand(std::uint8_t* dest, std::size_t destlen, const ngtcp2_rand_ctx*) { rand_bytes(dest, destlen); }

// Makes a random id of the requested length and its stateless reset token, records the id in cids,
// and registers it on the endpoint so packets addressed to the new id reach this connection.
int cb_get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen,
                             void* user_data) {
    auto* c = conn_of(user_data);
    rand_bytes(cid->data, cidlen);
    cid->datalen = cidlen;
    rand_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    std::string key = cid_key(*cid);
    c->cids.push_back(key);
    if (c->epp) c->epp->add_route(key, c->shared_from_this());
    return 0;
}

// Reverses cb_get_new_connection_id: removes the id from cids and from the endpoint's route table,
// so packets that still use it stop reaching this Conn.
int cb_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
    auto* c = conn_of(user_data);
    std::string key = cid_key(*cid);
    std::erase(c->cids, key);
    if (c->epp) c->epp->routes.erase(key);
    return 0;
}

// Moves a handshaking connection to Open and wakes the handshake waiters. For a server it also
// queues the connection once for accept; accepted_queued keeps a repeated call from queueing it
// twice.
int cb_handshake_completed(ngtcp2_conn*, void* user_data) {
    auto* c = conn_of(user_data);
    if (c->state == ConnState::Handshaking) c->state = ConnState::Open;
    // A server's handshake is confirmed once complete.
    if (c->server) c->confirmed = true;
    // The endpoint is told before the accept queue sees the connection.
    if (c->server && c->epp) c->epp->handshake_done(*c);
    c->handshake_ev.notify_all();
    if (c->server && c->epp && !c->accepted_queued) {
        c->accepted_queued = true;
        c->epp->accept_queue.push_back(c->shared_from_this());
        c->epp->accept_ev.notify_all();
    }
    return 0;
}

// A client only becomes confirmed here; a server is already confirmed in cb_handshake_completed.
int cb_handshake_confirmed(ngtcp2_conn*, void* user_data) {
    conn_of(user_data)->confirmed = true;
    return 0;
}

// Buffered bytes get no flow-control credit here. It goes back only as the reader consumes them,
// through advance_read and consumed, which gives back-pressure.
int cb_recv_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t stream_id, std::uint64_t,
                        const std::uint8_t* data, std::size_t datalen, void* user_data, void*) {
    auto* c = conn_of(user_data);
    StreamState* s = find_stream(*c, stream_id);
    if (!s || s->receiver_dropped) {
        // Nobody will read it: hand the credit straight back.
        ngtcp2_conn_extend_max_stream_offset(conn, stream_id, datalen);
        ngtcp2_conn_extend_max_offset(conn, datalen);
        return 0;
    }
    // Appends at the end of rbuf, whatever the stream offset; data that arrives out of order is
    // delivered in order by ngtcp2 before this callback runs.
    s->rbuf.insert(s->rbuf.end(), data, data + datalen);
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->fin_received = true;
    s->recv_ev.notify_all();
    c->stream_sink_due(*s);
    return 0;
}

// acked only grows, so a late or repeated acknowledgement of an earlier range cannot move it back.
int cb_acked_stream_data_offset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset, std::uint64_t datalen,
                                void* user_data, void*) {
    auto* c = conn_of(user_data);
    StreamState* s = find_stream(*c, stream_id);
    if (!s) return 0;
    s->acked = std::max(s->acked, offset + datalen);
    // Only full chunks that are wholly acknowledged are freed. For example, with chunks_base 0 and
    // acked at 1.5 chunk sizes, the first chunk is popped and the second stays even if it is full.
    while (!s->chunks.empty() && s->chunks.front().size() == chunk_size &&
           s->chunks_base + chunk_size <= s->acked) {
        s->chunks.pop_front();
        s->chunks_base += chunk_size;
    }
    s->send_ev.notify_all();
    // A pending close_when_acked may now be able to go ahead; the check is posted because
    // callbacks must not write packets.
    if (c->close_when_drained) c->post_drained_check();
    return 0;
}

// Only peer-opened bidirectional streams are queued for accept; uni streams get zero credit in
// fill_settings anyway.
int cb_stream_open(ngtcp2_conn*, std::int64_t stream_id, void* user_data) {
    auto* c = conn_of(user_data);
    if (!ngtcp2_is_bidi_stream(stream_id)) return 0;
    c->incoming.push_back(c->make_stream(stream_id));
    c->accept_ev.notify_all();
    return 0;
}

// Marks the stream finished for both directions, wakes every waiter, and drops it from the map.
// Holders of the shared StreamState keep their own reference.
int cb_stream_close(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t stream_id, std::uint64_t app_error_code,
                    void* user_data, void*) {
    auto* c = conn_of(user_data);
    auto it = c->streams.find(stream_id);
    if (it != c->streams.end()) {
        auto& s = *it->second;
        // Ended before our side was delivered: the peer stopped it (the
        // library answers STOP_SENDING with a reset by itself).
        if (!s.fin_sent || s.acked < s.queued_end) {
            s.stopped_by_peer = true;
            if (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) s.stop_code = app_error_code;
        }
        s.closed = true;
        s.write_closed = true;
        // Clears the stream's hold mark, so nothing still treats the stream as waiting to write.
        s.held_since->store(0, std::memory_order_relaxed);
        s.send_ev.notify_all();
        s.recv_ev.notify_all();
        c->stream_sink_due(s);
        c->streams.erase(it);
    }
    if (c->close_when_drained) c->post_drained_check();
    // Peer stream credit is not re-granted by the library.
    if (!ngtcp2_conn_is_local_stream(conn, stream_id) && ngtcp2_is_bidi_stream(stream_id))
        ngtcp2_conn_extend_max_streams_bidi(conn, 1);
    return 0;
}

// The reset is recorded, not acted on: readers woken by recv_ev see reset_received and reset_code.
// The map entry stays until cb_stream_close.
int cb_stream_reset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, std::uint64_t app_error_code,
                    void* user_data, void*) {
    auto* c = conn_of(user_data);
    if (StreamState* s = find_stream(*c, stream_id)) {
        s->reset_received = true;
        s->reset_code = app_error_code;
        s->recv_ev.notify_all();
        c->stream_sink_due(*s);
    }
    return 0;
}

// Wakes callers of open_stream that were blocked on the peer's stream limit, so they can retry.
int cb_extend_max_local_streams_bidi(ngtcp2_conn*, std::uint64_t, void* user_data) {
    conn_of(user_data)->open_ev.notify_all();
    return 0;
}

int cb_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t datalen, void* user_data) {
    auto* c = conn_of(user_data);
    // Queues the incoming datagram for readers waiting on dgram_ev and for the datagram sink.
    c->dgrams_in.push_back(std::span(data, datalen));
    c->dgram_ev.notify_all();
    c->datagram_sink_due();
    return 0;
}

// A stateless reset ends the connection with the Reset reason; no close packet is sent.
int cb_recv_stateless_reset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* user_data) {
    auto* c = conn_of(user_data);
    c->finish_close(CloseReason{CloseReason::Kind::Reset, 0, {}});
    return 0;
}

// Server and client differ only in their handshake-entry callbacks; the packet protection and key
// callbacks come from ngtcp2's crypto helper in both cases.
ngtcp2_callbacks make_callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = cb_rand;
    cb.get_new_connection_id = cb_get_new_connection_id;
    cb.remove_connection_id = cb_remove_connection_id;
    cb.handshake_completed = cb_handshake_completed;
    cb.handshake_confirmed = cb_handshake_confirmed;
    cb.recv_stream_data = cb_recv_stream_data;
    cb.acked_stream_data_offset = cb_acked_stream_data_offset;
    cb.stream_open = cb_stream_open;
    cb.stream_close = cb_stream_close;
    cb.stream_reset = cb_stream_reset;
    cb.extend_max_local_streams_bidi = cb_extend_max_local_streams_bidi;
    cb.recv_datagram = cb_recv_datagram;
    cb.recv_stateless_reset = cb_recv_stateless_reset;
    return cb;
}

// Fills settings and params from the transport config. Durations in milliseconds are turned into
// ngtcp2 nanoseconds by multiplying with NGTCP2_MILLISECONDS.
void fill_settings(ngtcp2_settings& settings, ngtcp2_transport_params& params, const TransportConfig& t,
                   std::uint64_t now) {
    ngtcp2_settings_default(&settings);
    settings.initial_ts = now;
    // A peer that never answers fails the handshake well before the idle
    // time-out; the server side replaces this with its accept limit.
    settings.handshake_timeout = static_cast<ngtcp2_duration>(t.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
    settings.max_window = t.max_window;
    settings.max_stream_window = t.max_stream_window;
    ngtcp2_transport_params_default(&params);
    params.initial_max_data = t.max_data;
    params.initial_max_stream_data_bidi_local = t.max_stream_data;
    params.initial_max_stream_data_bidi_remote = t.max_stream_data;
    // Zero uni stream credit and zero uni streams, so the peer cannot open unidirectional streams.
    params.initial_max_stream_data_uni = 0;
    params.initial_max_streams_bidi = t.max_streams_bidi;
    params.initial_max_streams_uni = 0;
    params.max_idle_timeout = static_cast<ngtcp2_duration>(t.max_idle_timeout.count()) * NGTCP2_MILLISECONDS;
    params.max_datagram_frame_size = t.max_datagram_frame_size;
    // The peer learns how long we may hold an acknowledgement back, so its
    // loss detection waits for it (the library's default is 25 ms).
    // The field takes less than 2^14 ms.
    const auto hold = static_cast<ngtcp2_duration>(std::min<std::int64_t>(t.ack_hold.count() + 2, 16383)) *
                      NGTCP2_MILLISECONDS;
    if (t.ack_hold.count() > 0 && hold > params.max_ack_delay) params.max_ack_delay = hold;
}

// The path points into the Conn's own address storage, so the Conn must outlive any use of the
// returned path.
ngtcp2_path make_path(Conn& c) {
    ngtcp2_path path{};
    path.local.addr = reinterpret_cast<sockaddr*>(&c.local_addr);
    path.local.addrlen = c.local_len;
    path.remote.addr = reinterpret_cast<sockaddr*>(&c.remote_addr);
    path.remote.addrlen = c.remote_len;
    return path;
}

// The copy is capped at the size of sockaddr_storage, so an oversized len cannot overrun the
// source.
asio::ip::udp::endpoint to_endpoint(const sockaddr_storage& sa, socklen_t len) {
    asio::ip::udp::endpoint ep;
    std::memcpy(ep.data(), &sa, std::min<std::size_t>(len, sizeof(sockaddr_storage)));
    return ep;
}

}  // namespace

// The key is the raw id bytes with an explicit length, so ids that contain zero bytes still give
// distinct keys.
std::string cid_key(const std::uint8_t* data, std::size_t len) {
    return std::string(reinterpret_cast<const char*>(data), len);
}

// The endpoint is kept as a weak ep for lock() calls and as a raw epp for direct use in callbacks;
// clock and strand come from it.
Conn::Conn(std::shared_ptr<EndpointImpl> e, bool is_server)
    : ep(e), epp(e.get()), clock(e->clock), strand(e->strand), strand_ex(strand), server(is_server) {
    conn_ref.get_conn = get_conn;
    conn_ref.user_data = this;
}

// An init function that fails part way can leave conn or session set, so each is freed here only
// if it is non-null.
Conn::~Conn() {
    if (conn) ngtcp2_conn_del(conn);
    if (session) gnutls_deinit(session);
}

// The new stream is stored in the map and also returned; cb_stream_close later drops the map's
// reference.
std::shared_ptr<StreamState> Conn::make_stream(std::int64_t id) {
    auto s = std::make_shared<StreamState>();
    s->id = id;
    s->conn = this;
    streams.emplace(id, s);
    return s;
}

// Creates the ngtcp2 connection and TLS session of a connection.
std::expected<void, std::string> init_client(Conn& c, const ngtcp2_cid& dcid, const ngtcp2_cid& scid,
                                             const std::string& server_name) {
    // Any early return below can leave c.conn or c.session already created; ~Conn or remove()
    // frees them.
    const ClientConfig& cfg = *c.client_config;
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    fill_settings(settings, params, cfg.transport(), c.now_ns());
    ngtcp2_callbacks cb = make_callbacks(false);
    ngtcp2_path path = make_path(c);
    int rv = ngtcp2_conn_client_new(&c.conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                    nullptr, &c);
    if (rv != 0) return std::unexpected(std::string(ngtcp2_strerror(rv)));
    if (cfg.transport().keep_alive_interval)
        ngtcp2_conn_set_keep_alive_timeout(
            c.conn, static_cast<ngtcp2_duration>(cfg.transport().keep_alive_interval->count()) * NGTCP2_MILLISECONDS);
    if ((rv = gnutls_init(&c.session, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA)) != 0)
        return std::unexpected(std::string(gnutls_strerror(rv)));
    if ((rv = gnutls_priority_set(c.session, cfg.impl().priority)) != 0)
        return std::unexpected(std::string(gnutls_strerror(rv)));
    if (ngtcp2_crypto_gnutls_configure_client_session(c.session) != 0)
        return std::unexpected(std::string("cannot configure the TLS session for QUIC"));
    // Ties the TLS session to conn_ref, which is how get_conn finds the ngtcp2 connection from
    // inside the TLS callbacks.
    gnutls_session_set_ptr(c.session, &c.conn_ref);
    if ((rv = gnutls_credentials_set(c.session, GNUTLS_CRD_CERTIFICATE, cfg.impl().cred)) != 0)
        return std::unexpected(std::string(gnutls_strerror(rv)));
    if ((rv = gnutls_server_name_set(c.session, GNUTLS_NAME_DNS, server_name.data(), server_name.size())) != 0)
        return std::unexpected(std::string(gnutls_strerror(rv)));
    // Server names are checked against the certificate only when the config asks for verification.
    c.verify = cfg.verifies();
    if (c.verify) gnutls_session_set_verify_cert(c.session, server_name.c_str(), 0);
    ngtcp2_conn_set_tls_native_handle(c.conn, c.session);
    return {};
}

std::expected<void, std::string> init_server(Conn& c, const ngtcp2_pkt_hd& hd, const ngtcp2_cid& scid,
                                             const ServerInitial& initial) {
    const ServerConfig& cfg = *c.server_config;
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    fill_settings(settings, params, cfg.transport(), c.now_ns());
    // The per-connection limit from ServerInitial replaces the configured handshake time-out.
    settings.handshake_timeout = initial.handshake_timeout;
    if (initial.retried) {
        // The address is proven: the token goes to the library, which then
        // lifts the three-times amplification limit.
        settings.token = hd.token;
        params.original_dcid = initial.odcid;
        params.retry_scid = hd.dcid;
        params.retry_scid_present = 1;
    } else {
        // Without a retry, the destination id the client first chose becomes the original_dcid
        // that is sent back to it.
        params.original_dcid = hd.dcid;
    }
    ngtcp2_callbacks cb = make_callbacks(true);
    ngtcp2_path path = make_path(c);
    int rv = ngtcp2_conn_server_new(&c.conn, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params, nullptr,
                                    &c);
    if (rv != 0) return std::unexpected(std::string(ngtcp2_strerror(rv)));
    if (cfg.transport().keep_alive_interval)
        ngtcp2_conn_set_keep_alive_timeout(
            c.conn, static_cast<ngtcp2_duration>(cfg.transport().keep_alive_interval->count()) * NGTCP2_MILLISECONDS);
    if ((rv = gnutls_init(&c.session, GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET | GNUTLS_NO_END_OF_EARLY_DATA)) != 0)
        return std::unexpected(std::string(gnutls_strerror(rv)));
    if ((rv = gnutls_priority_set(c.session, cfg.impl().priority)) != 0)
        return std::unexpected(std::string(gnutls_strerror(rv)));
    if (ngtcp2_crypto_gnutls_configure_server_session(c.session) != 0)
        return std::unexpected(std::string("cannot configure the TLS session for QUIC"));
    gnutls_session_set_ptr(c.session, &c.conn_ref);
    if ((rv = gnutls_credentials_set(c.session, GNUTLS_CRD_CERTIFICATE, cfg.impl().cred)) != 0)
        return std::unexpected(std::string(gnutls_strerror(rv)));
    ngtcp2_conn_set_tls_native_handle(c.conn, c.session);
    return {};
}

// Publishes the smoothed RTT and the largest datagram payload for readers on other threads.
// max_dgram stays 0 unless the peer allows DATAGRAM frames and the connection is Open.
void Conn::update_stats() {
    if (!conn) return;
    ngtcp2_conn_stat st;
    ngtcp2_conn_get_conn_stat(conn, &st);
    rtt_ns.store(static_cast<std::int64_t>(st.smoothed_rtt), std::memory_order_relaxed);
    std::size_t max = 0;
    const ngtcp2_transport_params* rp = ngtcp2_conn_get_remote_transport_params(conn);
    if (rp && rp->max_datagram_frame_size > 0 && state == ConnState::Open) {
        // Short header (flags, destination id, packet number up to 4 bytes),
        // AEAD tag, DATAGRAM frame type and length.
        const std::size_t payload = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
        // For example, a 1200-byte path payload with an 8-byte destination id gives an overhead of
        // 1+8+4+16+1+2 = 32, so 1168 bytes. A peer limit of 65535 gives 65532, and the smaller
        // value, 1168, wins.
        const std::size_t overhead = 1 + ngtcp2_conn_get_dcid(conn)->datalen + 4 + 16 + 1 + 2;
        max = payload > overhead ? payload - overhead : 0;
        const std::size_t frame_limit = rp->max_datagram_frame_size > 3 ? rp->max_datagram_frame_size - 3 : 0;
        max = std::min(max, frame_limit);
    }
    max_dgram.store(max, std::memory_order_relaxed);
}

// Chooses the next wake-up and hands it to the endpoint. A closing or draining connection wakes at
// linger_until; otherwise the time comes from ngtcp2. Loss-detection times are softened with
// soft_deadline, and a pending drained-close deadline can pull the time earlier.
void Conn::update_timer() {
    auto e = ep.lock();
    if (!e) return;
    // UINT64_MAX is ngtcp2's value for no expiry, and it stays that way when conn is null.
    std::uint64_t at = UINT64_MAX;
    if (state == ConnState::Closing || state == ConnState::Draining) {
        at = linger_until;
    } else if (conn && ack_held_until != 0) {
        // The library's due acknowledgement waits for the end of the hold;
        // loss detection keeps its own time.
        ngtcp2_conn_stat st;
        ngtcp2_conn_get_conn_stat(conn, &st);
        at = soft_deadline(std::min(ack_held_until, st.loss_detection_timer));
    } else if (conn) {
        at = ngtcp2_conn_get_expiry(conn);
        // Anything else (pacing, the library's acknowledgement delay, the
        // idle time-out) stays exact.
        ngtcp2_conn_stat st;
        ngtcp2_conn_get_conn_stat(conn, &st);
        if (at == st.loss_detection_timer) at = soft_deadline(at);
    }
    if (drained_close_by != 0 && (state == ConnState::Open || state == ConnState::Handshaking)) {
        at = std::min(at, drained_close_by);
    }
    e->set_expiry(*this, at);
}

// A connection with no recorded reason reports LocallyClosed.
CloseReason Conn::current_reason() const {
    std::lock_guard lock(mu);
    return reason.value_or(CloseReason{CloseReason::Kind::LocallyClosed, 0, {}});
}

// Idempotent: the first reason wins, and a later call returns at once. So handle_error's specific
// reason survives the generic one that remove() passes afterwards.
void Conn::finish_close(CloseReason why) {
    {
        std::lock_guard lock(mu);
        if (reason) return;
        reason = std::move(why);
        // Pending outgoing datagrams are dropped with the reason, under the same lock.
        dgrams_out.clear();
    }
    closed_flag = true;
    max_dgram = 0;
    accept_ev.notify_all();
    open_ev.notify_all();
    handshake_ev.notify_all();
    closed_ev.notify_all();
    dgram_ev.notify_all();
    datagram_sink_due();
    for (auto& [id, s] : streams) {
        // Nothing is held back any more: the stream's writes fail instead.
        s->held_since->store(0, std::memory_order_relaxed);
        s->send_ev.notify_all();
        s->recv_ev.notify_all();
        stream_sink_due(*s);
    }
    // Streams waiting in incoming, which have not been accepted yet, are woken as well, so their
    // holders also see the close.
    for (auto& s : incoming) {
        s->send_ev.notify_all();
        s->recv_ev.notify_all();
        stream_sink_due(*s);
    }
}

// Tears the connection down at once. After finish_close it leaves the endpoint, marks every stream
// closed and frees the ngtcp2 and TLS objects. The Closed check makes a second call a no-op.
void Conn::remove() {
    if (state == ConnState::Closed) return;
    state = ConnState::Closed;
    finish_close(CloseReason{CloseReason::Kind::LocallyClosed, 0, {}});
    // Keeps this Conn alive for the rest of the method, even if remove_conn drops the endpoint's
    // reference.
    auto self = shared_from_this();
    if (auto e = ep.lock()) e->remove_conn(*this);
    // Streams keep their buffers for their halves; the engine is gone.
    for (auto& [id, s] : streams) {
        s->closed = true;
        s->write_closed = true;
    }
    if (conn) {
        ngtcp2_conn_del(conn);
        conn = nullptr;
    }
    if (session) {
        gnutls_deinit(session);
        session = nullptr;
    }
}

// Writes one CONNECTION_CLOSE packet, sends it, and saves it so on_packet can send it again. The
// >= test treats Closing and every state after it as already closing.
void Conn::enter_closing(const ngtcp2_connection_close_error& ccerr, CloseReason why) {
    if (state >= ConnState::Closing) return;
    if (conn) {
        std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi;
        ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, buf.data(), buf.size(), &ccerr,
                                                            now_ns());
        if (n > 0) {
            close_pkt.assign(buf.data(), buf.data() + n);
            if (auto e = ep.lock()) e->send_packet(close_pkt.data(), close_pkt.size(), ps.path.remote.addr,
                                                   ps.path.remote.addrlen);
        }
    }
    finish_close(std::move(why));
    // With no close packet there is nothing to resend, so the connection goes at once instead of
    // lingering.
    if (close_pkt.empty() || !conn) {
        remove();
        return;
    }
    state = ConnState::Closing;
    // The connection lingers for three probe time-outs, so with a 100 ms PTO it is removed 300 ms
    // from now.
    linger_until = now_ns() + 3 * ngtcp2_conn_get_pto(conn);
    stop_counting_as_requestless();
    update_timer();
}

// The peer closed the connection. Its close error code and reason become the CloseReason, and the
// connection then lingers silently for three PTOs without sending anything.
void Conn::enter_draining() {
    if (state >= ConnState::Closing) return;
    CloseReason why{CloseReason::Kind::ConnectionClosed, 0, {}};
    if (conn) {
        ngtcp2_connection_close_error ccerr;
        ngtcp2_conn_get_connection_close_error(conn, &ccerr);
        why.code = ccerr.error_code;
        if (ccerr.reason && ccerr.reasonlen) why.reason.assign(reinterpret_cast<char*>(ccerr.reason), ccerr.reasonlen);
        if (ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION)
            why.kind = CloseReason::Kind::ApplicationClosed;
    }
    finish_close(std::move(why));
    if (!conn) {
        remove();
        return;
    }
    state = ConnState::Draining;
    linger_until = now_ns() + 3 * ngtcp2_conn_get_pto(conn);
    stop_counting_as_requestless();
    update_timer();
}

// A connection that lingers after its close makes no request any more: it
// keeps its place in its block's connections but not among those waiting
// for a request, or a peer that reconnects at once would find its address
// refused by its own closed connections.
void Conn::stop_counting_as_requestless() {
    if (auto e = ep.lock()) e->raise_standing(*this, Standing::Requested);
}

// Builds the text for a failed handshake. When verification was on and failed, the text also
// includes GnuTLS's readable verification status; that buffer is freed with gnutls_free.
std::string Conn::tls_failure_detail(std::uint8_t alert) {
    std::string text = "the cryptographic handshake failed: error " + std::to_string(alert);
    if (session) {
        if (verify) {
            unsigned status = gnutls_session_get_verify_cert_status(session);
            if (status != 0) {
                gnutls_datum_t out{nullptr, 0};
                if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
                    text += ": ";
                    text.append(reinterpret_cast<char*>(out.data), out.size);
                    gnutls_free(out.data);
                }
            }
        }
    }
    return text;
}

// Maps an ngtcp2 error to a way of closing. DRAINING drains. DROP_CONN and RETRY, idle time-out
// and handshake time-out remove the connection without a close packet. Every other error sends a
// CONNECTION_CLOSE through enter_closing.
void Conn::handle_error(int rv) {
    if (rv == NGTCP2_ERR_DRAINING) {
        enter_draining();
        return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_RETRY) {
        finish_close(CloseReason{CloseReason::Kind::TransportError, NGTCP2_INTERNAL_ERROR, ngtcp2_strerror(rv)});
        remove();
        return;
    }
    if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        finish_close(CloseReason{CloseReason::Kind::TimedOut, 0, {}});
        remove();
        return;
    }
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    CloseReason why{CloseReason::Kind::TransportError, 0, {}};
    if (rv == NGTCP2_ERR_CRYPTO && conn) {
        std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn);
        // GnuTLS reports a failed verification as bad_certificate; the
        // verification status tells the unknown-issuer case apart.
        if (verify && session && (gnutls_session_get_verify_cert_status(session) & GNUTLS_CERT_SIGNER_NOT_FOUND))
            alert = 48;
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
        // The TLS alert number is added to crypto_error_base, so each alert gets its own close
        // code.
        why.code = crypto_error_base + alert;
        why.reason = tls_failure_detail(alert);
    } else if (rv == NGTCP2_ERR_VERSION_NEGOTIATION || rv == NGTCP2_ERR_RECV_VERSION_NEGOTIATION) {
        why.kind = CloseReason::Kind::VersionMismatch;
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
        // Turns the library error into the QUIC transport error code to report, with the library's
        // own text as the reason.
        why.code = ngtcp2_err_infer_quic_transport_error_code(rv);
        why.reason = ngtcp2_strerror(rv);
    }
    enter_closing(ccerr, std::move(why));
}

// The application flag chooses between an application close and a transport close; either way the
// reason recorded is LocallyClosed with the given code and text.
void Conn::local_close(std::uint64_t code, std::string_view text, bool application) {
    if (state >= ConnState::Closing) return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    if (application)
        ngtcp2_connection_close_error_set_application_error(
            &ccerr, code, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    else
        ngtcp2_connection_close_error_set_transport_error(
            &ccerr, code, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    enter_closing(ccerr, CloseReason{CloseReason::Kind::LocallyClosed, code, std::string(text)});
}

// Feeds one packet to ngtcp2 according to the connection's state. Closed and Draining drop it, and
// Closing answers with the saved close packet. Otherwise the packet is read, any error is handled,
// the receive counters are updated, and the connection follows a peer whose address changed.
void Conn::on_packet(const ngtcp2_path& path, const std::uint8_t* data, std::size_t len) {
    if (state == ConnState::Closed || !conn) return;
    if (state == ConnState::Closing) {
        // Answer with the saved close, ever more rarely (1st, 2nd, 4th, ...
        // packet): two closing peers must not bounce closes forever.
        ++closing_rx;
        // True only when closing_rx is a power of two. For example, 3 & 2 = 2 is skipped, while 4
        // & 3 = 0 sends the close.
        if ((closing_rx & (closing_rx - 1)) == 0) {
            if (auto e = ep.lock())
                e->send_packet(close_pkt.data(), close_pkt.size(), path.remote.addr, path.remote.addrlen);
        }
        return;
    }
    if (state == ConnState::Draining) return;
    ngtcp2_pkt_info pi{};
    const std::uint64_t now = now_ns();
    int rv = ngtcp2_conn_read_pkt(conn, &path, &pi, data, len, now);
    if (rv != 0) {
        handle_error(rv);
        return;
    }
    rx_unanswered = true;
    // The post-increment stamps rx_since_sent_at only for the first packet since the counter was
    // last zero.
    if (rx_since_sent++ == 0) rx_since_sent_at = now;
    update_stats();  // a completed handshake makes datagrams usable at once
    if (state == ConnState::Handshaking || state == ConnState::Open) {
        // A peer that moved gets our answers at its new address.
        const ngtcp2_path* p = ngtcp2_conn_get_path(conn);
        if (p->remote.addrlen != remote_len || std::memcmp(p->remote.addr, &remote_addr, remote_len) != 0) {
            std::memcpy(&remote_addr, p->remote.addr, p->remote.addrlen);
            remote_len = p->remote.addrlen;
            // remote_ep is written under mu, like reason.
            std::lock_guard lock(mu);
            remote_ep = to_endpoint(remote_addr, remote_len);
        }
    }
}

// Handles a timer wake-up. A lingering connection is removed once linger_until has passed. A
// drained close that reached its deadline is forced. Otherwise ngtcp2 handles its timers, then
// write runs.
void Conn::on_expiry() {
    if (state == ConnState::Closed) return;
    const std::uint64_t now = now_ns();
    if (state == ConnState::Closing || state == ConnState::Draining) {
        if (now >= linger_until) remove();
        else update_timer();
        return;
    }
    if (!conn) return;
    if (drained_close_by != 0 && now >= drained_close_by) {
        // The peer did not take the rest in time.
        local_close(drained_close_code, drained_close_reason, true);
        return;
    }
    ngtcp2_conn_stat st;
    ngtcp2_conn_get_conn_stat(conn, &st);
    // Read before handle_expiry, which can move the timer. It tells write whether this wake-up was
    // due to loss detection.
    const bool loss_timer = st.loss_detection_timer <= now;
    int rv = ngtcp2_conn_handle_expiry(conn, now);
    if (rv != 0) {
        handle_error(rv);
        return;
    }
    write(loss_timer);
}

// True when each stream still open for writing has every queued byte acknowledged and, if a FIN
// was queued, has sent it. Streams marked write_closed are skipped.
bool Conn::all_acked() const {
    for (const auto& [id, s] : streams) {
        if (s->write_closed) continue;
        if (s->acked < s->queued_end || (s->fin_queued && !s->fin_sent)) return false;
    }
    return true;
}

void Conn::post_drained_check() {
    // Closing writes packets, which callbacks must not do: run it afterwards.
    Turn::later(strand, [self = shared_from_this()] {
        if (self->close_when_drained && self->all_acked()) {
            self->local_close(self->drained_close_code, self->drained_close_reason, true);
        }
    });
}

// Once no application references remain on a live connection, starts a graceful close with code 0
// and no text, bounded by RELEASE_DRAIN_LIMIT.
void Conn::released() {
    if (app_refs.load() != 0) return;
    if (state != ConnState::Open && state != ConnState::Handshaking) return;
    // A close after the acknowledgements asked for already keeps its reason
    // and its limit.
    if (close_when_drained) return;
    close_when_acked(0, "", static_cast<std::uint64_t>(std::chrono::nanoseconds(RELEASE_DRAIN_LIMIT).count()));
}

// Closes at once when nothing is unacknowledged. Otherwise it records the close and its deadline.
// cb_acked_stream_data_offset and cb_stream_close then post checks that close once everything is
// acknowledged, and on_expiry forces the close at drained_close_by.
void Conn::close_when_acked(std::uint64_t code, std::string_view text, std::uint64_t limit_ns) {
    if (state != ConnState::Open && state != ConnState::Handshaking) return;
    if (all_acked()) {
        local_close(code, text, true);
        return;
    }
    close_when_drained = true;
    drained_close_code = code;
    drained_close_reason = std::string(text);
    drained_close_by = now_ns() + limit_ns;
    update_timer();
}

// Returns no stream when the connection is closed or not Open. blocked is set only when the peer's
// stream limit stopped the open, so callers can wait on open_ev; other errors leave it false.
Conn::Opened Conn::open_stream() {
    Opened out;
    if (closed_flag || !conn || state != ConnState::Open) return out;
    std::int64_t id = -1;
    const int rv = ngtcp2_conn_open_bidi_stream(conn, &id, nullptr);
    if (rv == 0) out.stream = make_stream(id);
    else out.blocked = rv == NGTCP2_ERR_STREAM_ID_BLOCKED;
    return out;
}

// Gives n bytes of credit back to the stream (unless it is closed) and to the connection. A write
// is scheduled once the credit not yet sent reaches the flush threshold.
void Conn::consumed(StreamState& s, std::size_t n) {
    if (!conn) return;
    if (!s.closed) ngtcp2_conn_extend_max_stream_offset(conn, s.id, n);
    ngtcp2_conn_extend_max_offset(conn, n);
    // Small credit rides on the next packet; a reader that only reads still
    // announces it once it adds up: at `credit_flush`, or at half of the
    // window a stream opened with if that is less (where the library would
    // announce it). A peer that waits for the credit sends nothing that we
    // could answer, so it would otherwise wait for good.
    credit_unsent += n;
    std::uint64_t flush_at = credit_flush;
    // For example, a max_stream_data of 256 KiB makes the threshold at most 128 KiB. The max with
    // 1 keeps a window of 0 or 1 from giving a threshold of 0.
    if (transport) flush_at = std::min(flush_at, std::max<std::uint64_t>(transport->max_stream_data / 2, 1));
    if (credit_unsent >= flush_at) schedule_write();
}

// Advances the read head by n bytes. rbuf is cleared when fully read, or compacted once the head
// is past 64 KiB and at least half the buffer. For example, a head of 70000 in a 100000-byte
// buffer is compacted.
void Conn::advance_read(StreamState& s, std::size_t n) {
    s.rhead += n;
    if (s.rhead == s.rbuf.size()) {
        s.rbuf.clear();
        s.rhead = 0;
    } else if (s.rhead >= 65536 && s.rhead * 2 >= s.rbuf.size()) {
        s.rbuf.erase(s.rbuf.begin(), s.rbuf.begin() + static_cast<std::ptrdiff_t>(s.rhead));
        s.rhead = 0;
    }
    // Bytes handed back from the half's own buffer had their credit already.
    const std::size_t old = std::min(n, s.uncredited);
    s.uncredited -= old;
    // Credit goes back as the application consumes: back-pressure.
    if (n > old) consumed(s, n - old);
}

// The reader dropped its end. The buffer is discarded, and its unread bytes that were not yet
// credited go back to the connection window. The peer is asked to stop sending unless the stream
// already ended, and later data for the stream is credited straight back by cb_recv_stream_data.
void Conn::receiver_gone(StreamState& s) {
    s.receiver_dropped = true;
    // uncredited counts bytes whose credit was already given, so they are subtracted. The inner
    // min keeps the subtraction from wrapping.
    const std::size_t unread = s.readable() - std::min(s.readable(), s.uncredited);
    s.rbuf.clear();
    s.rhead = 0;
    s.uncredited = 0;
    if (!conn) return;
    // Only connection credit is returned here, because the stream's own reading is being shut
    // down.
    if (unread) ngtcp2_conn_extend_max_offset(conn, unread);
    if (!s.fin_received && !s.reset_received && !s.closed) ngtcp2_conn_shutdown_stream_read(conn, s.id, 0);
    schedule_write();
}

}  // namespace detail
}  // namespace skarvelons::net::quic
