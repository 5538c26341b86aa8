// The endpoint: UDP socket, receive loop, routing by connection id, accept
// queue, stateless close after close, expiry timers, wait for idle.
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/on_strand.hpp"
#include "net/quic/detail/thread.hpp"
#include "net/quic/detail/turn.hpp"

#include "log/log.hpp"
#include "net/utils/udp.hpp"

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <asio/execution/context.hpp>
#include <asio/query.hpp>

#include <linux/errqueue.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace skarvelons::net::quic {


namespace detail {

std::expected<void, std::string> init_client(Conn& c, const ngtcp2_cid& dcid, const ngtcp2_cid& scid,
                                             const std::string& server_name);
std::expected<void, std::string> init_server(Conn& c, const ngtcp2_pkt_hd& hd, const ngtcp2_cid& scid,
                                             const ServerInitial& initial);

namespace {
constexpr const char* log_target = "skarvelons::net::utils::quic";
constexpr std::size_t scid_len = 16;
constexpr std::size_t rx_batch = 32;
constexpr std::size_t rx_size = 2048;
// Batches read per turn on the strand: the rest waits behind the work
// that was queued meanwhile (timers, writes of the connected players).
constexpr int rx_rounds = 4;
// Error-queue entries read per turn: as many as datagrams, since each
// answer to a vanished source can come back as one (and queued errors
// take room from the socket's receive buffer).
constexpr int error_batch = rx_rounds * static_cast<int>(rx_batch);
// A server's socket buffer rides out bursts of Initials (about 1,500 of
// them) while the strand is busy elsewhere; the system may cap it lower.
constexpr int server_receive_buffer = 4 << 20;

// The address block of a peer, as the server's rate limits count them: an
// IPv4 address (also when IPv4-mapped), or the /48 of an IPv6 address.
std::string block_key(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        return std::string("4") + std::string(reinterpret_cast<const char*>(&in.sin_addr), 4);
    }
    if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        const auto* b = reinterpret_cast<const char*>(&in6.sin6_addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return std::string("4") + std::string(b + 12, 4);
        return std::string("6") + std::string(b, 6);
    }
    return {};
}

// Same family, address and port (flow label and scope aside).
bool same_peer(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

void random_cid(ngtcp2_cid& cid, std::size_t len) {
    cid.datalen = len;
    (void)gnutls_rnd(GNUTLS_RND_NONCE, cid.data, len);
}

// Set up once per thread; a receive call changes only the lengths and
// flags of the entries it fills, which are put back after each call.
struct RxBuffers {
    std::array<std::array<std::uint8_t, rx_size>, rx_batch> data;
    std::array<mmsghdr, rx_batch> msgs;
    std::array<iovec, rx_batch> iov;
    std::array<sockaddr_storage, rx_batch> addrs;
    RxBuffers() {
        for (std::size_t i = 0; i < rx_batch; ++i) {
            iov[i] = iovec{data[i].data(), rx_size};
            std::memset(&msgs[i], 0, sizeof(mmsghdr));
            msgs[i].msg_hdr.msg_name = &addrs[i];
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
    }
    void reset(std::size_t used) {
        for (std::size_t i = 0; i < used; ++i) {
            msgs[i].msg_len = 0;
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            msgs[i].msg_hdr.msg_flags = 0;
        }
    }
};
}  // namespace

EndpointThread::EndpointThread(asio::execution_context& owner) : asio::execution_context::service(owner) {
    asio::make_service<Mark>(context_).thread = this;
}

asio::any_io_executor EndpointThread::executor() {
    std::lock_guard lock(mutex_);
    if (!down_ && !thread_.joinable()) {
        guard_.emplace(context_.get_executor());
        thread_ = std::thread([this] {
            (void)pthread_setname_np(pthread_self(), "quic");
            context_.run();
        });
    }
    return context_.get_executor();
}

EndpointThread& EndpointThread::of(const asio::any_io_executor& ex) {
    asio::execution_context& owner = asio::query(ex, asio::execution::context);
    // Already an endpoint thread's context (an endpoint made from a
    // connection's task): no thread of a thread.
    if (asio::has_service<Mark>(owner)) return *asio::use_service<Mark>(owner).thread;
    return asio::use_service<EndpointThread>(owner);
}

void EndpointThread::add(const std::shared_ptr<EndpointImpl>& endpoint) {
    std::lock_guard lock(mutex_);
    std::erase_if(endpoints_, [](const auto& e) { return e.expired(); });
    endpoints_.push_back(endpoint);
}

void EndpointThread::stop() {
    {
        std::lock_guard lock(mutex_);
        down_ = true;  // no thread starts after this, so `thread_` stays as it is
        guard_.reset();
        context_.stop();
    }
    // Joined without the lock: the thread may itself be asking for the executor.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void EndpointThread::shutdown() {
    stop();
    // Pending work (tasks on the endpoints' strands) is dropped now, while
    // every context is still whole; so are the operations waiting on an
    // endpoint that was never shut down (its shut-down was still queued):
    // their frames hold the endpoint, which holds them.
    context_.shutdown();
    std::vector<std::weak_ptr<EndpointImpl>> endpoints;
    {
        std::lock_guard lock(mutex_);
        endpoints.swap(endpoints_);
    }
    for (auto& weak : endpoints) {
        if (auto e = weak.lock()) e->drop_waiters();
    }
}

EndpointImpl::EndpointImpl(asio::ip::udp::socket sock, Strand s)
    : strand(std::move(s)), socket(std::move(sock)), timer(strand) {
    auto local = socket.local_endpoint();
    std::memcpy(&local_addr, local.data(), local.size());
    local_len = static_cast<socklen_t>(local.size());
    v6 = local.address().is_v6();
}

EndpointImpl::~EndpointImpl() = default;

void EndpointImpl::start() {
    std::error_code ec;
    socket.non_blocking(true, ec);
    (void)gnutls_rnd(GNUTLS_RND_KEY, token_secret.data(), token_secret.size());
    // ICMP errors go to the error queue: a port where nothing listens fails
    // a handshake at once instead of after its time-out.
    const int on = 1;
    const int fd = socket.native_handle();
    (void)::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    if (v6) (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    // Datagrams leave unfragmented (the Don't Fragment bit set), and the
    // kernel's path MTU does not cut them: the transport finds the path's
    // size itself, and a probe too large is lost instead of fragmented.
    const int probe = IP_PMTUDISC_PROBE;
    (void)::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &probe, sizeof probe);
    if (v6) {
        const int probe6 = IPV6_PMTUDISC_PROBE;
        (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &probe6, sizeof probe6);
    }
    if (server) (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &server_receive_buffer, sizeof server_receive_buffer);
    receive();
}

void EndpointImpl::receive() {
    if (shut) return;
    // Waits only after a read that came up short (or before the first).
    read_wait.start(socket, shared_from_this(), &EndpointImpl::on_readable);
}

void EndpointImpl::on_readable(std::shared_ptr<EndpointImpl> self, std::error_code ec) {
    if (ec || self->shut) return;
    const Strand strand = self->strand;
    asio::dispatch(strand, [self = std::move(self)] {
        if (self->shut) return;
        Turn::run(self->strand, [&] { self->read_turn(); });
    });
}

void EndpointImpl::read_turn() {
    // Many peers sending steadily: each datagram would otherwise wake the
    // thread on its own. While they keep coming, the socket is read every
    // `gather_for` instead, between the strand's other work; once a read
    // finds nothing, readiness wakes the thread again.
    if (gathering) std::this_thread::sleep_for(limits.gather_for);
    const Drained d = drain_socket();
    gathering = !d.more && d.read && server && conns.size() >= limits.gather_from_connections &&
                limits.gather_for.count() > 0;
    if (d.more || gathering) receive_later();
    else receive();
}

void EndpointImpl::receive_later() {
    // The socket still holds datagrams, which no readiness edge will
    // announce again (or is being gathered): come back after what is
    // queued on the strand.
    asio::post(strand, [self = shared_from_this()] {
        if (self->shut) return;
        Turn::run(self->strand, [&] { self->read_turn(); });
    });
}

EndpointImpl::Drained EndpointImpl::drain_socket() {
    static thread_local std::unique_ptr<RxBuffers> rx = std::make_unique<RxBuffers>();
    auto self = shared_from_this();
    // The error queue is read only when something points at it: a receive
    // or send call that reported an error, or a wake-up with no data.
    if (errors_pending) {
        errors_pending = false;
        read_errors();
    }
    new_in_batch = 0;
    bool read = false;
    bool more = false;
    for (int round = 0; round < rx_rounds && !shut; ++round) {
        int n = ::recvmmsg(socket.native_handle(), rx->msgs.data(), rx_batch, MSG_DONTWAIT, nullptr);
        if (n < 0 && (errno == EINTR || errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH)) {
            // A pending ICMP error is reported once in place of data.
            read_errors();
            more = true;
            continue;
        }
        more = false;
        if (n <= 0) {
            if (round == 0) read_errors();
            break;
        }
        read = true;
        for (int i = 0; i < n && !shut; ++i) {
            const auto& h = rx->msgs[i].msg_hdr;
            if (h.msg_flags & MSG_TRUNC) continue;
            route(rx->data[i].data(), rx->msgs[i].msg_len, rx->addrs[i], h.msg_namelen);
        }
        rx->reset(static_cast<std::size_t>(n));
        // Writes after receipt go behind the application's reactions to
        // what was received: an answer then carries the acknowledgement
        // instead of a separate ACK-only packet.
        // Swapped with a kept list: no allocation per batch.
        dirty_taken.swap(dirty);
        for (auto* c : dirty_taken) {
            if (auto sp = c->weak_from_this().lock()) sp->schedule_write_after_receipt();
        }
        dirty_taken.clear();
        if (static_cast<std::size_t>(n) < rx_batch) break;
        more = true;
    }
    return {more && !shut, read};
}

void EndpointImpl::read_errors() {
    for (int i = 0; i < error_batch && !shut; ++i) {
        sockaddr_storage addr{};
        std::array<std::uint8_t, 64> payload;
        alignas(cmsghdr) std::array<std::uint8_t, 512> control;
        iovec iov{payload.data(), payload.size()};
        msghdr msg{};
        msg.msg_name = &addr;
        msg.msg_namelen = sizeof addr;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        const ssize_t n = ::recvmsg(socket.native_handle(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
            const bool v4err = cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_RECVERR;
            const bool v6err = cm->cmsg_level == IPPROTO_IPV6 && cm->cmsg_type == IPV6_RECVERR;
            if (!v4err && !v6err) continue;
            sock_extended_err ee;
            std::memcpy(&ee, CMSG_DATA(cm), sizeof ee);
            const bool icmp = ee.ee_origin == SO_EE_ORIGIN_ICMP || ee.ee_origin == SO_EE_ORIGIN_ICMP6;
            // Port unreachable only: other ICMP errors may be passing.
            if (icmp && ee.ee_errno == ECONNREFUSED) refused(addr);
        }
    }
}

void EndpointImpl::refused(const sockaddr_storage& addr) {
    // Only handshakes give up: an established connection is not ended by
    // one ICMP message, which anybody on the path could forge.
    std::vector<std::shared_ptr<Conn>> failed;
    for (const auto& c : conns) {
        if (c->state == ConnState::Handshaking && same_peer(c->remote_addr, addr)) failed.push_back(c);
    }
    for (auto& c : failed) {
        log::debug(log_target, "port unreachable, handshake abandoned");
        c->finish_close(CloseReason{CloseReason::Kind::Refused, 0, {}});
        c->remove();
    }
}

void EndpointImpl::handshake_done(Conn& c) {
    if (!c.half_open) return;
    c.half_open = false;
    --half_open;
    half_open_count = half_open;
    if (auto it = blocks.find(c.block); it != blocks.end() && it->second.half_open > 0) --it->second.half_open;
}

void EndpointImpl::route(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from,
                         socklen_t fromlen) {
    // ngtcp2 asserts on an empty buffer (it aborts the process): an empty
    // datagram, which anybody can send, never reaches it.
    if (len == 0) return;
    ngtcp2_version_cid vc;
    int rv = ngtcp2_pkt_decode_version_cid(&vc, data, len, scid_len);
    if (rv != 0) return;  // undecodable, or a version we do not speak
    auto it = routes.find(std::string_view(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen));
    if (it != routes.end()) {
        auto c = it->second;
        ngtcp2_path path{};
        path.local.addr = reinterpret_cast<sockaddr*>(&local_addr);
        path.local.addrlen = local_len;
        path.remote.addr = const_cast<sockaddr*>(reinterpret_cast<const sockaddr*>(&from));
        path.remote.addrlen = fromlen;
        c->on_packet(path, data, len);
        if (c->state == ConnState::Open || c->state == ConnState::Handshaking) {
            if (std::find(dirty.begin(), dirty.end(), c.get()) == dirty.end()) dirty.push_back(c.get());
        }
        return;
    }
    if (!server || vc.version == 0) return;
    if (closed) stateless_close(data, len, from, fromlen);
    else accept_initial(data, len, from, fromlen);
}

void EndpointImpl::accept_initial(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from,
                                  socklen_t fromlen) {
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, data, len) != 0) return;
    std::shared_ptr<const ServerConfig> config;
    {
        std::lock_guard lock(config_mu);
        config = server_config;
    }
    if (!config) return;

    ServerInitial initial;
    initial.handshake_timeout =
        static_cast<ngtcp2_duration>(limits.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
    // We issue no NEW_TOKEN tokens: any other token counts as none.
    if (hd.token.len > 0 && hd.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
        const auto lifetime =
            static_cast<ngtcp2_duration>(AcceptLimits::RETRY_TOKEN_LIFETIME.count()) * NGTCP2_MILLISECONDS;
        if (ngtcp2_crypto_verify_retry_token(&initial.odcid, hd.token.base, hd.token.len, token_secret.data(),
                                             token_secret.size(), hd.version,
                                             reinterpret_cast<const sockaddr*>(&from), fromlen, &hd.dcid,
                                             lifetime, now_ns()) != 0) {
            refuse_initial(hd, from, fromlen, NGTCP2_INVALID_TOKEN, {});
            return;
        }
        initial.retried = true;
    }
    const std::string block = block_key(from);
    BlockCount counts;
    if (auto it = blocks.find(block); it != blocks.end()) counts = it->second;
    if (counts.connections >= limits.max_connections_per_block) {
        refuse_initial(hd, from, fromlen, NGTCP2_CONNECTION_REFUSED, TOO_MANY_CONNECTIONS);
        return;
    }
    if (accepted >= limits.max_connections) {
        refuse_initial(hd, from, fromlen, NGTCP2_CONNECTION_REFUSED, TOO_MANY_CONNECTIONS_IN_TOTAL);
        return;
    }
    const double rate = static_cast<double>(limits.unproven_per_second);
    const std::uint64_t now = now_ns();
    if (unproven_tokens < 0) unproven_tokens = rate;
    unproven_tokens = std::min(rate, unproven_tokens + static_cast<double>(now - unproven_at) * 1e-9 * rate);
    unproven_at = now;
    const bool busy = half_open >= limits.retry_threshold || counts.half_open >= limits.max_half_open_per_block ||
                      new_in_batch >= limits.new_connections_per_batch || unproven_tokens < 1.0;
    if (!initial.retried && busy) {
        send_retry(hd, from, fromlen);
        return;
    }
    // Even a proven peer waits (its Initial comes again) while the
    // handshakes in progress are at their caps.
    if (half_open >= limits.max_half_open || counts.half_open >= limits.max_half_open_per_block) return;
    ++new_in_batch;
    if (!initial.retried) unproven_tokens -= 1.0;

    auto c = std::make_shared<Conn>(shared_from_this(), true);
    c->server_config = config;
    c->transport = std::shared_ptr<const TransportConfig>(config, &config->transport());
    std::memcpy(&c->local_addr, &local_addr, local_len);
    c->local_len = local_len;
    std::memcpy(&c->remote_addr, &from, fromlen);
    c->remote_len = fromlen;
    {
        std::lock_guard lock(c->mu);
        std::memcpy(c->remote_ep.data(), &from, std::min<std::size_t>(fromlen, sizeof(sockaddr_storage)));
    }
    ngtcp2_cid scid;
    random_cid(scid, scid_len);
    // The client keeps sending Initials to its original destination id.
    const std::string odcid = cid_key(hd.dcid), own = cid_key(scid);
    c->cids.push_back(odcid);
    c->cids.push_back(own);
    add_route(odcid, c);
    add_route(own, c);
    conns.insert(c);
    conn_count = conns.size();
    c->block = block;
    c->half_open = true;
    ++half_open;
    half_open_count = half_open;
    auto& block_counts = blocks[block];
    ++block_counts.connections;
    ++accepted;
    ++block_counts.half_open;
    if (auto r = init_server(*c, hd, scid, initial); !r) {
        log::debug(log_target, "cannot accept connection, error = {}", r.error());
        c->remove();
        return;
    }
    ngtcp2_path path{};
    path.local.addr = reinterpret_cast<sockaddr*>(&local_addr);
    path.local.addrlen = local_len;
    path.remote.addr = const_cast<sockaddr*>(reinterpret_cast<const sockaddr*>(&from));
    path.remote.addrlen = fromlen;
    c->on_packet(path, data, len);
    if (c->state == ConnState::Handshaking || c->state == ConnState::Open) dirty.push_back(c.get());
}

void EndpointImpl::stateless_close(const std::uint8_t* data, std::size_t len, const sockaddr_storage& from,
                                   socklen_t fromlen) {
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, data, len) != 0) return;
    refuse_initial(hd, from, fromlen, NGTCP2_CONNECTION_REFUSED, close_reason);
}

void EndpointImpl::refuse_initial(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen,
                                  std::uint64_t code, std::string_view reason) {
    // Smaller than the Initial it answers: no amplification for a forged
    // source address.
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
    ngtcp2_ssize n = ngtcp2_crypto_write_connection_close(buf.data(), buf.size(), hd.version, &hd.scid, &hd.dcid,
                                                          code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                                                          reason.size());
    if (n > 0) send_stateless(buf.data(), static_cast<std::size_t>(n), from, fromlen);
}

void EndpointImpl::send_retry(const ngtcp2_pkt_hd& hd, const sockaddr_storage& from, socklen_t fromlen) {
    ngtcp2_cid scid;
    random_cid(scid, scid_len);
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    const ngtcp2_ssize tokenlen = ngtcp2_crypto_generate_retry_token(
        token.data(), token_secret.data(), token_secret.size(), hd.version,
        reinterpret_cast<const sockaddr*>(&from), fromlen, &scid, &hd.dcid, now_ns());
    if (tokenlen < 0) return;
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
    const ngtcp2_ssize n = ngtcp2_crypto_write_retry(buf.data(), buf.size(), hd.version, &hd.scid, &scid, &hd.dcid,
                                                     token.data(), static_cast<std::size_t>(tokenlen));
    if (n > 0) send_stateless(buf.data(), static_cast<std::size_t>(n), from, fromlen);
}

void EndpointImpl::send_stateless(const std::uint8_t* data, std::size_t len, const sockaddr_storage& to,
                                  socklen_t tolen) {
    if (shut || send_blocked) return;
    const ssize_t n =
        ::sendto(socket.native_handle(), data, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), tolen);
    if (n < 0 && errno == ECONNREFUSED) errors_seen();
}

void EndpointImpl::errors_seen() {
    // A send took the error that announced an ICMP message: the receive
    // path will not see it, so the queue is read after this handler (not
    // here: it may end connections, and we may be inside one's write).
    if (errors_pending) return;
    errors_pending = true;
    Turn::later(strand, [self = shared_from_this()] {
        if (self->shut || !self->errors_pending) return;
        self->errors_pending = false;
        self->read_errors();
    });
}

bool EndpointImpl::send_packet(const std::uint8_t* data, std::size_t len, const sockaddr* to, socklen_t tolen) {
    if (shut) return true;
    auto keep = [&] {
        sockaddr_storage addr{};
        std::memcpy(&addr, to, tolen);
        blocked_packets.emplace_back(std::vector<std::uint8_t>(data, data + len), addr);
    };
    if (send_blocked) {
        keep();
        return false;
    }
    if (len > TxBatch::bytes) return true;  // never made by ngtcp2 (its packets fit a path's MTU)
    if (tx->count == TxBatch::capacity || tx->used + len > TxBatch::bytes) {
        flush_sends();
        if (send_blocked) {
            keep();
            return false;
        }
    }
    const std::size_t i = tx->count++;
    std::memcpy(tx->data.data() + tx->used, data, len);
    std::memcpy(&tx->addrs[i], to, tolen);
    tx->iov[i] = iovec{tx->data.data() + tx->used, len};
    tx->used += len;
    std::memset(&tx->msgs[i], 0, sizeof(mmsghdr));
    tx->msgs[i].msg_hdr.msg_name = &tx->addrs[i];
    tx->msgs[i].msg_hdr.msg_namelen = tolen;
    tx->msgs[i].msg_hdr.msg_iov = &tx->iov[i];
    tx->msgs[i].msg_hdr.msg_iovlen = 1;
    if (!server || conns.size() <= 1) {
        // Nobody else's packets could join (a client's other connections
        // are at most a few racing handshakes): no wait for the end of the
        // turn, so round trips stay as short as they were.
        flush_sends();
        return !send_blocked;
    }
    if (!flush_posted) {
        // Behind every handler already queued on the strand: the other
        // connections' writes of this turn join the batch.
        flush_posted = true;
        asio::post(strand, [self = shared_from_this()] {
            self->flush_posted = false;
            self->flush_sends();
        });
    }
    return true;
}

void EndpointImpl::flush_sends() {
    std::size_t sent = 0;
    int refused = 0;
    while (sent < tx->count && !shut) {
        int n;
        if (tx->count - sent == 1) {
            // One packet (a client's, an answer): the plain call is cheaper.
            n = ::sendmsg(socket.native_handle(), &tx->msgs[sent].msg_hdr, MSG_DONTWAIT) < 0 ? -1 : 1;
        } else {
            n = ::sendmmsg(socket.native_handle(), tx->msgs.data() + sent, static_cast<unsigned>(tx->count - sent),
                           MSG_DONTWAIT);
        }
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A pending ICMP error of some other peer is reported once, by
        // whichever call comes next: this packet still goes out.
        if (n < 0 && errno == ECONNREFUSED && refused++ < 4) {
            errors_seen();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            for (std::size_t i = sent; i < tx->count; ++i) {
                const auto* base = static_cast<const std::uint8_t*>(tx->iov[i].iov_base);
                blocked_packets.emplace_back(std::vector<std::uint8_t>(base, base + tx->iov[i].iov_len),
                                             tx->addrs[i]);
            }
            send_blocked = true;
            wait_writable();
            break;
        }
        ++sent;  // unreachable peers and the like: that packet is lost
    }
    tx->count = 0;
    tx->used = 0;
}

void EndpointImpl::wait_writable() {
    socket.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](std::error_code ec) {
        if (ec || self->shut) return;
        self->send_blocked = false;
        auto packets = std::move(self->blocked_packets);
        self->blocked_packets.clear();
        for (std::size_t i = 0; i < packets.size(); ++i) {
            auto& [bytes, addr] = packets[i];
            const socklen_t len = addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            if (!self->send_packet(bytes.data(), bytes.size(), reinterpret_cast<sockaddr*>(&addr), len)) {
                for (std::size_t j = i + 1; j < packets.size(); ++j) self->blocked_packets.push_back(packets[j]);
                return;
            }
        }
        self->flush_sends();
        if (self->send_blocked) return;
        auto conns = std::move(self->blocked_conns);
        self->blocked_conns.clear();
        for (auto& w : conns) {
            if (auto c = w.lock()) c->write();
        }
    });
}

namespace {
bool later_expiry(const EndpointImpl::Expiry& a, const EndpointImpl::Expiry& b) { return a.at > b.at; }
}  // namespace

void EndpointImpl::push_expiry(Conn& c, std::uint64_t at) {
    // Stale entries are dropped once they outnumber the live ones.
    if (expiries.size() > 2 * conns.size() + 64) {
        std::erase_if(expiries, [](const Expiry& e) {
            auto c = e.conn.lock();
            return !c || e.at != c->queued_at;
        });
        std::make_heap(expiries.begin(), expiries.end(), later_expiry);
    }
    c.queued_at = at;
    expiries.push_back(Expiry{at, c.weak_from_this()});
    std::push_heap(expiries.begin(), expiries.end(), later_expiry);
}

void EndpointImpl::set_expiry(Conn& c, std::uint64_t at) {
    if (shut) at = UINT64_MAX;
    c.expiry_key = at;
    // An entry at or before the new deadline comes up in time.
    if (at == UINT64_MAX || c.queued_at <= at) return;
    push_expiry(c, at);
    if (at >= armed || in_timer) return;
    // Every re-arm costs system calls: a deadline that moved only a little
    // earlier waits for the armed one, late by at most a millisecond, which
    // the loss and acknowledgement timers tolerate. Near deadlines are exact.
    const std::uint64_t now = now_ns();
    const std::uint64_t slack = 1000000;
    if (at > now + 2 * slack && armed != UINT64_MAX && armed - at < slack) return;
    arm_timer();
}

void EndpointImpl::arm_timer() {
    if (shut) return;
    // Entries whose connection's deadline moved later since go back in at
    // that time first: a wake-up at their old time would find nothing due.
    while (!expiries.empty()) {
        const Expiry& front = expiries.front();
        auto c = front.conn.lock();
        if (c && front.at == c->queued_at && c->expiry_key <= front.at) break;
        std::pop_heap(expiries.begin(), expiries.end(), later_expiry);
        Expiry e = std::move(expiries.back());
        expiries.pop_back();
        if (!c || e.at != c->queued_at) continue;  // gone, or a newer entry stands for it
        c->queued_at = UINT64_MAX;
        if (c->expiry_key != UINT64_MAX) push_expiry(*c, c->expiry_key);
    }
    if (expiries.empty()) return;
    const std::uint64_t at = expiries.front().at;
    if (at <= now_ns()) {
        // Already due: no timer round trip through the kernel.
        armed = at;
        asio::post(strand, [self = shared_from_this(), at] {
            if (self->shut || self->armed != at) return;
            Turn::run(self->strand, [&] { self->on_timer(); });
        });
        return;
    }
    armed = at;
    timer.expires_at(asio::steady_timer::time_point(std::chrono::nanoseconds(at)));
    timer.async_wait([self = shared_from_this(), at](std::error_code ec) {
        if (ec || self->shut || self->armed != at) return;
        Turn::run(self->strand, [&] { self->on_timer(); });
    });
}

void EndpointImpl::on_timer() {
    armed = UINT64_MAX;
    const std::uint64_t now = now_ns();
    std::vector<std::shared_ptr<Conn>> due;
    while (!expiries.empty() && expiries.front().at <= now) {
        std::pop_heap(expiries.begin(), expiries.end(), later_expiry);
        Expiry e = std::move(expiries.back());
        expiries.pop_back();
        auto c = e.conn.lock();
        if (!c || e.at != c->queued_at) continue;  // gone, or a newer entry stands for it
        c->queued_at = UINT64_MAX;
        if (c->expiry_key <= now) {
            c->expiry_key = UINT64_MAX;
            due.push_back(std::move(c));
        } else if (c->expiry_key != UINT64_MAX) {
            push_expiry(*c, c->expiry_key);  // moved later meanwhile
        }
    }
    in_timer = true;
    for (auto& c : due) c->on_expiry();
    in_timer = false;
    arm_timer();
}

void EndpointImpl::add_route(const std::string& cid, const std::shared_ptr<Conn>& c) { routes[cid] = c; }

void EndpointImpl::remove_conn(Conn& c) {
    for (const auto& key : c.cids) {
        auto it = routes.find(key);
        if (it != routes.end() && it->second.get() == &c) routes.erase(it);
    }
    c.cids.clear();
    handshake_done(c);
    if (!c.block.empty()) {
        --accepted;
        if (auto it = blocks.find(c.block); it != blocks.end()) {
            if (it->second.connections > 0) --it->second.connections;
            if (it->second.connections == 0) blocks.erase(it);
        }
        c.block.clear();
    }
    c.expiry_key = UINT64_MAX;  // its heap entry, if any, finds nothing due
    std::erase_if(accept_queue, [&](const auto& p) { return p.get() == &c; });
    std::erase_if(dirty, [&](Conn* p) { return p == &c; });
    for (auto it = conns.begin(); it != conns.end(); ++it) {
        if (it->get() == &c) {
            conns.erase(it);
            break;
        }
    }
    conn_count = conns.size();
    if (conns.empty()) idle_ev.notify_all();
}

void EndpointImpl::close_all(std::uint64_t code, const std::string& reason) {
    if (closed) return;
    closed = true;
    close_code = code;
    close_reason = reason;
    accept_ev.notify_all();
    auto all = std::vector<std::shared_ptr<Conn>>(conns.begin(), conns.end());
    for (auto& c : all) c->local_close(code, reason, true);
}

void EndpointImpl::drop_waiters() {
    // Receive sinks hold their halves (and so their connections): dropped
    // with the waiters, last.
    std::vector<std::unique_ptr<DatagramSink>> datagram_sinks;
    std::vector<std::pair<std::unique_ptr<StreamSink>, Receiver>> stream_sinks;
    auto take_sink = [&stream_sinks](StreamState& s) {
        if (s.sink) stream_sinks.emplace_back(std::move(s.sink), std::move(s.sink_half));
    };
    std::vector<Event::Waiter> dropped;
    auto take = [&dropped](Event& ev) {
        for (auto& w : ev.take_waiters()) dropped.push_back(std::move(w));
    };
    take(accept_ev);
    take(idle_ev);
    for (const auto& c : conns) {
        for (Event* ev : {&c->accept_ev, &c->open_ev, &c->handshake_ev, &c->closed_ev, &c->dgram_ev}) take(*ev);
        if (c->dgram_sink) datagram_sinks.push_back(std::move(c->dgram_sink));
        for (auto& [id, s] : c->streams) {
            take(s->send_ev);
            take(s->recv_ev);
            take_sink(*s);
        }
        for (auto& s : c->incoming) {
            take(s->send_ev);
            take(s->recv_ev);
            take_sink(*s);
        }
    }
    // Destroyed here, after every list was emptied: a frame's end may drop
    // the last hold on a stream or connection.
}

void EndpointImpl::shutdown() {
    if (shut) return;
    auto self = shared_from_this();
    closed = true;
    auto all = std::vector<std::shared_ptr<Conn>>(conns.begin(), conns.end());
    for (auto& c : all) {
        c->local_close(0, "", true);
        c->remove();
    }
    flush_sends();  // the closes just written
    shut = true;
    routes.clear();
    accept_queue.clear();
    expiries.clear();
    dirty.clear();
    blocked_conns.clear();
    blocked_packets.clear();
    std::error_code ec;
    timer.cancel();
    socket.close(ec);
    accept_ev.notify_all();
    idle_ev.notify_all();
    owner_work = asio::any_io_executor();
}

std::expected<std::shared_ptr<Conn>, std::string> EndpointImpl::start_client(
    const asio::ip::udp::endpoint& remote_in, std::shared_ptr<const ClientConfig> config,
    const std::string& server_name) {
    if (closed) return std::unexpected(std::string("endpoint closed"));
    if (!config) return std::unexpected(std::string("no client configuration"));
    asio::ip::udp::endpoint remote = remote_in;
    if (v6 && remote.address().is_v4())
        remote = asio::ip::udp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, remote.address().to_v4()),
                                         remote.port());
    if (!v6 && remote.address().is_v6()) {
        if (!remote.address().to_v6().is_v4_mapped()) return std::unexpected(std::string("invalid remote address"));
        remote = asio::ip::udp::endpoint(asio::ip::make_address_v4(asio::ip::v4_mapped, remote.address().to_v6()),
                                         remote.port());
    }
    if (remote.port() == 0 || remote.address().is_unspecified())
        return std::unexpected(std::string("invalid remote address"));
    if (server_name.empty() || server_name.find('\0') != std::string::npos)
        return std::unexpected(std::string("invalid server name: \"" + server_name + "\""));
    auto c = std::make_shared<Conn>(shared_from_this(), false);
    c->client_config = config;
    c->transport = std::shared_ptr<const TransportConfig>(config, &config->transport());
    std::memcpy(&c->local_addr, &local_addr, local_len);
    c->local_len = local_len;
    std::memcpy(&c->remote_addr, remote.data(), remote.size());
    c->remote_len = static_cast<socklen_t>(remote.size());
    {
        std::lock_guard lock(c->mu);
        c->remote_ep = remote;
    }
    ngtcp2_cid dcid, scid;
    random_cid(dcid, 18);
    random_cid(scid, scid_len);
    const std::string own = cid_key(scid);
    c->cids.push_back(own);
    add_route(own, c);
    conns.insert(c);
    conn_count = conns.size();
    if (auto r = init_client(*c, dcid, scid, server_name); !r) {
        c->remove();
        return std::unexpected(r.error());
    }
    c->write();
    if (c->closed_flag) return std::unexpected(c->current_reason().to_string());
    return c;
}

}  // namespace detail

// ---- public API ----

namespace {

using detail::on_strand;

asio::awaitable<bool> wait(detail::Event& ev, const detail::Strand& strand) {
    std::error_code ec;
    co_await ev.async_wait(asio::any_io_executor(strand), asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

std::expected<std::shared_ptr<detail::EndpointImpl>, std::string> make_impl(asio::ip::udp::socket socket) {
    std::error_code ec;
    auto local = socket.local_endpoint(ec);
    if (ec) return std::unexpected(ec.message());
    const asio::any_io_executor owner = socket.get_executor();
    auto& thread = detail::EndpointThread::of(owner);
    auto strand = asio::make_strand(thread.executor());
    int fd = socket.release(ec);
    if (ec) return std::unexpected(ec.message());
    asio::ip::udp::socket sock{asio::any_io_executor(strand)};
    sock.assign(local.protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return std::unexpected(ec.message());
    }
    auto impl = std::make_shared<detail::EndpointImpl>(std::move(sock), strand);
    impl->owner_work = asio::prefer(owner, asio::execution::outstanding_work.tracked);
    thread.add(impl);
    return impl;
}

}  // namespace

struct Endpoint::Handle {
    Handle(std::shared_ptr<detail::EndpointImpl> i, asio::ip::udp::endpoint l) : impl(std::move(i)), local(l) {}
    Handle(const Handle&) = delete;
    std::shared_ptr<detail::EndpointImpl> impl;
    asio::ip::udp::endpoint local;
    ~Handle() {
        if (!impl) return;
        auto strand = impl->strand;
        detail::Turn::later(strand, [i = std::move(impl)] { i->shutdown(); });
    }
};

detail::EndpointImpl& Endpoint::impl() const { return *handle_->impl; }

std::expected<Endpoint, std::string> Endpoint::server(asio::ip::udp::socket socket,
                                                      std::shared_ptr<const ServerConfig> config,
                                                      AcceptLimits limits) {
    auto impl = make_impl(std::move(socket));
    if (!impl) return std::unexpected("cannot create QUIC server endpoint: " + impl.error());
    (*impl)->server = true;
    (*impl)->limits = limits;
    (*impl)->server_config = std::move(config);
    Endpoint e;
    e.handle_ = std::make_shared<Handle>(*impl, (*impl)->socket.local_endpoint());
    asio::post((*impl)->strand, [i = *impl] { i->start(); });
    return e;
}

std::expected<Endpoint, std::string> Endpoint::client(asio::ip::udp::socket socket) {
    auto impl = make_impl(std::move(socket));
    if (!impl) return std::unexpected("cannot create QUIC endpoint: " + impl.error());
    Endpoint e;
    e.handle_ = std::make_shared<Handle>(*impl, (*impl)->socket.local_endpoint());
    asio::post((*impl)->strand, [i = *impl] { i->start(); });
    return e;
}

std::expected<Endpoint, std::string> client_endpoint(const asio::any_io_executor& executor) {
    auto socket = utils::udp::create(executor, asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0));
    if (!socket) return std::unexpected("cannot create QUIC endpoint: " + socket.error().message());
    return Endpoint::client(std::move(*socket));
}

asio::any_io_executor Endpoint::executor() const { return impl().strand; }
asio::ip::udp::endpoint Endpoint::local_address() const { return handle_->local; }

void Endpoint::set_server_config(std::shared_ptr<const ServerConfig> config) const {
    std::lock_guard lock(impl().config_mu);
    impl().server_config = std::move(config);
}

asio::awaitable<std::optional<Connection>> accept_op(std::shared_ptr<detail::EndpointImpl> impl) {
        for (;;) {
            while (!impl->accept_queue.empty()) {
                auto c = std::move(impl->accept_queue.front());
                impl->accept_queue.pop_front();
                if (!c->closed_flag) co_return Connection(std::move(c));
            }
            if (impl->closed) co_return std::nullopt;
            const bool woken = co_await wait(impl->accept_ev, impl->strand);
            if (!woken) co_return std::nullopt;
        }
}

asio::awaitable<std::optional<Connection>> Endpoint::accept() const {
    co_return co_await on_strand(handle_->impl->strand, accept_op(handle_->impl));
}

asio::awaitable<std::expected<Connection, ConnectError>> connect_op(std::shared_ptr<detail::EndpointImpl> impl,
                                                                    asio::ip::udp::endpoint remote,
                                                                    std::shared_ptr<const ClientConfig> config,
                                                                    std::string server_name) {
    {
        auto c = impl->start_client(remote, config, server_name);
        if (!c) co_return std::unexpected(ConnectError{ConnectError::Kind::Start, c.error(), std::nullopt});
        auto conn = *c;
        while (conn->state == detail::ConnState::Handshaking && !conn->closed_flag) {
            const bool woken = co_await wait(conn->handshake_ev, impl->strand);
            if (!woken) {
                // Abandoned: the half-open connection goes away at once.
                conn->local_close(0, "", true);
                co_return std::unexpected(ConnectError{ConnectError::Kind::Aborted, "connection attempt aborted",
                                                       std::nullopt});
            }
        }
        if (conn->closed_flag) {
            auto why = conn->current_reason();
            co_return std::unexpected(ConnectError{ConnectError::Kind::Handshake, why.to_string(), why});
        }
        co_return Connection(conn);
    }
}

asio::awaitable<std::expected<Connection, ConnectError>> Endpoint::connect(asio::ip::udp::endpoint remote,
                                                                          std::shared_ptr<const ClientConfig> config,
                                                                          std::string server_name) const {
    co_return co_await on_strand(handle_->impl->strand,
                                 connect_op(handle_->impl, remote, std::move(config), std::move(server_name)));
}

void Endpoint::close(std::uint64_t code, std::string_view reason) const {
    detail::Turn::later(impl().strand, [i = handle_->impl, code, r = std::string(reason)] { i->close_all(code, r); });
}

bool Endpoint::is_closed() const { return impl().closed; }

std::size_t Endpoint::connection_count() const { return impl().conn_count; }

std::size_t Endpoint::half_open_count() const { return impl().half_open_count; }

asio::awaitable<bool> wait_idle_op(std::shared_ptr<detail::EndpointImpl> impl, std::chrono::milliseconds bound) {
    {
        if (impl->conns.empty()) co_return true;
        auto timer = std::make_shared<asio::steady_timer>(impl->strand, bound);
        auto expired = std::make_shared<bool>(false);
        timer->async_wait([impl, expired](std::error_code ec) {
            if (ec) return;
            *expired = true;
            impl->idle_ev.notify_all();
        });
        for (;;) {
            if (impl->conns.empty()) break;
            if (*expired) co_return false;
            const bool woken = co_await wait(impl->idle_ev, impl->strand);
            if (!woken) co_return impl->conns.empty();
        }
        timer->cancel();
        co_return true;
    }
}

asio::awaitable<bool> Endpoint::wait_idle(std::chrono::milliseconds bound) const {
    co_return co_await on_strand(handle_->impl->strand, wait_idle_op(handle_->impl, bound));
}

}  // namespace skarvelons::net::quic
