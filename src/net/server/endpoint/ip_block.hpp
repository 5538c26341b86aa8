#pragma once
// Address blocks: one client network for rate limits and publication limits.
// An IPv4 address is its own block; an IPv6 address counts by its /48.

#include "net/address/block.hpp"

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <compare>
#include <string>

namespace skarvelons::net::server::endpoint {

// The client address every log line, limit and answer uses: an IPv4-mapped
// IPv6 address (as a dual-stack socket reports IPv4 peers) becomes the IPv4
// address (net::address::unmap); same port, flow label and scope dropped.
asio::ip::udp::endpoint canonical_endpoint(const asio::ip::udp::endpoint& endpoint);

}  // namespace skarvelons::net::server::endpoint

namespace skarvelons::net::server::endpoint::ip_block {

// A client network (net::address::Block): the key of the rate limiter's
// buckets and of the publication limits.
class IpBlock {
public:
    // The address is canonicalised first, so an IPv4 peer on a dual-stack
    // socket shares the block of its plain IPv4 address.
    static IpBlock from(const asio::ip::address& addr) { return IpBlock(net::address::Block::of(addr)); }
    static IpBlock from(const asio::ip::udp::endpoint& endpoint) { return from(endpoint.address()); }

    const net::address::Block& block() const { return block_; }
    std::string to_string() const { return block_.to_string(); }

    auto operator<=>(const IpBlock&) const = default;

private:
    explicit IpBlock(net::address::Block block) : block_(block) {}
    net::address::Block block_;
};

}  // namespace skarvelons::net::server::endpoint::ip_block
