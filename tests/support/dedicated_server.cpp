/*
 * Starts the built executable as a server on port 0 and reads from its log the port the system
 * gave it. Both constructors go through start(), which differ only in whether Child gets a
 * pseudo-terminal. start() waits up to 60 s for the listening line, throws with the server's
 * standard error if it never comes, and takes the number after the line's last colon as the port.
 * v4() and v6() pair that port with loopback addresses.
 */
#include "support/dedicated_server.hpp"

#include <stdexcept>

#include "support/paths.hpp"

namespace skarvelons::test {

namespace {
// The log text just before the bound address.
constexpr std::string_view listening = "listening, addr = ";
}

DedicatedServer::DedicatedServer(const std::vector<std::string>& args,
                                 const std::map<std::string, std::optional<std::string>>& env) {
    start(false, args, env);
}

DedicatedServer::DedicatedServer(Child::Terminal, const std::vector<std::string>& args,
                                 const std::map<std::string, std::optional<std::string>>& env) {
    start(true, args, env);
}

void DedicatedServer::start(bool terminal, const std::vector<std::string>& args,
                            const std::map<std::string, std::optional<std::string>>& env) {
    std::vector<std::string> all{"server", "-p", "0", "--lan-discovery", "disabled"};
    all.insert(all.end(), args.begin(), args.end());
    child_ = terminal ? std::make_unique<Child>(Child::Terminal{}, exe_path(), all, env)
                      : std::make_unique<Child>(exe_path(), all, env);
    auto line = child_->wait_for_err(listening, std::chrono::seconds(60));
    if (!line) throw std::runtime_error("the server did not start:\n" + child_->err());
    // The last colon is the one before the port, even for an address such as "[::]:40123";
    // std::stoul stops at the first non-digit after it.
    const auto colon = line->rfind(':');
    port_ = static_cast<std::uint16_t>(std::stoul(line->substr(colon + 1)));
}

asio::ip::udp::endpoint DedicatedServer::v4() const {
    return {asio::ip::make_address("127.0.0.1"), port_};
}

asio::ip::udp::endpoint DedicatedServer::v6() const { return {asio::ip::make_address("::1"), port_}; }

}  // namespace skarvelons::test
