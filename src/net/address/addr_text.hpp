/*
 * Formats UDP endpoints as address:port text. IPv6 addresses are bracketed so the port's colon is
 * kept apart from the address. The fmt specialisation reuses the same text.
 */
#pragma once
// Socket addresses as text: "192.0.2.7:5000", "[2001:db8::1]:4080". Also
// lets fmt format them ("addr = {}").

#include <asio/ip/udp.hpp>
#include <fmt/format.h>

#include <string>

namespace skarvelons::net::address {

inline std::string to_string(const asio::ip::udp::endpoint& addr) {
    // For example, ::1 with port 4080 gives "[::1]:4080".
    if (addr.address().is_v6()) return fmt::format("[{}]:{}", addr.address().to_string(), addr.port());
    return fmt::format("{}:{}", addr.address().to_string(), addr.port());
}

}  // namespace skarvelons::net::address

template <>
struct fmt::formatter<asio::ip::udp::endpoint> : fmt::formatter<std::string> {
    auto format(const asio::ip::udp::endpoint& addr, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(skarvelons::net::address::to_string(addr), ctx);
    }
};
