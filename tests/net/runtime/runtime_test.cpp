// The async runtime of a mode: the body on the workers or on the calling
// thread, spawned tasks on the workers, and nothing left (no task, no thread)
// once `block_on` returns.

#include "net/runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/runtime/blocking.hpp"

namespace {
using skarvelons::net::runtime::block_on;
using skarvelons::net::runtime::Body;
using skarvelons::net::runtime::Options;
using skarvelons::net::runtime::Runtime;
using namespace std::chrono_literals;

// Parks the calling coroutine on a timer of its own executor, so a long delay keeps a task pending
// until it is dropped.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(Runtime, BlockOnReturnsTheBodysResult) {
    // The body gets the workers' executor; block_on hands back the body's co_return value
    // unchanged, so both the value and the error case compare as std::expected.
    auto ok = block_on([](asio::any_io_executor) -> asio::awaitable<std::expected<int, std::string>> {
        co_await sleep_for(1ms);
        co_return 42;
    });
    EXPECT_EQ(ok, 42);
    auto failed = block_on([](asio::any_io_executor) -> asio::awaitable<std::expected<int, std::string>> {
        co_return std::unexpected(std::string("no"));
    });
    EXPECT_EQ(failed, std::unexpected(std::string("no")));
}

TEST(Runtime, ShutdownDropsTasksStillPending) {
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    struct Flag {
        std::shared_ptr<std::atomic<bool>> f;
        ~Flag() { *f = true; }
    };
    // The spawned task sleeps an hour while the body ends after 5ms, so `dropped` is only set if
    // block_on's end destroys the pending task's frame and with it `flag`.
    block_on([dropped](asio::any_io_executor ex) -> asio::awaitable<int> {
        asio::co_spawn(ex, [dropped]() -> asio::awaitable<void> {
            Flag flag{dropped};
            co_await sleep_for(1h);
        }, asio::detached);
        co_await sleep_for(5ms);
        co_return 0;
    });
    EXPECT_TRUE(*dropped);
}

TEST(Runtime, AnExceptionOfTheBodyReachesTheCaller) {
    EXPECT_THROW(block_on([](asio::any_io_executor) -> asio::awaitable<int> {
                     // The co_return makes the lambda a coroutine, so the throw happens inside the
                     // body and must propagate out of block_on rather than out of building the
                     // awaitable.
                     throw std::runtime_error("boom");
                     co_return 0;
                 }),
                 std::runtime_error);
}

TEST(Runtime, HasAtLeastTwoWorkersUnlessToldHowMany) {
    // The default count is at least two; a count given in Options or to the integer constructor is
    // taken exactly, also when the body runs on the caller.
    EXPECT_GE(Runtime().worker_count(), 2u);
    EXPECT_EQ(Runtime(Options{.threads = 1}).worker_count(), 1u);
    EXPECT_EQ(Runtime(3).worker_count(), 3u);
    EXPECT_EQ(Runtime(Options{.threads = 1, .body = Body::OnCaller}).worker_count(), 1u);
}

TEST(Runtime, OnOneWorkerTheBodyAndItsTasksShareOneThread) {
    const auto caller = std::this_thread::get_id();
    // With `threads = 1` the body still runs on the worker, not on the caller, so the only worker
    // thread serves both it and its spawned task.
    auto same = block_on(
        [caller](asio::any_io_executor workers) -> asio::awaitable<bool> {
            const auto body = std::this_thread::get_id();
            EXPECT_NE(body, caller);
            auto task = asio::co_spawn(
                workers, []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); },
                asio::use_awaitable);
            const auto spawned = co_await std::move(task);
            co_return spawned == body;
        },
        {.threads = 1});
    EXPECT_TRUE(same);
}

// Waits for ever, holding what it was given.
asio::awaitable<void> hold([[maybe_unused]] std::shared_ptr<int> held,
                           [[maybe_unused]] asio::ip::udp::socket socket) {
    // Twenty-four hours never passes within a test, so this task stays pending and its frame keeps
    // `held` and `socket` alive until it is destroyed.
    asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(24));
    co_await forever.async_wait(asio::use_awaitable);
    (void)held;
    (void)socket;
}

TEST(Runtime, BodyOnTheCallingThreadTasksOnWorkersNothingLeftAfterwards) {
    const auto caller = std::this_thread::get_id();
    auto held = std::make_shared<int>(0);
    auto result = block_on(
        [&](asio::any_io_executor workers) -> asio::awaitable<int> {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            // With Body::OnCaller this is the calling thread's executor, distinct from `workers`.
            auto body_ex = co_await asio::this_coro::executor;
            // A task on the workers answers from another thread.
            auto worker_thread = co_await asio::co_spawn(
                workers, []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); },
                asio::use_awaitable);
            EXPECT_NE(worker_thread, caller);
            EXPECT_EQ(std::this_thread::get_id(), caller);  // back on the calling thread
            // Tasks still pending at the end, each holding an I/O object of the
            // other side's context.
            asio::co_spawn(workers, hold(held, asio::ip::udp::socket(body_ex, asio::ip::udp::v4())), asio::detached);
            asio::co_spawn(body_ex, hold(held, asio::ip::udp::socket(workers, asio::ip::udp::v4())), asio::detached);
            co_return 7;
        },
        {.body = Body::OnCaller});
    // held.use_count() of 1 afterwards shows both task frames were destroyed, not just left
    // parked.
    EXPECT_EQ(result, 7);
    // The pending tasks were dropped with what they held.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(Runtime, EachEntryBuildsItsOwnRuntime) {
    for (Body where : {Body::OnWorkers, Body::OnCaller}) {
        for (int round = 0; round < 3; ++round) {
            // Each call builds and tears down a runtime of its own, so a second round would fail
            // if the first left its context stopped or its threads behind.
            auto value = block_on([round](asio::any_io_executor) -> asio::awaitable<int> { co_return round; },
                                  {.body = where});
            EXPECT_EQ(value, round);
        }
    }
}

// A task still waiting for a blocking job when the body ends: the runtime's
// end waits for the job (whose hand-back then finds the runtime whole) and
// drops the task. A thread that outlived the runtime would be a sanitizer
// report here.
TEST(Runtime, TheEndWaitsForBlockingJobsStillRunning) {
    for (Body where : {Body::OnWorkers, Body::OnCaller}) {
        for (int round = 0; round < 10; ++round) {
            // The flags are shared_ptrs so they outlive the runtime and can be read after block_on
            // returns.
            auto started = std::make_shared<std::atomic<bool>>(false);
            auto finished = std::make_shared<std::atomic<bool>>(false);
            auto held = std::make_shared<int>(0);
            block_on(
                [=](asio::any_io_executor workers) -> asio::awaitable<int> {
                    // The task lambda takes its state as parameters and is invoked at once, so the
                    // values live in the coroutine frame rather than in a lambda object destroyed
                    // at the end of this statement.
                    asio::co_spawn(
                        workers,
                        [](std::shared_ptr<std::atomic<bool>> started, std::shared_ptr<std::atomic<bool>> finished,
                           std::shared_ptr<int> held) -> asio::awaitable<void> {
                            auto job = skarvelons::net::runtime::blocking::run([started, finished] {
                                *started = true;
                                std::this_thread::sleep_for(2ms);
                                *finished = true;
                                return 0;
                            });
                            (void)co_await std::move(job);
                            (void)held;
                        }(started, finished, held),
                        asio::detached);
                    while (!*started) co_await sleep_for(1ms);
                    // Reached only once the job has set `started`, so the body always ends while
                    // the 2ms job is still running.
                    co_return 0;
                },
                {.body = where});
            // `finished` being set proves block_on waited for the blocking job; held.use_count()
            // of 1 proves the waiting task was dropped afterwards.
            EXPECT_TRUE(*finished);
            EXPECT_EQ(held.use_count(), 1);
        }
    }
}

asio::awaitable<std::thread::id> thread_of_task() { co_return std::this_thread::get_id(); }

TEST(RuntimeLanes, EachLaneIsAThreadOfItsOwnHandedOutInTurn) {
    // One worker plus two lanes, so three distinct threads are expected in all.
    Runtime runtime(Options{.threads = 1, .lanes = 2});
    EXPECT_EQ(runtime.lane_count(), 2u);
    auto ids = runtime.block_on([&runtime](asio::any_io_executor workers) -> asio::awaitable<std::vector<std::thread::id>> {
        std::vector<std::thread::id> out;
        auto on_worker = asio::co_spawn(workers, thread_of_task(), asio::use_awaitable);
        out.push_back(co_await std::move(on_worker));
        // Lanes 0, 1, 0, 1: the turn wraps round.
        for (int i = 0; i < 4; ++i) {
            // Each lane() call hands out the next lane in turn: ids[1] and ids[3] come from one
            // lane, ids[2] and ids[4] from the other.
            auto on_lane = asio::co_spawn(runtime.lane(), thread_of_task(), asio::use_awaitable);
            out.push_back(co_await std::move(on_lane));
        }
        co_return out;
    });
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_NE(ids[1], ids[0]);
    EXPECT_NE(ids[2], ids[0]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_EQ(ids[3], ids[1]);
    EXPECT_EQ(ids[4], ids[2]);
    // A default runtime has at least one lane.
    EXPECT_GE(Runtime().lane_count(), 1u);
}

// A lane's end is the workers' end: its pending tasks are dropped with what
// they held, a blocking job one of them waits for is waited for, and a lane
// handed out after the end takes tasks without running them.
TEST(RuntimeLanes, TheEndDropsLaneTasksAndWaitsForTheirBlockingJobs) {
    for (int round = 0; round < 5; ++round) {
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<int>(0);
        {
            Runtime runtime(Options{.threads = 1, .lanes = 2});
            runtime.block_on([&runtime, started, finished, held](asio::any_io_executor) -> asio::awaitable<int> {
                // The socket is opened on a lane and kept by a task pending on a lane, so the end
                // must destroy that frame together with its I/O object.
                asio::co_spawn(runtime.lane(), hold(held, asio::ip::udp::socket(runtime.lane(), asio::ip::udp::v4())),
                               asio::detached);
                asio::co_spawn(
                    runtime.lane(),
                    [](std::shared_ptr<std::atomic<bool>> started, std::shared_ptr<std::atomic<bool>> finished,
                       std::shared_ptr<int> held) -> asio::awaitable<void> {
                        auto job = skarvelons::net::runtime::blocking::run([started, finished] {
                            *started = true;
                            std::this_thread::sleep_for(2ms);
                            *finished = true;
                            return 0;
                        });
                        (void)co_await std::move(job);
                        (void)held;
                    }(started, finished, held),
                    asio::detached);
                while (!*started) co_await sleep_for(1ms);
                co_return 0;
            });
            // Checked after block_on but before the Runtime object is destroyed, so the waiting
            // and dropping belong to block_on's end.
            EXPECT_TRUE(*finished);
            EXPECT_EQ(held.use_count(), 1);
            auto ran = std::make_shared<std::atomic<bool>>(false);
            // Posting after the end must neither run the handler nor fail; 5ms gives a live lane
            // ample time to run it.
            asio::post(runtime.lane(), [ran] { *ran = true; });
            std::this_thread::sleep_for(5ms);
            EXPECT_FALSE(*ran);
        }
    }
}

}  // namespace
