#pragma once
// A game server hosted by the client from its menus: one socket (port 4080,
// else any free port), one endpoint with a generated certificate, one game
// under the game id "default", local privacy, and a LAN discovery responder
// when its port is free. Runs as tasks of the client's runtime for as long
// as its handle lives.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/runtime/notify.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/server/endpoint/router.hpp"
#include "rules/config/config.hpp"
#include "utils/arc_str.hpp"
#include "utils/max_len.hpp"

namespace skarvelons::net::server::hosted {

inline constexpr std::uint16_t PREFERRED_PORT = 4080;

// Dropping it stops the server: the LAN responder ends, the endpoint closes
// (which empties the router and so ends the game) and its connections are
// closed with "server shutting down".
class GuiServerHandle {
public:
    GuiServerHandle(endpoint::router::ConnectionSender connection_sender,
                    skarvelons::utils::max_len::MaxLenArcStr<64> name,
                    skarvelons::utils::max_len::MaxLenArcStr<512> desc, std::vector<std::string> addresses,
                    std::shared_ptr<endpoint::ServerEndpoint> endpoint,
                    std::shared_ptr<skarvelons::net::runtime::notify::Notify> stop, std::uint16_t port, bool lan_discovery)
        : connection_sender(std::move(connection_sender)), name(std::move(name)), desc(std::move(desc)),
          addresses(std::move(addresses)), port(port), lan_discovery(lan_discovery), endpoint_(std::move(endpoint)),
          stop_(std::move(stop)) {}
    GuiServerHandle(GuiServerHandle&&) noexcept = default;
    GuiServerHandle& operator=(GuiServerHandle&& other) noexcept;
    GuiServerHandle(const GuiServerHandle&) = delete;
    GuiServerHandle& operator=(const GuiServerHandle&) = delete;
    ~GuiServerHandle() { shut_down(); }

    // The host's in-process join goes through this sender.
    endpoint::router::ConnectionSender connection_sender;
    skarvelons::utils::max_len::MaxLenArcStr<64> name;
    skarvelons::utils::max_len::MaxLenArcStr<512> desc;
    // Where other players reach it: no loopback, no link-local.
    std::vector<std::string> addresses;
    std::uint16_t port = 0;
    bool lan_discovery = false;

    const std::shared_ptr<endpoint::ServerEndpoint>& endpoint() const { return endpoint_; }

private:
    void shut_down();

    std::shared_ptr<endpoint::ServerEndpoint> endpoint_;
    std::shared_ptr<skarvelons::net::runtime::notify::Notify> stop_;
};

// The end of the endpoint's accept loop, for the client's exit to wait on.
class AcceptLoopEnd {
public:
    AcceptLoopEnd(std::shared_ptr<skarvelons::net::runtime::notify::Notify> done, skarvelons::net::runtime::notify::Notify::Ticket ticket)
        : done_(std::move(done)), ticket_(ticket) {}
    // Returns once the accept loop has finished.
    static asio::awaitable<void> wait(AcceptLoopEnd end);

private:
    std::shared_ptr<skarvelons::net::runtime::notify::Notify> done_;
    skarvelons::net::runtime::notify::Notify::Ticket ticket_;
};

struct Started {
    GuiServerHandle handle;
    AcceptLoopEnd accept_loop;
};

struct Options {
    std::uint16_t port = PREFERRED_PORT;
    // Tests bind the responder elsewhere than port 4081.
    std::uint16_t lan_port = 0;  // 0: the responder's own port
};

// Errors, nothing logged: "failed binding socket: ...", "failed getting
// local address: ...", the game server's own text unchanged, "failed
// creating server endpoint: ...". A failed LAN responder is no error.
asio::awaitable<std::expected<Started, std::string>> run(rules::config::Config config, skarvelons::utils::ArcStr config_path,
                                                         Options options = {});

}  // namespace skarvelons::net::server::hosted
