#include "utils/runtime/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace skarvelons::utils::runtime {

namespace {

std::size_t worker_count_for(std::size_t asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : cores;
}

}  // namespace

// The thread counts are the contexts' concurrency hints: a context that one
// thread runs takes fewer locks.
Runtime::Runtime(Options options) : workers_(static_cast<int>(worker_count_for(options.threads))) {
    if (options.body == Body::OnCaller) caller_.emplace(1);
    const std::size_t workers = worker_count_for(options.threads);
    try {
        guard_.emplace(asio::make_work_guard(workers_));
        threads_.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { workers_.run(); });
    } catch (const std::exception& e) {
        // Not an error text of the mode: without a runtime nothing can run.
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        std::fflush(stderr);
        std::abort();
    }
}

Runtime::~Runtime() {
    shutdown();
    // Objects made on the runtime by its owner (a client's endpoint) are
    // gone by now; the contexts' services go last.
    if (caller_) caller_->destroy();
    workers_.destroy();
}

void Runtime::shutdown() {
    if (down_) return;
    down_ = true;
    guard_.reset();
    workers_.stop();
    if (caller_) caller_->stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
    // Pending tasks are destroyed here, with every context still whole; I/O
    // objects that the owner still holds may still be closed and destroyed
    // until the runtime itself goes.
    workers_.shutdown();
    if (caller_) caller_->shutdown();
}

}  // namespace skarvelons::utils::runtime
