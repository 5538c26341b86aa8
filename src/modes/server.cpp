#include "modes/modes.hpp"

#include "net/runtime/runtime.hpp"
#include "net/server/run.hpp"

namespace skarvelons::modes {

Result server(const ServerArgs& args) {
    // The endpoint's work (every connection of the process) is one strand:
    // on one worker it never hops between threads and no idle worker is woken
    // for it. Each game ticks on a lane of its own, up to one per core but one.
    net::runtime::Runtime runtime(net::runtime::Options{.threads = 1});
    net::server::GameExecutors games = [&runtime] { return runtime.lane(); };
    return runtime.block_on([&](asio::any_io_executor) { return net::server::run(args, games); });
}

}  // namespace skarvelons::modes
