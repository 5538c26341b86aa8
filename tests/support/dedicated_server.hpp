#pragma once
// A dedicated server run from the built executable on a port the system
// chooses, with LAN discovery off; its console is fed through a pipe.

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace skarvelons::test {

class DedicatedServer {
public:
    // `skarvelons server -p 0 --lan-discovery disabled {args...}`; returns
    // once the server has logged its bound address. Throws with the server's
    // standard error when it ends first.
    explicit DedicatedServer(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env = {});
    // The same with its console on a pseudo-terminal (see `Child::Terminal`).
    DedicatedServer(Child::Terminal, const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {});

    Child& child() { return *child_; }
    std::uint16_t port() const { return port_; }
    asio::ip::udp::endpoint v4() const;  // 127.0.0.1
    asio::ip::udp::endpoint v6() const;  // ::1

private:
    void start(bool terminal, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env);

    std::unique_ptr<Child> child_;
    std::uint16_t port_ = 0;
};

}  // namespace skarvelons::test
