#include "modes/modes.hpp"

#include "net/info/info.hpp"

namespace skarvelons::modes {

namespace {
std::expected<net::info::Info, std::string> request(const std::string&, std::uint16_t) {
    return std::unexpected(std::string("info requests are not available in this build"));
}
}  // namespace

Result info(const Command::Info& info) {
    if (!info.host) {
        // Our own record: no runtime, no network.
        net::info::Info::this_build().print();
        return {};
    }
    auto answer = request(*info.host, info.port);
    if (!answer) return std::unexpected("failed receiving server info: " + answer.error());
    answer->print();
    return {};
}

}  // namespace skarvelons::modes
