// Receive sinks: a stream's bytes and a connection's datagrams handed to a
// callback on the endpoint's strand instead of a reading task.
#include "support/loopback.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace skarvelons::test {
namespace {

using quic::StreamError;

// What a sink saw, shared with the test's thread (sinks run on the endpoint's).
struct SinkLog {
    std::mutex mutex;
    std::string taken;
    std::vector<std::string> offered;  // each call's bytes
    std::optional<StreamError::Kind> end;
    std::size_t room = 0;  // bytes a stream sink takes, or datagrams a datagram sink takes
    bool ended = false;
    quic::SinkWaker waker;

    template <class F>
    auto locked(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

class RecordingStreamSink final : public quic::StreamSink {
public:
    explicit RecordingStreamSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
    Taken on_data(std::span<const std::uint8_t> data, const std::optional<StreamError>& end) override {
        std::lock_guard lock(log_->mutex);
        log_->waker = waker();
        log_->offered.emplace_back(data.begin(), data.end());
        const std::size_t n = std::min(log_->room, data.size());
        log_->room -= n;
        log_->taken.append(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        // Done once everything up to the end is taken.
        if (end && n == data.size()) {
            log_->end = end->kind;
            return Taken{n, true};
        }
        return Taken{n, false};
    }

private:
    std::shared_ptr<SinkLog> log_;
};

class RecordingDatagramSink final : public quic::DatagramSink {
public:
    explicit RecordingDatagramSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
    bool on_datagram(std::span<const std::uint8_t> data) override {
        std::lock_guard lock(log_->mutex);
        log_->waker = waker();
        log_->offered.emplace_back(data.begin(), data.end());
        if (log_->room == 0) return false;
        --log_->room;
        log_->taken.append(data.begin(), data.end());
        return true;
    }
    void on_end() override {
        std::lock_guard lock(log_->mutex);
        log_->ended = true;
    }

private:
    std::shared_ptr<SinkLog> log_;
};

asio::awaitable<bool> until(const std::function<bool()>& done) {
    for (int i = 0; i < 2500; ++i) {
        if (done()) co_return true;
        co_await sleep_for(std::chrono::milliseconds(2));
    }
    co_return done();
}

// The half read ahead while it was read through: those bytes come first,
// then what arrives later, and the end only after the last byte is taken.
// What a sink leaves stays offered until it takes it after a wake-up.
TEST(QuicSinks, AStreamSinkGetsTheBytesInOrderAndTheEndAfterThem) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        auto cs = co_await p.client.open_stream();
        CO_ASSERT_TRUE(cs.has_value());
        CO_ASSERT_TRUE((co_await cs->sender.write(std::string_view("hello world"))).has_value());
        CO_ASSERT_TRUE((co_await cs->sender.flush()).has_value());
        auto ss = co_await p.server.accept_stream();
        CO_ASSERT_TRUE(ss.has_value());
        std::array<std::uint8_t, 5> first{};
        CO_ASSERT_TRUE((co_await ss->receiver.read_exact(first)).has_value());
        EXPECT_EQ(std::string(first.begin(), first.end()), "hello");

        auto log = std::make_shared<SinkLog>();
        log->room = 3;
        quic::read_into(std::move(ss->receiver), std::make_unique<RecordingStreamSink>(log));
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return log->taken == " wo"; }); }));

        CO_ASSERT_TRUE((co_await cs->sender.write(std::string_view("!!"))).has_value());
        CO_ASSERT_TRUE((co_await cs->sender.finish()).has_value());
        CO_ASSERT_TRUE(co_await until([&] {
            return log->locked([&] { return !log->offered.empty() && log->offered.back() == "rld!!"; });
        }));
        EXPECT_EQ(log->locked([&] { return log->end; }), std::nullopt);

        log->locked([&] {
            log->room = 100;
            log->waker();
            return 0;
        });
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return log->end.has_value(); }); }));
        EXPECT_EQ(log->locked([&] { return log->taken; }), " world!!");
        EXPECT_EQ(log->locked([&] { return *log->end; }), StreamError::Kind::Finished);
    });
}

// A connection lost while a sink still holds bytes back: the bytes are
// offered with the end, and a done sink is not called again.
TEST(QuicSinks, ALostConnectionEndsAStreamSinkAfterItsBytes) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        auto cs = co_await p.client.open_stream();
        CO_ASSERT_TRUE(cs.has_value());
        CO_ASSERT_TRUE((co_await cs->sender.write(std::string_view("abc"))).has_value());
        CO_ASSERT_TRUE((co_await cs->sender.flush()).has_value());
        auto ss = co_await p.server.accept_stream();
        CO_ASSERT_TRUE(ss.has_value());
        auto log = std::make_shared<SinkLog>();
        quic::read_into(std::move(ss->receiver), std::make_unique<RecordingStreamSink>(log));
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return !log->offered.empty(); }); }));

        p.client.close(5, "away");
        CO_ASSERT_TRUE(co_await until([&] { return p.server.close_reason().has_value(); }));
        log->locked([&] {
            log->room = 100;
            log->waker();
            return 0;
        });
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return log->end.has_value(); }); }));
        EXPECT_EQ(log->locked([&] { return log->taken; }), "abc");
        EXPECT_EQ(log->locked([&] { return *log->end; }), StreamError::Kind::ConnectionLost);
        const std::size_t calls = log->locked([&] { return log->offered.size(); });
        log->locked([&] {
            log->waker();
            return 0;
        });
        co_await sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(log->locked([&] { return log->offered.size(); }), calls);
    });
}

// Datagrams that came before the sink are offered first; one the sink does
// not take stays first until a wake-up; the end comes after the last one.
TEST(QuicSinks, ADatagramSinkTakesThemInOrderAndEndsWithTheConnection) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        EXPECT_TRUE(p.client.send_datagram(bytes("a")).has_value());
        EXPECT_TRUE(p.client.send_datagram(bytes("b")).has_value());
        // Both are queued on the server before the sink comes.
        auto a = co_await p.server.recv_datagram();
        CO_ASSERT_TRUE(a.has_value());
        EXPECT_EQ(std::string(a->begin(), a->end()), "a");
        EXPECT_TRUE(p.client.send_datagram(bytes("c")).has_value());
        co_await sleep_for(std::chrono::milliseconds(50));

        auto log = std::make_shared<SinkLog>();
        p.server.read_datagrams_into(std::make_unique<RecordingDatagramSink>(log));
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return !log->offered.empty(); }); }));
        EXPECT_EQ(log->locked([&] { return log->offered; }), std::vector<std::string>{"b"});

        log->locked([&] {
            log->room = 10;
            log->waker();
            return 0;
        });
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return log->taken == "bc"; }); }));
        EXPECT_TRUE(p.client.send_datagram(bytes("d")).has_value());
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return log->taken == "bcd"; }); }));
        EXPECT_FALSE(log->locked([&] { return log->ended; }));
        p.client.close(0, "");
        CO_ASSERT_TRUE(co_await until([&] { return log->locked([&] { return log->ended; }); }));
    });
}

}  // namespace
}  // namespace skarvelons::test
