#include "modes/modes.hpp"

#include "net/server/run.hpp"
#include "utils/runtime/runtime.hpp"

namespace skarvelons::modes {

Result server(const ServerArgs& args) {
    return utils::runtime::block_on([&](asio::any_io_executor) { return net::server::run(args); });
}

}  // namespace skarvelons::modes
