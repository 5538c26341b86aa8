/*
 * Turns a peer's endpoint into the single canonical form that blocks, limits and log lines key on.
 */
#include "net/server/endpoint/ip_block.hpp"

#include "net/address/ip_classify.hpp"

namespace skarvelons::net::server::endpoint {

asio::ip::udp::endpoint canonical_endpoint(const asio::ip::udp::endpoint& endpoint) {
    asio::ip::address addr = net::address::unmap(endpoint.address());
    // Rebuilding the address from its bytes drops any scope id.
    if (addr.is_v6()) addr = asio::ip::address_v6(addr.to_v6().to_bytes());  // scope dropped
    return {addr, endpoint.port()};
}

}  // namespace skarvelons::net::server::endpoint
