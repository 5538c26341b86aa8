#pragma once
// The thread that runs the QUIC endpoints of one execution context.
//
// An endpoint's strand on a pool of threads hops between them: each readiness
// event, timer and post may run on another thread than the last, after a
// wake-up of a sleeping one. A round trip between two endpoints then costs
// several thread wake-ups, and on four threads ran at half the rate of one.
// Every endpoint made on a context therefore gets its strand on one thread of
// its own, shared by all the endpoints of that context (started with the
// first): their work, and the tasks spawned on their executors, stay on it.
//
// It ends with its context: when the context shuts down (the runtime's end, or
// a plain io_context's destruction) the thread is stopped and joined and the
// work still pending on it is dropped, before any context is freed; its own
// context (whose sockets and timers the endpoints hold) goes with the
// owner's services.

#include <asio/any_io_executor.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace skarvelons::net::quic::detail {

struct EndpointImpl;

class EndpointThread : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit EndpointThread(asio::execution_context& owner);
    EndpointThread(const EndpointThread&) = delete;
    EndpointThread& operator=(const EndpointThread&) = delete;
    ~EndpointThread() override { stop(); }

    // The thread's executor, the thread started on first use. After the
    // owner's shutdown, work given to it never runs (it is dropped).
    asio::any_io_executor executor();

    // The endpoint thread of the context that `ex` belongs to.
    static EndpointThread& of(const asio::any_io_executor& ex);

    // An endpoint on this thread: at the end, the operations still waiting
    // on it are dropped (their frames may hold the endpoint).
    void add(const std::shared_ptr<EndpointImpl>& endpoint);

private:
    struct Context : asio::io_context {
        using asio::io_context::io_context;
        using asio::io_context::shutdown;
    };
    // Marks the thread's own context (made only there).
    struct Mark : asio::execution_context::service {
        static inline asio::execution_context::id id;
        explicit Mark(asio::execution_context& c) : service(c) {}
        void shutdown() override {}
        EndpointThread* thread = nullptr;
    };
    void shutdown() override;
    void stop();

    Context context_{1};
    std::mutex mutex_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::thread thread_;
    bool down_ = false;
    std::vector<std::weak_ptr<EndpointImpl>> endpoints_;
};

}  // namespace skarvelons::net::quic::detail
