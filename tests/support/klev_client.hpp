#pragma once
// The client side of the handshake for tests: one request per connection to
// a server over loopback QUIC, on a runtime of the client's own. Errors are
// the protocol error's text ("response: understod request but failed: access
// denied").

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "net/discovery/discovery.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/quic/endpoint.hpp"
#include "net/runtime/runtime.hpp"
#include "wire/info/info.hpp"
#include "wire/klev/init/request.hpp"

namespace skarvelons::test {

class KlevClient {
public:
    // Connects from `local` (for example 127.0.0.2:0 to come from another
    // address block); by default from [::]:0, reaching IPv4 and IPv6.
    explicit KlevClient(std::optional<asio::ip::udp::endpoint> local = std::nullopt);
    ~KlevClient();

    std::expected<wire::info::Info, std::string> info(const asio::ip::udp::endpoint& server);
    std::expected<net::discovery::DiscoveryMessage, std::string> discover(const asio::ip::udp::endpoint& server);

    // A Play request whose answer was success: the connection and its
    // handshake stream stay open.
    struct Joined {
        net::quic::Connection connection;
        net::klev::conn::Stream stream;
    };
    std::expected<Joined, std::string> play(const asio::ip::udp::endpoint& server, std::string game_id,
                                            bool spectate = false);
    // Any request; on success the stream that carries the kind's traffic.
    std::expected<Joined, std::string> request(const asio::ip::udp::endpoint& server,
                                               wire::klev::init::Request request);

    // Waits until the connection has ended, at most `timeout`.
    std::optional<net::quic::CloseReason> wait_closed(const net::quic::Connection& connection,
                                                             std::chrono::milliseconds timeout);

    // Runs a coroutine on the client's runtime and waits for it.
    template <class T>
    T run(asio::awaitable<T> work) {
        return asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future).get();
    }

    asio::any_io_executor executor() { return runtime_.executor(); }
    const net::quic::Endpoint& endpoint() const { return endpoint_; }

private:
    net::runtime::Runtime runtime_{2};
    net::quic::Endpoint endpoint_;
};

}  // namespace skarvelons::test
