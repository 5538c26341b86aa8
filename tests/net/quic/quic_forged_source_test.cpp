// A server answers no datagram whose source names this machine: Initials
// forged from this machine's own addresses or its loopback (IPv4-mapped, on
// IPv6 datagrams, which the system passes on) arrive over a real interface,
// and nothing is sent to those addresses whatever the endpoint would answer
// (its handshake, a Retry, a stateless close). An honest peer over the same
// interface gets its answer, and clients on this machine still connect.
//
// The namespace: lo, and a veth pair v0 (192.168.77.5/24, fd00:77::5/64) and
// v1 (no address). Frames written onto v1 arrive on v0 from outside; the
// honest peer fd00:77::99 is v0's neighbour at v1, where its answers are
// read.

#include "net/quic/endpoint.hpp"
#include "net/quic/transport.hpp"
#include "net/runtime/runtime.hpp"
#include "support/initial_flood.hpp"
#include "support/net_namespace.hpp"
#include "support/quic_endpoints.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace skarvelons::test::forged_source {
namespace {

namespace quic = net::quic;
using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 6> v0_mac = {0x02, 0, 0, 0, 0x77, 0x00};
constexpr std::array<std::uint8_t, 6> v1_mac = {0x02, 0, 0, 0, 0x77, 0x01};
constexpr const char* honest_peer = "fd00:77::99";
const std::vector<std::string> veth_setup = {
    "link add v0 address 02:00:00:00:77:00 type veth peer name v1 address 02:00:00:00:77:01",
    "addr add 192.168.77.5/24 dev v0",
    "addr add fd00:77::5/64 dev v0 nodad",
    "link set v0 up",
    "link set v1 up",
    "neigh replace fd00:77::99 lladdr 02:00:00:00:77:01 dev v0 nud permanent",
};

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::uint16_t checksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0));
    }
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    const auto c = static_cast<std::uint16_t>(~sum & 0xffff);
    return c == 0 ? 0xffff : c;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// An Ethernet frame from v1 to v0 carrying `payload` in an IPv6 UDP datagram
// from `source`, whatever it says.
std::vector<std::uint8_t> frame(const std::array<std::uint8_t, 6>& to, const std::array<std::uint8_t, 6>& from,
                                const asio::ip::udp::endpoint& source, const asio::ip::udp::endpoint& destination,
                                const std::vector<std::uint8_t>& payload) {
    const auto src = source.address().to_v6().to_bytes();
    const auto dst = destination.address().to_v6().to_bytes();
    const auto udp_len = static_cast<std::uint16_t>(8 + payload.size());
    std::vector<std::uint8_t> udp;
    put16(udp, source.port());
    put16(udp, destination.port());
    put16(udp, udp_len);
    put16(udp, 0);
    udp.insert(udp.end(), payload.begin(), payload.end());
    std::vector<std::uint8_t> pseudo(src.begin(), src.end());
    pseudo.insert(pseudo.end(), dst.begin(), dst.end());
    pseudo.insert(pseudo.end(), {0, 0});
    put16(pseudo, udp_len);
    pseudo.insert(pseudo.end(), {0, 0, 0, 17});
    pseudo.insert(pseudo.end(), udp.begin(), udp.end());
    const std::uint16_t sum = checksum(pseudo);
    udp[6] = static_cast<std::uint8_t>(sum >> 8);
    udp[7] = static_cast<std::uint8_t>(sum);

    std::vector<std::uint8_t> out(to.begin(), to.end());
    out.insert(out.end(), from.begin(), from.end());
    put16(out, ETH_P_IPV6);
    out.insert(out.end(), {0x60, 0, 0, 0});
    put16(out, udp_len);
    out.push_back(17);  // UDP
    out.push_back(64);  // hop limit
    out.insert(out.end(), src.begin(), src.end());
    out.insert(out.end(), dst.begin(), dst.end());
    out.insert(out.end(), udp.begin(), udp.end());
    return out;
}

// The outside: writes frames onto v1 and reads what the server sends the
// honest peer there.
class Wire {
public:
    Wire()
        : send_(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)),
          read_(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IPV6))) {}

    std::string open() {
        if (send_.fd < 0 || read_.fd < 0) return fmt::format("packet sockets: {}", std::strerror(errno));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_ifindex = static_cast<int>(::if_nametoindex("v1"));
        at.sll_protocol = htons(ETH_P_IPV6);
        if (::bind(read_.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return "cannot bind to v1";
        at.sll_protocol = 0;
        if (::bind(send_.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return "cannot bind to v1";
        return "";
    }

    bool inject(const asio::ip::udp::endpoint& source, const asio::ip::udp::endpoint& server,
                const std::vector<std::uint8_t>& datagram) {
        const auto f = frame(v0_mac, v1_mac, source, server, datagram);
        return ::send(send_.fd, f.data(), f.size(), 0) == static_cast<ssize_t>(f.size());
    }

    // Bytes of the first UDP payload from `server_port` to the honest peer
    // (0 when none came within 5 s).
    std::size_t answered_honest_peer(std::uint16_t server_port) {
        const auto peer = asio::ip::make_address_v6(honest_peer).to_bytes();
        for (;;) {
            pollfd p{read_.fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return 0;
            std::array<std::uint8_t, 2048> buf;
            sockaddr_ll from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(read_.fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 48 || from.sll_pkttype == PACKET_OUTGOING) continue;
            // IPv6 header: next header at 6, destination at 24; UDP source port at 40.
            if (buf[6] != 17 || std::memcmp(buf.data() + 24, peer.data(), 16) != 0) continue;
            if ((buf[40] << 8 | buf[41]) != server_port) continue;
            return static_cast<std::size_t>(n) - 48;
        }
    }

private:
    Fd send_, read_;
};

// A UDP socket at a forged source's address: what this machine receives
// there is what the server sent the forger's victim.
struct Victim {
    Fd fd;
    asio::ip::udp::endpoint at;

    explicit Victim(const asio::ip::address& ip) : fd(::socket(ip.is_v4() ? AF_INET : AF_INET6, SOCK_DGRAM, 0)) {
        asio::ip::udp::endpoint bind_to(ip, 0);
        if (fd.fd < 0 || ::bind(fd.fd, bind_to.data(), static_cast<socklen_t>(bind_to.size())) != 0) return;
        socklen_t len = static_cast<socklen_t>(bind_to.capacity());
        ::getsockname(fd.fd, at.data(), &len);
        at.resize(len);
    }

    std::size_t received() {
        std::size_t bytes = 0;
        std::array<std::uint8_t, 2048> buf;
        for (ssize_t n; (n = ::recv(fd.fd, buf.data(), buf.size(), MSG_DONTWAIT)) > 0;)
            bytes += static_cast<std::size_t>(n);
        return bytes;
    }
};

struct Mode {
    const char* name;
    quic::AcceptLimits limits;
    bool closed = false;
};

std::vector<Mode> modes() {
    quic::AcceptLimits retry_all;
    retry_all.retry_threshold = 0;
    return {{"handshake", {}, false}, {"retry", retry_all, false}, {"stateless close", {}, true}};
}

struct Forged {
    const char* source;  // as the forged datagram names it
    const char* victim;  // where answers to it would go
};

const Forged forged_sources[] = {
    {"::ffff:127.0.0.1", "127.0.0.1"},
    {"::ffff:192.168.77.5", "192.168.77.5"},
    {"fd00:77::5", "fd00:77::5"},
};

TEST(QuicForgedSource, NothingIsSentToAForgedSourceOfThisMachine) {
    EXPECT_NAMESPACE_RUN(in_network_namespace(veth_setup, []() -> std::string {
        Wire wire;
        if (auto why = wire.open(); !why.empty()) return why;
        const auto& all_modes = modes();
        auto initials = capture_initials(2 * std::size(forged_sources) * all_modes.size());
        std::size_t next = 0;
        std::string failures;
        net::runtime::Runtime runtime(2);
        for (const Mode& mode : all_modes) {
            auto server = try_server_endpoint(runtime.executor(), quic::transport_config(quic::TransportMode::Normal),
                                              asio::ip::address_v6::any(), mode.limits);
            if (!server) return server.error();
            if (mode.closed) server->close(0, "");
            const asio::ip::udp::endpoint at(asio::ip::make_address("fd00:77::5"), server->local_address().port());
            for (const Forged& f : forged_sources) {
                Victim victim(asio::ip::make_address(f.victim));
                if (victim.at.port() == 0) return fmt::format("cannot bind at {}", f.victim);
                // The honest Initial follows the forged one on the same
                // wire: once it is answered, the forged one was read.
                const asio::ip::udp::endpoint forged(asio::ip::make_address(f.source), victim.at.port());
                const asio::ip::udp::endpoint honest(asio::ip::make_address(honest_peer),
                                                     static_cast<std::uint16_t>(40000 + next));
                if (!wire.inject(forged, at, initials[next++]) || !wire.inject(honest, at, initials[next++]))
                    return "cannot write onto v1";
                const std::size_t to_honest = wire.answered_honest_peer(at.port());
                // An answer to the forged one left before (one strand, in
                // order), over loopback: it has arrived by now.
                ::usleep(20000);
                const std::size_t to_victim = victim.received();
                if (to_honest == 0 || to_victim != 0)
                    failures += fmt::format("{}, forged {}: {} bytes sent there (honest peer: {} bytes); ", mode.name,
                                            f.source, to_victim, to_honest);
            }
        }
        return failures;
    }));
}

asio::awaitable<std::string> connect_from_here(quic::Endpoint client, asio::ip::udp::endpoint to) {
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) co_return config.error();
    auto c = co_await client.connect(to, *config, "localhost");
    if (!c) co_return fmt::format("{}: {}", to.address().to_string(), c.error().text);
    c->close(0, "");
    co_return "";
}

TEST(QuicForgedSource, ClientsOnThisMachineStillConnect) {
    EXPECT_NAMESPACE_RUN(in_network_namespace(veth_setup, []() -> std::string {
        net::runtime::Runtime runtime(2);
        auto server = try_server_endpoint(runtime.executor(), quic::transport_config(quic::TransportMode::Normal),
                                          asio::ip::address_v6::any());
        if (!server) return server.error();
        auto client = quic::client_endpoint(runtime.executor());
        if (!client) return client.error();
        std::string failures;
        // Over loopback, and by this machine's own IPv4 address (as a LAN
        // party's host joins its own server from the LAN list).
        for (const char* host : {"127.0.0.1", "::1", "192.168.77.5"}) {
            const asio::ip::udp::endpoint to(asio::ip::make_address(host), server->local_address().port());
            failures += asio::co_spawn(runtime.executor(), connect_from_here(*client, to), asio::use_future).get();
        }
        return failures;
    }));
}

}  // namespace
}  // namespace skarvelons::test::forged_source
