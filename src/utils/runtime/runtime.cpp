#include "utils/runtime/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace skarvelons::utils::runtime {

namespace {
std::size_t default_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : cores;
}
}  // namespace

Runtime::Runtime() { start(default_workers()); }

Runtime::Runtime(std::size_t workers) { start(workers == 0 ? 1 : workers); }

void Runtime::start(std::size_t workers) {
    try {
        guard_.emplace(asio::make_work_guard(io_));
        threads_.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { io_.run(); });
    } catch (const std::exception& e) {
        // Not an error text of the mode: without a runtime nothing can run.
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        std::fflush(stderr);
        std::abort();
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    if (shut_) return;
    shut_ = true;
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    // Suspended tasks still queued are destroyed with the io_context.
}

}  // namespace skarvelons::utils::runtime
