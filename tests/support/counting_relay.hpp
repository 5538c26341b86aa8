#pragma once
// A UDP relay between one client and a server on loopback that counts the
// datagrams of each direction: what a test sees of how many packets a
// connection sends. It can also lose some of them (drop_when), and make the
// way down (server to client) a slow link (slow_down). Runs on the test's
// executor, whose handlers run one at a time; close() ends it.

#include "support/moved_clock.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace skarvelons::test {

class CountingRelay : public std::enable_shared_from_this<CountingRelay> {
public:
    // Relays to `server` from `from` (the address the server sees); clients
    // connect to address().
    static std::shared_ptr<CountingRelay> start(const asio::any_io_executor& ex, asio::ip::udp::endpoint server,
                                                const asio::ip::address& from = asio::ip::make_address("127.0.0.1")) {
        auto r = std::shared_ptr<CountingRelay>(new CountingRelay(ex, server, from));
        asio::co_spawn(ex, r->up_loop(), asio::detached);
        asio::co_spawn(ex, r->down_loop(), asio::detached);
        return r;
    }

    asio::ip::udp::endpoint address() const { return front_.local_endpoint(); }
    std::size_t up() const { return up_; }      // client to server
    std::size_t down() const { return down_; }  // server to client
    std::size_t down_bytes() const { return down_bytes_; }  // arrived from the server
    std::size_t lost() const { return lost_; }  // by the slow link's queue

    // From now on, the n-th datagram counted from here on in a direction
    // (`up`: client to server) is lost when `lose(up, n)`; still counted.
    void drop_when(std::function<bool(bool up, std::size_t n)> lose) {
        lose_ = std::move(lose);
        lose_up0_ = up_;
        lose_down0_ = down_;
    }

    // From now on the server's datagrams leave at `bytes_per_second` of the
    // clock of the relay's context (support/moved_clock.hpp), and those that
    // find `queue_bytes` waiting are lost, as at a router whose line is too
    // slow. The way up passes at once.
    void slow_down(std::size_t bytes_per_second, std::size_t queue_bytes) {
        if (rate_ == 0) asio::co_spawn(front_.get_executor(), pace_loop(), asio::detached);
        rate_ = std::max<std::size_t>(bytes_per_second, 1);
        queue_limit_ = queue_bytes;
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
        closed_ = true;
        std::error_code ec;
        front_.close(ec);
        back_.close(ec);
    }

private:
    // The pace's slot: the rate's bytes of a slot go at its start.
    static constexpr std::chrono::milliseconds SLOT{10};
    static constexpr std::size_t MAX_PACKET = 2048;

    CountingRelay(const asio::any_io_executor& ex, asio::ip::udp::endpoint server, const asio::ip::address& from)
        : front_(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          back_(ex, asio::ip::udp::endpoint(from, 0)),
          server_(server),
          timer_(ex) {}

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
            down_bytes_ += n;
            if (lose_ && lose_(false, down_ - 1 - lose_down0_)) continue;
            if (rate_ == 0) {
                front_.send_to(asio::buffer(buf.data(), n), client_, 0, ec);
                continue;
            }
            if (queued_ + n > queue_limit_) {
                ++lost_;
                continue;
            }
            queued_ += n;
            queue_.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }

    // Each slot of the clock lets the rate's share of the queue go; a
    // moved clock lets the slots it passed go at once.
    asio::awaitable<void> pace_loop() {
        auto self = shared_from_this();
        auto next = timer_.clock().now();
        std::size_t allowance = 0;
        while (!closed_) {
            next += SLOT;
            co_await timer_.wait_until(next);
            const std::size_t per_slot = rate_ * static_cast<std::size_t>(SLOT.count()) / 1000;
            // Unused allowance does not pile up beyond a slot's worth and a
            // packet.
            allowance = std::min(allowance + per_slot, per_slot + MAX_PACKET);
            while (!queue_.empty() && queue_.front().size() <= allowance) {
                std::error_code ec;
                front_.send_to(asio::buffer(queue_.front()), client_, 0, ec);
                allowance -= queue_.front().size();
                queued_ -= queue_.front().size();
                queue_.pop_front();
            }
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
    // The slow link.
    net::runtime::clock::Timer timer_;
    std::size_t rate_ = 0;  // 0: not slowed
    std::size_t queue_limit_ = 0;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t queued_ = 0;
    std::size_t down_bytes_ = 0;
    std::size_t lost_ = 0;
    bool closed_ = false;
};

}  // namespace skarvelons::test
