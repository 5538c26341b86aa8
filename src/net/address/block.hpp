#pragma once
// Address blocks: one client network, as the server's limits count them. An
// IPv4 address is its own block; an IPv6 address counts by its /48 (what one
// site is commonly given).

#include <asio/ip/address.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace skarvelons::net::address {

class Block {
public:
    // An IPv4-mapped IPv6 address (as a dual-stack socket reports IPv4
    // peers) falls into the block of its IPv4 address; the scope is ignored.
    static Block of(const asio::ip::address& ip);

    bool is_v4() const { return family_ == 4; }
    // "192.0.2.7", or "2001:db8:1::/48".
    std::string to_string() const;
    // A few bytes, distinct for every block: for hashed maps.
    std::string key() const;

    // Every IPv4 block before every IPv6 block; IPv4 blocks by their bytes,
    // IPv6 blocks by their 48 bits as one number.
    auto operator<=>(const Block&) const = default;

private:
    std::uint8_t family_ = 4;
    // IPv4: the 4 bytes, then zeros; IPv6: bytes 0 to 5.
    std::array<std::uint8_t, 6> bytes_{};
};

}  // namespace skarvelons::net::address
