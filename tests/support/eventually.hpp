#pragma once
// Waits for something another thread does, polling every 2 ms: true once
// `done` holds, false when `limit` passed first. For waiting, never for
// measuring time.

#include <chrono>
#include <functional>
#include <thread>

namespace skarvelons::test {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace skarvelons::test
