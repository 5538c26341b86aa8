#include "net/runtime/blocking.hpp"

namespace skarvelons::net::runtime::blocking {

namespace {

// A service of the context: it is shut down with the context, before the
// context's queue and the rest of its services are destroyed.
class Pool final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit Pool(asio::execution_context& context) : asio::execution_context::service(context), threads_(4) {}

    asio::thread_pool& threads() { return threads_; }

private:
    // Jobs not yet started are dropped; one that runs is waited for.
    void shutdown() override {
        threads_.stop();
        threads_.join();
    }

    asio::thread_pool threads_;
};

}  // namespace

asio::thread_pool& pool(asio::execution_context& context) { return asio::use_service<Pool>(context).threads(); }

}  // namespace skarvelons::net::runtime::blocking
