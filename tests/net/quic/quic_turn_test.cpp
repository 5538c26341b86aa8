// Work an endpoint's strand hands to itself runs at the end of the current
// handler (its "turn"): never inside the code that handed it over, in order,
// on its strand, bounded per turn, and none of it is lost when a piece throws.
#include "net/quic/detail/event.hpp"
#include "net/quic/detail/turn.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace skarvelons::test {
namespace {

namespace detail = net::quic::detail;
using detail::Strand;
using detail::Turn;

struct TurnLog {
    std::vector<std::string> steps;
    int off_strand = 0;
    void note(const Strand& s, std::string what) {
        if (!s.running_in_this_thread()) ++off_strand;
        steps.push_back(std::move(what));
    }
};

TEST(QuicTurn, HandedOverWorkRunsAfterTheHandlerInOrderOnItsStrand) {
    asio::io_context io;
    Strand a = asio::make_strand(io.get_executor());
    Strand b = asio::make_strand(io.get_executor());
    TurnLog log;
    int b_on_b = 0;
    asio::post(a, [&] {
        Turn::run(a, [&] {
            Turn::later(a, [&] { log.note(a, "1"); });
            Turn::later(a, [&] {
                log.note(a, "2");
                Turn::later(a, [&] { log.note(a, "4"); });  // behind what was already handed over
            });
            // Another strand's work is not taken into this turn.
            Turn::later(b, [&] {
                if (b.running_in_this_thread() && !a.running_in_this_thread()) ++b_on_b;
            });
            Turn::later(a, [&] { log.note(a, "3"); });
            log.note(a, "handler");
        });
        log.note(a, "after the turn");
    });
    io.run();
    EXPECT_EQ(log.steps, (std::vector<std::string>{"handler", "1", "2", "3", "4", "after the turn"}));
    EXPECT_EQ(log.off_strand, 0);
    EXPECT_EQ(b_on_b, 1);
}

asio::awaitable<void> wait_then_mark(detail::Event* ev, Strand strand, bool* resumed, int* off_strand) {
    std::error_code ec;
    co_await ev->async_wait(asio::any_io_executor(strand), asio::redirect_error(asio::use_awaitable, ec));
    if (!strand.running_in_this_thread()) ++*off_strand;
    *resumed = true;
}

TEST(QuicTurn, AWokenWaiterResumesAfterTheNotifyingCodeReturns) {
    asio::io_context io;
    Strand s = asio::make_strand(io.get_executor());
    detail::Event ev;
    bool resumed = false, resumed_inside_notify = true, resumed_in_turn = false;
    int off_strand = 0;
    asio::co_spawn(s, wait_then_mark(&ev, s, &resumed, &off_strand), asio::detached);
    io.poll();  // the waiter is waiting
    ASSERT_TRUE(ev.has_waiters());
    asio::post(s, [&] {
        Turn::run(s, [&] {
            ev.notify_all();
            resumed_inside_notify = resumed;
        });
        resumed_in_turn = resumed;
    });
    io.run();
    EXPECT_FALSE(resumed_inside_notify);
    EXPECT_TRUE(resumed_in_turn);
    EXPECT_EQ(off_strand, 0);
}

TEST(QuicTurn, AChainThatNeverEndsLetsOtherHandlersOfTheStrandRun) {
    asio::io_context io;
    Strand s = asio::make_strand(io.get_executor());
    constexpr int chain = 3 * static_cast<int>(Turn::max_work);
    int done = 0, other_ran_at = -1, off_strand = 0;
    std::function<void()> step = [&] {
        if (!s.running_in_this_thread()) ++off_strand;
        if (++done < chain) Turn::later(s, step);
    };
    asio::post(s, [&] {
        Turn::run(s, [&] {
            asio::post(s, [&] { other_ran_at = done; });  // queued before the chain
            Turn::later(s, step);
        });
    });
    io.run();
    EXPECT_EQ(done, chain);
    EXPECT_GE(other_ran_at, static_cast<int>(Turn::max_work));
    EXPECT_LT(other_ran_at, chain);
    EXPECT_EQ(off_strand, 0);
}

TEST(QuicTurn, WorkBehindAPieceThatThrowsStillRuns) {
    asio::io_context io;
    Strand s = asio::make_strand(io.get_executor());
    std::vector<int> ran;
    int off_strand = 0;
    asio::post(s, [&] {
        Turn::run(s, [&] {
            Turn::later(s, [&] { ran.push_back(1); });
            Turn::later(s, [] { throw std::runtime_error("boom"); });
            Turn::later(s, [&] {
                if (!s.running_in_this_thread()) ++off_strand;
                ran.push_back(3);
            });
        });
    });
    EXPECT_THROW(io.run(), std::runtime_error);
    io.restart();
    io.run();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(off_strand, 0);
}

// A strand's handler can run inline inside another's (and open a turn of
// its own there): each turn runs only its own work, and the outer turn's
// work still runs after the inner turn has ended.
TEST(QuicTurn, ATurnOpenedInsideAnotherKeepsEachTurnsWorkApart) {
    asio::io_context io;
    Strand a = asio::make_strand(io.get_executor());
    Strand b = asio::make_strand(io.get_executor());
    std::vector<std::string> steps;
    asio::post(a, [&] {
        Turn::run(a, [&] {
            Turn::later(a, [&] {
                steps.push_back("a1");
                Turn::run(b, [&] {
                    Turn::later(b, [&] {
                        steps.push_back("b1");
                        Turn::later(b, [&] { steps.push_back("b2"); });
                    });
                    // Not the innermost turn's strand: its own turn, later.
                    Turn::later(a, [&] { steps.push_back("a from b"); });
                    steps.push_back("b handler");
                });
                steps.push_back("a1 end");
            });
            Turn::later(a, [&] { steps.push_back("a2"); });
            Turn::later(a, [&] { steps.push_back("a3"); });
        });
    });
    io.run();
    EXPECT_EQ(steps, (std::vector<std::string>{"a1", "b handler", "b1", "b2", "a1 end", "a2", "a3", "a from b"}));
}

}  // namespace
}  // namespace skarvelons::test
