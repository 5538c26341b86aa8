#pragma once
// Address blocks: one client network for rate limits and publication limits.
// An IPv4 address is its own block; an IPv6 address counts by its /48.

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace skarvelons::net::server::endpoint {

// The client address every log line, limit and answer uses: an IPv4-mapped
// IPv6 address (as a dual-stack socket reports IPv4 peers) becomes the IPv4
// address (net::address::unmap); same port, flow label and scope dropped.
asio::ip::udp::endpoint canonical_endpoint(const asio::ip::udp::endpoint& endpoint);

}  // namespace skarvelons::net::server::endpoint

namespace skarvelons::net::server::endpoint::ip_block {

struct V4Block {
    std::array<std::uint8_t, 4> octets{};
    auto operator<=>(const V4Block&) const = default;
};

struct V6Block {
    std::uint64_t prefix48 = 0;  // bytes 0..5, byte 0 most significant
    auto operator<=>(const V6Block&) const = default;
};

// Every IPv4 block orders before every IPv6 block.
class IpBlock {
public:
    // The address is canonicalised first, so an IPv4 peer on a dual-stack
    // socket shares the block of its plain IPv4 address.
    static IpBlock from(const asio::ip::address& addr);
    static IpBlock from(const asio::ip::udp::endpoint& endpoint) { return from(endpoint.address()); }

    const std::variant<V4Block, V6Block>& value() const { return value_; }
    std::string to_string() const;

    auto operator<=>(const IpBlock&) const = default;

private:
    std::variant<V4Block, V6Block> value_;
};

}  // namespace skarvelons::net::server::endpoint::ip_block
