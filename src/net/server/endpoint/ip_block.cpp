#include "net/server/endpoint/ip_block.hpp"

#include <fmt/format.h>

#include "net/address/ip_classify.hpp"

namespace skarvelons::net::server::endpoint {

asio::ip::udp::endpoint canonical_endpoint(const asio::ip::udp::endpoint& endpoint) {
    asio::ip::address addr = net::address::unmap(endpoint.address());
    if (addr.is_v6()) addr = asio::ip::address_v6(addr.to_v6().to_bytes());  // scope dropped
    return {addr, endpoint.port()};
}

}  // namespace skarvelons::net::server::endpoint

namespace skarvelons::net::server::endpoint::ip_block {

IpBlock IpBlock::from(const asio::ip::address& raw) {
    asio::ip::address addr = net::address::unmap(raw);
    IpBlock block;
    if (addr.is_v4()) {
        block.value_ = V4Block{addr.to_v4().to_bytes()};
    } else {
        auto bytes = addr.to_v6().to_bytes();
        std::uint64_t prefix = 0;
        for (int i = 0; i < 6; ++i) prefix = (prefix << 8) | bytes[i];
        block.value_ = V6Block{prefix};
    }
    return block;
}

std::string IpBlock::to_string() const {
    if (auto* v4 = std::get_if<V4Block>(&value_)) {
        return fmt::format("{}.{}.{}.{}", v4->octets[0], v4->octets[1], v4->octets[2], v4->octets[3]);
    }
    std::uint64_t p = std::get<V6Block>(value_).prefix48;
    return fmt::format("{:x}:{:x}:{:x}::/48", (p >> 32) & 0xffff, (p >> 16) & 0xffff, p & 0xffff);
}

}  // namespace skarvelons::net::server::endpoint::ip_block
