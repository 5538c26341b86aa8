// The endpoint's socket: batched reads and the gathering of a busy
// server's datagrams, the check of their sources, batched writes and waits
// for a full socket, the error queue (ICMP), and the socket's options (Don't
// Fragment, the arrival of each datagram).
#include "net/quic/detail/endpoint_common.hpp"
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/turn.hpp"

#include "log/log.hpp"
#include "net/address/sockaddr.hpp"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace skarvelons::net::quic::detail {

namespace {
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

// Room for the arrival information of one datagram: IPv4's and IPv6's
// packet information (a dual-stack socket reports both for IPv4).
constexpr std::size_t rx_control = CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(in6_pktinfo));

// Set up once per thread; a receive call changes only the lengths and
// flags of the entries it fills, which are put back after each call.
struct RxBuffers {
    std::array<std::array<std::uint8_t, rx_size>, rx_batch> data;
    std::array<mmsghdr, rx_batch> msgs;
    std::array<iovec, rx_batch> iov;
    std::array<sockaddr_storage, rx_batch> addrs;
    struct alignas(cmsghdr) Control {
        std::array<std::uint8_t, rx_control> bytes;
    };
    std::array<Control, rx_batch> control;
    RxBuffers() {
        for (std::size_t i = 0; i < rx_batch; ++i) {
            iov[i] = iovec{data[i].data(), rx_size};
            std::memset(&msgs[i], 0, sizeof(mmsghdr));
            msgs[i].msg_hdr.msg_name = &addrs[i];
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_control = control[i].bytes.data();
            msgs[i].msg_hdr.msg_controllen = rx_control;
        }
    }
    void reset(std::size_t used) {
        for (std::size_t i = 0; i < used; ++i) {
            msgs[i].msg_len = 0;
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            msgs[i].msg_hdr.msg_controllen = rx_control;
            msgs[i].msg_hdr.msg_flags = 0;
        }
    }
};

// How a datagram arrived, from its packet information. Without any (the
// system gave none), an IPv4 socket's datagrams are IPv4 ones and none came
// over loopback.
net::address::Arrival arrival_of(msghdr& h, bool v6_socket, const net::address::HostAddresses& host) {
    net::address::Arrival arrival;
    arrival.as_ipv4 = !v6_socket;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&h); cm; cm = CMSG_NXTHDR(&h, cm)) {
        if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(cm), sizeof info);
            arrival.as_ipv4 = true;
            arrival.on_loopback = host.is_loopback_interface(static_cast<unsigned>(info.ipi_ifindex));
        } else if (cm->cmsg_level == IPPROTO_IPV6 && cm->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(cm), sizeof info);
            arrival.on_loopback = host.is_loopback_interface(info.ipi6_ifindex);
        }
    }
    return arrival;
}
}  // namespace

void EndpointImpl::configure_socket() {
    std::error_code ec;
    socket.non_blocking(true, ec);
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
}

void EndpointImpl::report_arrivals() {
    const int on = 1;
    const int fd = socket.native_handle();
    (void)::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (v6) (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
}

void EndpointImpl::refresh_host(bool force) {
    const std::uint64_t now = now_ns();
    const auto period = static_cast<std::uint64_t>(std::chrono::nanoseconds(host_refresh).count());
    if (!force && now >= host_read_at && now - host_read_at < period) return;
    host_read_at = now;
    // A read that failed (no loopback interface at all) keeps what was
    // known: it would make every loopback client look forged.
    auto read = net::address::HostAddresses::read();
    if (!read.loopback_interfaces.empty() || host.loopback_interfaces.empty()) host = std::move(read);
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
    // Packets that waited in the socket while the endpoint did not run come
    // after the deadlines that passed meanwhile.
    take_due_timers();
    new_in_batch = 0;
    if (server) refresh_host();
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
            auto& h = rx->msgs[i].msg_hdr;
            if (h.msg_flags & MSG_TRUNC) continue;
            // Checked before anything can answer it: a connection's, a
            // Retry, a stateless close.
            if (server && !net::address::acceptable_source(net::address::ip_of(rx->addrs[i]), arrival_of(h, v6, host),
                                                           host))
                continue;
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
        log::debug(endpoint_log_target, "port unreachable, handshake abandoned");
        c->finish_close(CloseReason{CloseReason::Kind::Refused, 0, {}});
        c->remove();
    }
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

}  // namespace skarvelons::net::quic::detail
