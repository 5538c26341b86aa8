#pragma once
// Binding UDP sockets that serve IPv4 and IPv6 at once.

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <expected>
#include <system_error>

namespace skarvelons::net::socket::udp {

// Creates a UDP socket of the address's family and binds it. An IPv6 socket
// gets IPV6_V6ONLY off, so a bind to [::] also receives IPv4 traffic as
// IPv4-mapped addresses. The socket is close-on-exec; nothing leaks on
// failure. (`new` is the name this operation has elsewhere; it is a keyword.)
std::expected<asio::ip::udp::socket, std::error_code> create(const asio::any_io_executor& executor,
                                                             const asio::ip::udp::endpoint& address);

}  // namespace skarvelons::net::socket::udp
