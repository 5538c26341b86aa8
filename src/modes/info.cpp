#include "modes/modes.hpp"
#include "modes/runtime.hpp"

#include "net/info/info.hpp"
#include "net/info/request/request.hpp"

namespace skarvelons::modes {

Result info(const Command::Info& info) {
    if (!info.host) {
        // Our own record: no runtime, no network.
        net::info::Info::this_build().print();
        return {};
    }
    using Answer = std::expected<net::info::Info, std::string>;
    auto answer = block_on<Answer>([&](asio::any_io_executor) -> asio::awaitable<Answer> {
        co_return co_await net::info::request::request(*info.host, info.port);
    });
    if (!answer) return std::unexpected("failed receiving server info: " + answer.error());
    answer->print();
    return {};
}

}  // namespace skarvelons::modes
