#pragma once
// A UDP relay between one client and a server on loopback that counts the
// datagrams of each direction: what a test sees of how many packets a
// connection sends. It can also lose some of them (drop_when). Runs on the
// test's executor; close() ends it.

#include "support/moved_clock.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace skarvelons::test {

class CountingRelay : public std::enable_shared_from_this<CountingRelay> {
public:
    // Relays to `server`; clients connect to address().
    static std::shared_ptr<CountingRelay> start(const asio::any_io_executor& ex, asio::ip::udp::endpoint server) {
        auto r = std::shared_ptr<CountingRelay>(new CountingRelay(ex, server));
        asio::co_spawn(ex, r->up_loop(), asio::detached);
        asio::co_spawn(ex, r->down_loop(), asio::detached);
        return r;
    }

    asio::ip::udp::endpoint address() const { return front_.local_endpoint(); }
    std::size_t up() const { return up_; }      // client to server
    std::size_t down() const { return down_; }  // server to client

    // From now on, the n-th datagram counted from here on in a direction
    // (`up`: client to server) is lost when `lose(up, n)`; still counted.
    void drop_when(std::function<bool(bool up, std::size_t n)> lose) {
        lose_ = std::move(lose);
        lose_up0_ = up_;
        lose_down0_ = down_;
    }

    // Waits until no datagram crossed for 300 ms of the clock of `endpoint`'s
    // context (support/moved_clock.hpp), moved on instead of waited for: what
    // the endpoints send on a deadline (acknowledgements, probes) comes at
    // once. False after 15 s of traffic.
    asio::awaitable<bool> until_quiet(net::quic::Endpoint endpoint) const {
        for (int i = 0; i < 50; ++i) {
            const std::size_t before = up_ + down_;
            co_await pass_time(endpoint, std::chrono::milliseconds(300));
            if (up_ + down_ == before) co_return true;
        }
        co_return false;
    }

    void close() {
        std::error_code ec;
        front_.close(ec);
        back_.close(ec);
    }

private:
    CountingRelay(const asio::any_io_executor& ex, asio::ip::udp::endpoint server)
        : front_(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          back_(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          server_(server) {}

    asio::awaitable<void> up_loop() {
        auto self = shared_from_this();
        std::array<std::uint8_t, 65536> buf;
        for (;;) {
            asio::ip::udp::endpoint from;
            std::error_code ec;
            const std::size_t n = co_await front_.async_receive_from(asio::buffer(buf), from,
                                                                     asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            client_ = from;
            ++up_;
            if (lose_ && lose_(true, up_ - 1 - lose_up0_)) continue;
            back_.send_to(asio::buffer(buf.data(), n), server_, 0, ec);
        }
    }

    asio::awaitable<void> down_loop() {
        auto self = shared_from_this();
        std::array<std::uint8_t, 65536> buf;
        for (;;) {
            asio::ip::udp::endpoint from;
            std::error_code ec;
            const std::size_t n = co_await back_.async_receive_from(asio::buffer(buf), from,
                                                                    asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            ++down_;
            if (lose_ && lose_(false, down_ - 1 - lose_down0_)) continue;
            front_.send_to(asio::buffer(buf.data(), n), client_, 0, ec);
        }
    }

    asio::ip::udp::socket front_;
    asio::ip::udp::socket back_;
    asio::ip::udp::endpoint server_;
    asio::ip::udp::endpoint client_;
    std::size_t up_ = 0;
    std::size_t down_ = 0;
    std::function<bool(bool, std::size_t)> lose_;
    std::size_t lose_up0_ = 0;
    std::size_t lose_down0_ = 0;
};

}  // namespace skarvelons::test
