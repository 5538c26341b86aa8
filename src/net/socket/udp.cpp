/*
 * Creates a UDP socket with raw POSIX calls so IPV6_V6ONLY can be cleared before bind, then hands
 * the bound descriptor to an asio socket on the given executor.
 */
#include "net/socket/udp.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace skarvelons::net::socket::udp {

std::expected<asio::ip::udp::socket, std::error_code> create(const asio::any_io_executor& executor,
                                                             const asio::ip::udp::endpoint& address) {
    const bool v6 = address.address().is_v6();
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    // Reads errno before close, which may overwrite it, and closes fd so a failed step leaks
    // nothing.
    auto fail = [fd] {
        std::error_code ec(errno, std::system_category());
        ::close(fd);
        return std::unexpected(ec);
    };
    // The option must be set before bind to affect which traffic the socket takes.
    if (v6) {
        int off = 0;
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return fail();
    }
    if (::bind(fd, address.data(), static_cast<socklen_t>(address.size())) != 0) return fail();
    asio::ip::udp::socket socket(executor);
    std::error_code ec;
    // If assign fails, fd is still ours and is closed here.
    socket.assign(v6 ? asio::ip::udp::v6() : asio::ip::udp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return std::unexpected(ec);
    }
    return socket;
}

}  // namespace skarvelons::net::socket::udp
