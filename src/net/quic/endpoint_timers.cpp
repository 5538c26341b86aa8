// The endpoint's timer: one heap of its connections' deadlines behind one
// system timer, re-armed only when the earliest deadline moves.
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/turn.hpp"

#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace skarvelons::net::quic::detail {

namespace {
bool later_expiry(const EndpointImpl::Expiry& a, const EndpointImpl::Expiry& b) { return a.at > b.at; }
}  // namespace

void EndpointImpl::push_expiry(Conn& c, std::uint64_t at) {
    // Stale entries are dropped once they outnumber the live ones.
    if (expiries.size() > 2 * conns.size() + 64) {
        std::erase_if(expiries, [](const Expiry& e) {
            auto c = e.conn.lock();
            return !c || e.at != c->queued_at;
        });
        std::make_heap(expiries.begin(), expiries.end(), later_expiry);
    }
    c.queued_at = at;
    expiries.push_back(Expiry{at, c.weak_from_this()});
    std::push_heap(expiries.begin(), expiries.end(), later_expiry);
}

void EndpointImpl::set_expiry(Conn& c, std::uint64_t at) {
    if (shut) at = UINT64_MAX;
    c.expiry_key = at;
    // An entry at or before the new deadline comes up in time.
    if (at == UINT64_MAX || c.queued_at <= at) return;
    push_expiry(c, at);
    if (at >= armed || in_timer) return;
    // Every re-arm costs system calls: a deadline that moved only a little
    // earlier waits for the armed one, late by at most a millisecond, which
    // the loss and acknowledgement timers tolerate. Near deadlines are exact.
    const std::uint64_t now = now_ns();
    const std::uint64_t slack = 1000000;
    if (at > now + 2 * slack && armed != UINT64_MAX && armed - at < slack) return;
    arm_timer();
}

void EndpointImpl::arm_timer() {
    if (shut) return;
    // Entries whose connection's deadline moved later since go back in at
    // that time first: a wake-up at their old time would find nothing due.
    while (!expiries.empty()) {
        const Expiry& front = expiries.front();
        auto c = front.conn.lock();
        if (c && front.at == c->queued_at && c->expiry_key <= front.at) break;
        std::pop_heap(expiries.begin(), expiries.end(), later_expiry);
        Expiry e = std::move(expiries.back());
        expiries.pop_back();
        if (!c || e.at != c->queued_at) continue;  // gone, or a newer entry stands for it
        c->queued_at = UINT64_MAX;
        if (c->expiry_key != UINT64_MAX) push_expiry(*c, c->expiry_key);
    }
    if (expiries.empty()) return;
    const std::uint64_t at = expiries.front().at;
    if (at <= now_ns()) {
        // Already due: no timer round trip through the kernel.
        armed = at;
        asio::post(strand, [self = shared_from_this(), at] {
            if (self->shut || self->armed != at) return;
            Turn::run(self->strand, [&] { self->on_timer(); });
        });
        return;
    }
    armed = at;
    timer.expires_at(clock->steady_at(runtime::clock::Clock::time_point(std::chrono::nanoseconds(at))));
    timer.async_wait([self = shared_from_this(), at](std::error_code ec) {
        if (ec || self->shut || self->armed != at) return;
        Turn::run(self->strand, [&] { self->on_timer(); });
    });
}

void EndpointImpl::watch_clock() {
    clock_watch = clock->watch([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        asio::post(self->strand, [self] {
            if (self->shut || self->armed == UINT64_MAX) return;
            Turn::run(self->strand, [&] {
                self->armed = UINT64_MAX;
                const bool due = !self->expiries.empty() && self->expiries.front().at <= self->now_ns();
                if (due) self->on_timer();
                else self->arm_timer();
            });
        });
    });
}

void EndpointImpl::take_due_timers() {
    if (in_timer || shut || expiries.empty() || expiries.front().at > now_ns()) return;
    on_timer();
}

void EndpointImpl::on_timer() {
    armed = UINT64_MAX;
    const std::uint64_t now = now_ns();
    std::vector<std::shared_ptr<Conn>> due;
    while (!expiries.empty() && expiries.front().at <= now) {
        std::pop_heap(expiries.begin(), expiries.end(), later_expiry);
        Expiry e = std::move(expiries.back());
        expiries.pop_back();
        auto c = e.conn.lock();
        if (!c || e.at != c->queued_at) continue;  // gone, or a newer entry stands for it
        c->queued_at = UINT64_MAX;
        if (c->expiry_key <= now) {
            c->expiry_key = UINT64_MAX;
            due.push_back(std::move(c));
        } else if (c->expiry_key != UINT64_MAX) {
            push_expiry(*c, c->expiry_key);  // moved later meanwhile
        }
    }
    in_timer = true;
    for (auto& c : due) c->on_expiry();
    in_timer = false;
    arm_timer();
}

}  // namespace skarvelons::net::quic::detail
