/*
 * Starts the worker threads of a Runtime, tears both contexts down in a fixed order, and aborts
 * the process when a body ends in an exception.
 */
#include "modes/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace skarvelons::modes {

// The work guard keeps the pool's run() from returning while no task is queued, so the workers
// wait for tasks instead of exiting at once.
Runtime::Runtime() : guard_(pool_.get_executor()) {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when the count is unknown; at least one worker is started.
    if (n == 0) n = 1;
    try {
        threads_.reserve(n);
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { pool_.run(); });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        std::abort();
    }
}

Runtime::~Runtime() { shutdown(); }

// down_ turns the second call, from the destructor after block_on, into a no-op. Threads are
// joined before shutdown and destroy, so no worker is still running handlers when pending work is
// dropped.
void Runtime::shutdown() {
    if (down_) return;
    down_ = true;
    guard_.reset();
    pool_.stop();
    main_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    pool_.shutdown();
    main_.shutdown();
    pool_.destroy();
    main_.destroy();
}

void Runtime::fail(std::exception_ptr failure) {
    // A body that throws broke an invariant: stop as the main thread does.
    try {
        // A null failure skips the rethrow, so the process aborts with no message.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fatal: %s\n", e.what());
    } catch (...) {
        std::fputs("fatal: unknown failure\n", stderr);
    }
    std::abort();
}

}  // namespace skarvelons::modes
