#include "modes/modes.hpp"

#include "wire/info/info.hpp"
#include "net/info/request/request.hpp"
#include "net/runtime/runtime.hpp"

namespace skarvelons::modes {

Result info(const Command::Info& info) {
    if (!info.host) {
        // Our own record: no runtime, no network.
        wire::info::Info::this_build().print();
        return {};
    }
    using Answer = std::expected<wire::info::Info, std::string>;
    // The request runs on the calling thread; nothing is spawned.
    auto answer = net::runtime::block_on(
        [&](asio::any_io_executor) -> asio::awaitable<Answer> {
            co_return co_await net::info::request::request(*info.host, info.port);
        },
        {.body = net::runtime::Body::OnCaller});
    if (!answer) return std::unexpected("failed receiving server info: " + answer.error());
    answer->print();
    return {};
}

}  // namespace skarvelons::modes
