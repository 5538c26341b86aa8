#include "utils/blocking/blocking.hpp"

namespace skarvelons::utils::blocking {

// Builds the four-thread pool once, on the first call, as a function-local static.
asio::thread_pool& pool() {
    static asio::thread_pool threads(4);
    return threads;
}

}  // namespace skarvelons::utils::blocking
