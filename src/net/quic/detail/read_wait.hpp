#pragma once
// A wait for a socket to become readable that costs no system call when it
// starts. Asio's async_wait re-registers the socket with epoll on every wait;
// the registration is edge-triggered and stays as it is, so the reactor can
// queue a wait with no call at all once an operation tells it the socket was
// read dry. This one says so when it completes: its owner reads until a short
// batch before it waits again, and any datagram that arrives before the next
// wait is queued makes the reactor complete that wait at once.
//
// Reaches into Asio's reactor: it depends on the epoll reactor of Asio 1.22.

#include <asio/detail/fenced_block.hpp>
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#include <asio/execution/context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/query.hpp>

#include <cassert>
#include <memory>
#include <system_error>
#include <utility>

namespace skarvelons::net::quic::detail {

template <class Owner>
class ReadWait final : public asio::detail::reactor_op {
public:
    // Runs on the reactor's thread; the error is set when the wait was
    // cancelled (the socket closed).
    using Ready = void (*)(std::shared_ptr<Owner> owner, std::error_code ec);

    ReadWait() : reactor_op(std::error_code(), &ReadWait::perform_io, &ReadWait::complete) {}
    ReadWait(const ReadWait&) = delete;
    ReadWait& operator=(const ReadWait&) = delete;
    ~ReadWait() { assert(!owner_ && "destroyed while waiting"); }

    // One wait at a time; `owner` is held until the wait ends (also when the
    // reactor drops it unrun at its shutdown).
    void start(asio::ip::udp::socket& socket, std::shared_ptr<Owner> owner, Ready ready) {
        assert(!owner_);
        owner_ = std::move(owner);
        ready_ = ready;
        // Looked up once: finding a service takes the context's registry lock.
        if (reactor_ == nullptr) {
            reactor_ = &asio::use_service<asio::detail::reactor>(
                asio::query(socket.get_executor(), asio::execution::context));
        }
        auto& impl = Access::impl(socket);
        reactor_->start_op(asio::detail::reactor::read_op, impl.socket_, impl.reactor_data_, this, true, true);
    }

private:
    struct Access : asio::ip::udp::socket {
        static auto& impl(asio::ip::udp::socket& s) { return (s.*&Access::impl_).get_implementation(); }
    };

    static status perform_io(reactor_op*) { return done_and_exhausted; }

    static void complete(void* scheduler, asio::detail::operation* base, const std::error_code&, std::size_t) {
        auto* w = static_cast<ReadWait*>(base);
        // Taken out first: the call may start the next wait on this object.
        auto owner = std::move(w->owner_);
        const Ready ready = w->ready_;
        const std::error_code ec = w->ec_;
        w->ec_ = std::error_code();
        if (scheduler == nullptr) return;  // dropped unrun
        asio::detail::fenced_block b(asio::detail::fenced_block::half);
        ready(std::move(owner), ec);
    }

    std::shared_ptr<Owner> owner_;
    Ready ready_ = nullptr;
    // The reactor of the socket's context (one socket per wait object).
    asio::detail::reactor* reactor_ = nullptr;
};

}  // namespace skarvelons::net::quic::detail
