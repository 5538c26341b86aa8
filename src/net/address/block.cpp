/*
 * Reduces an address to the block it counts in. IPv4 keeps all four bytes and IPv6 keeps its first
 * six. The block can then be printed or turned into a hash key.
 */
#include "net/address/block.hpp"

#include "net/address/ip_classify.hpp"

#include <fmt/format.h>

namespace skarvelons::net::address {

Block Block::of(const asio::ip::address& raw) {
    const asio::ip::address ip = unmap(raw);
    Block block;
    if (ip.is_v4()) {
        const auto b = ip.to_v4().to_bytes();
        std::copy(b.begin(), b.end(), block.bytes_.begin());
        return block;
    }
    const auto b = ip.to_v6().to_bytes();
    block.family_ = 6;
    // The other 80 bits play no part, so 2001:db8:1::5 and 2001:db8:1:ff::9 share one block.
    std::copy(b.begin(), b.begin() + 6, block.bytes_.begin());
    return block;
}

std::string Block::to_string() const {
    const auto& b = bytes_;
    if (is_v4()) return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
    return fmt::format("{:x}:{:x}:{:x}::/48", b[0] << 8 | b[1], b[2] << 8 | b[3], b[4] << 8 | b[5]);
}

std::string Block::key() const {
    std::string key(1, static_cast<char>(family_));
    // The family byte comes first, so IPv4 and IPv6 blocks with equal leading bytes never share a
    // key.
    key.append(reinterpret_cast<const char*>(bytes_.data()), is_v4() ? 4 : 6);
    return key;
}

}  // namespace skarvelons::net::address
