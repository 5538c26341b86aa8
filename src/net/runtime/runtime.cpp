#include "net/runtime/runtime.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace skarvelons::net::runtime {

namespace {

std::size_t worker_count_for(std::size_t asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : cores;
}

std::size_t lane_count_for(std::size_t asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 1 : cores - 1;
}

[[noreturn]] void cannot_build(const std::exception& e) {
    // Not an error text of the mode: without a runtime nothing can run.
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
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
        // Made when first handed out: most runtimes never use a lane.
        lanes_.resize(lane_count_for(options.lanes));
    } catch (const std::exception& e) {
        cannot_build(e);
    }
}

asio::any_io_executor Runtime::lane() {
    std::lock_guard lock(lanes_mutex_);
    const std::size_t index = next_lane_;
    next_lane_ = (index + 1) % lanes_.size();
    try {
        if (!lanes_[index]) lanes_[index] = std::make_unique<Lane>();
    } catch (const std::exception& e) {
        cannot_build(e);
    }
    Lane& lane = *lanes_[index];
    if (!down_ && !lane.thread.joinable()) {
        try {
            lane.guard.emplace(asio::make_work_guard(lane.context));
            lane.thread = std::thread([&lane] { lane.context.run(); });
            // Named for thread views (top -H, perf, /proc/<pid>/task), here so
            // that the name is there once the lane is handed out.
            const std::string name = "lane " + std::to_string(index);
            pthread_setname_np(lane.thread.native_handle(), name.c_str());
        } catch (const std::exception& e) {
            cannot_build(e);
        }
    }
    return lane.context.get_executor();
}

Runtime::~Runtime() {
    shutdown();
    // A lane made after `shutdown` drops its tasks here, before any context
    // is freed.
    for (auto& lane : lanes_) {
        if (lane) lane->context.shutdown();
    }
    // Objects made on the runtime by its owner (a client's endpoint) are
    // gone by now; the contexts' services go last.
    if (caller_) caller_->destroy();
    for (auto& lane : lanes_) {
        if (lane) lane->context.destroy();
    }
    workers_.destroy();
}

void Runtime::shutdown() {
    // Lanes are read under the lock: `lane()` may still make one (without a
    // thread) from another thread meanwhile.
    std::vector<std::thread*> lane_threads;
    {
        std::lock_guard lock(lanes_mutex_);
        if (down_) return;
        down_ = true;  // no lane thread starts after this
        for (auto& lane : lanes_) {
            if (!lane) continue;
            lane->guard.reset();
            lane->context.stop();
            if (lane->thread.joinable()) lane_threads.push_back(&lane->thread);
        }
    }
    guard_.reset();
    workers_.stop();
    if (caller_) caller_->stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
    for (auto* t : lane_threads) t->join();
    // Pending tasks are destroyed here, with every context still whole; I/O
    // objects that the owner still holds may still be closed and destroyed
    // until the runtime itself goes.
    workers_.shutdown();
    if (caller_) caller_->shutdown();
    std::lock_guard lock(lanes_mutex_);
    for (auto& lane : lanes_) {
        if (lane) lane->context.shutdown();
    }
}

}  // namespace skarvelons::net::runtime
