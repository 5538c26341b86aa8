#include "modes/modes.hpp"

#include "net/info/info.hpp"
#include "net/info/request/request.hpp"
#include "utils/runtime/runtime.hpp"

namespace skarvelons::modes {

Result info(const Command::Info& info) {
    if (!info.host) {
        // Our own record: no runtime, no network.
        net::info::Info::this_build().print();
        return {};
    }
    using Answer = std::expected<net::info::Info, std::string>;
    // The request runs on the calling thread; nothing is spawned.
    auto answer = utils::runtime::block_on(
        [&](asio::any_io_executor) -> asio::awaitable<Answer> {
            co_return co_await net::info::request::request(*info.host, info.port);
        },
        {.body = utils::runtime::Body::OnCaller});
    if (!answer) return std::unexpected("failed receiving server info: " + answer.error());
    answer->print();
    return {};
}

}  // namespace skarvelons::modes
