#pragma once
// One turn of an endpoint's strand: work that the strand's own handlers hand
// to the strand (a waiting coroutine woken, a write after receipt) runs at the
// end of the current handler instead of going through the strand's queue.
// Every post to a strand costs a trip through the io_context: with one thread
// a poll of the reactor per round, with several threads a wake-up of another
// thread, and the work bouncing between threads. Deferred work still never
// runs inside the code that deferred it (callbacks of the protocol library
// must not re-enter it), and it runs in the order it was deferred.
//
// A turn is opened only by code running on its strand; turns nest (a strand
// can run inline inside another's handler) and only the innermost takes
// work. Work for any other executor is posted as usual.

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <iterator>
#include <utility>
#include <vector>

namespace skarvelons::net::quic::detail {

using Strand = asio::strand<asio::any_io_executor>;

class Turn {
public:
    // Deferred work run per turn; the rest is posted to the strand (as a new
    // turn), so a chain of work that never ends cannot hold the strand.
    static constexpr std::size_t max_work = 1024;

    explicit Turn(const Strand& strand) : strand_(strand), outer_(current_), base_(pending().size()), next_(base_) {
        current_ = this;
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
        current_ = outer_;
        auto& work = pending();
        // Left by an exception or by the bound: the rest goes to the strand.
        if (next_ < work.size()) {
            std::deque<Work> rest(std::make_move_iterator(work.begin() + static_cast<std::ptrdiff_t>(next_)),
                                  std::make_move_iterator(work.end()));
            work.resize(base_);
            post_rest(strand_, std::move(rest));
            return;
        }
        work.resize(base_);
    }

    // Runs what was deferred, including what that defers in turn.
    void finish() {
        auto& work = pending();
        for (std::size_t n = 0; next_ < work.size(); ++n) {
            if (n == max_work) return;  // the destructor posts the rest
            // Moved out first: the work may open a turn of its own, which
            // grows the list (and may move its storage) while it runs.
            auto f = std::move(work[next_++]);
            f();
        }
    }

    // Runs `f` on `strand` after the current handler: deferred when a turn of
    // that strand is running, posted otherwise (and then run as a turn).
    template <class F>
    static void later(const Strand& strand, F&& f) {
        if (Turn* t = current_; t != nullptr && t->strand_ == strand) {
            pending().emplace_back(std::forward<F>(f));
            return;
        }
        asio::post(strand, [strand, f = std::forward<F>(f)]() mutable { run(strand, f); });
    }

    // The same for a handler whose executor is `ex`: only a strand's work
    // runs as a turn; any other executor gets a plain post.
    template <class F>
    static void later(const asio::any_io_executor& ex, F&& f) {
        const Strand* s = ex.target<Strand>();
        if (s == nullptr) {
            asio::post(ex, std::forward<F>(f));
            return;
        }
        if (Turn* t = current_; t != nullptr && t->strand_ == *s) {
            pending().emplace_back(std::forward<F>(f));
            return;
        }
        asio::post(ex, [strand = *s, f = std::forward<F>(f)]() mutable { run(strand, f); });
    }

    // Runs `f` (already on `strand`) as a turn.
    template <class F>
    static void run(const Strand& strand, F&& f) {
        Turn turn(strand);
        std::forward<F>(f)();
        turn.finish();
    }

private:
    using Work = std::move_only_function<void()>;

    // The work of every open turn of this thread, innermost last: work is
    // only ever handed to the innermost turn, and a turn ends before the one
    // it runs in. One list per thread, kept between turns: no allocation
    // per turn.
    static std::vector<Work>& pending() {
        static thread_local std::vector<Work> work;
        return work;
    }

    static void post_rest(const Strand& strand, std::deque<Work> rest) {
        asio::post(strand, [strand, rest = std::make_shared<std::deque<Work>>(std::move(rest))]() mutable {
            Turn turn(strand);
            for (auto& w : *rest) pending().push_back(std::move(w));
            turn.finish();
        });
    }

    Strand strand_;
    Turn* outer_;
    std::size_t base_;  // this turn's work starts here in pending()
    std::size_t next_;  // the next piece to run
    static inline thread_local Turn* current_ = nullptr;
};

}  // namespace skarvelons::net::quic::detail
