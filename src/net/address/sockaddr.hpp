#pragma once
// IP addresses of the system's socket addresses (what recvmsg reports).

#include <asio/ip/address.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace skarvelons::net::address {

// The address of an IPv4 or IPv6 socket address, scope included; the
// unspecified IPv6 address for any other family.
inline asio::ip::address ip_of(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) {
        asio::ip::address_v4::bytes_type b;
        std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in&>(a).sin_addr, 4);
        return asio::ip::address_v4(b);
    }
    if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), &in6.sin6_addr, 16);
        return asio::ip::address_v6(b, in6.sin6_scope_id);
    }
    return asio::ip::address_v6();
}

}  // namespace skarvelons::net::address
