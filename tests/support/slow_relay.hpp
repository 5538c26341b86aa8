#pragma once
// A UDP relay between one client and a server on loopback whose way down
// (server to client) can be made a slow link: from slow_down() on, what the
// server sends waits in a queue that leaves at a given rate of the clock of
// the relay's context (support/moved_clock.hpp), and what does not fit in
// the queue is lost, as at a router whose line is too slow. The way up
// passes at once. Runs on one executor whose handlers run one at a time;
// close() ends it.

#include "support/moved_clock.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace skarvelons::test {

class SlowRelay : public std::enable_shared_from_this<SlowRelay> {
public:
    // Relays to `server` from `from` (the address the server sees); clients
    // connect to address().
    static std::shared_ptr<SlowRelay> start(const asio::any_io_executor& ex, asio::ip::udp::endpoint server,
                                            const asio::ip::address& from = asio::ip::make_address("127.0.0.1")) {
        auto r = std::shared_ptr<SlowRelay>(new SlowRelay(ex, server, from));
        asio::co_spawn(ex, r->up_loop(), asio::detached);
        asio::co_spawn(ex, r->down_loop(), asio::detached);
        asio::co_spawn(ex, r->pace_loop(), asio::detached);
        return r;
    }

    asio::ip::udp::endpoint address() const { return front_.local_endpoint(); }

    // From now on the server's datagrams leave at `bytes_per_second`, and
    // those that find `queue_bytes` waiting are lost.
    void slow_down(std::size_t bytes_per_second, std::size_t queue_bytes) {
        rate_ = bytes_per_second;
        queue_limit_ = queue_bytes;
    }

    std::size_t down_bytes() const { return down_bytes_; }  // arrived from the server
    std::size_t lost() const { return lost_; }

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

    SlowRelay(const asio::any_io_executor& ex, asio::ip::udp::endpoint server, const asio::ip::address& from)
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
            down_bytes_ += n;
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
