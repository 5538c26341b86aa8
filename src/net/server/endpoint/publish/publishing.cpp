/*
 * Runs the publishing side as one main coroutine on its own strand, which owns a State and reacts
 * to messages on a bounded channel, plus short-lived attempt coroutines on other strands. Each
 * attempt connects to the publication server, reports a fresh key, sends Publish Init and reports
 * the outcome. The main task starts an attempt whenever a State decision returns a delay, and
 * attempts talk back only through the InitFactory's sender. PublishingServer and Subscriber are
 * the outside handles: queries carry a one-slot reply channel, and dropping a Subscriber queues
 * SubscriberDropped. Stop ends the loop, after which the stopped signal cuts short any attempt
 * still in its wait.
 */
#include "net/server/endpoint/publish/publishing.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "log/log.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/quic/connect.hpp"
#include "net/quic/endpoint.hpp"
#include "net/runtime/notify.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::net::server::endpoint::publish::publishing {

namespace {

constexpr std::string_view log_target = "skarvelons::net::server::endpoint::publish::publishing";
namespace quic = net::quic;
using skarvelons::net::runtime::notify::Notify;

// What every attempt needs: where to publish and what to announce.
struct InitFactory {
    // Read but never written after start builds the factory, and shared by the main task and every
    // attempt.
    PublishingArgs args;
    // A copy of the main task's own channel sender; attempts report NewKey and InitResult through
    // it.
    MessageSender tx;
    // Fired when the main task ends, so that a waiting attempt gives up.
    std::shared_ptr<Notify> stopped = std::make_shared<Notify>();
};

// Fills the key from getrandom, looping because a call may return fewer bytes than asked; EINTR
// retries, and any other error ends with its strerror text.
std::expected<wire::klev::init::Key, std::string> random_key() {
    wire::klev::init::Key key;
    std::size_t filled = 0;
    while (filled < key.bytes.size()) {
        const ssize_t n = ::getrandom(key.bytes.data() + filled, key.bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string("failed getting random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return key;
}

// True when the main task ended during the wait.
asio::awaitable<bool> wait_or_stopped(std::chrono::seconds delay, const std::shared_ptr<Notify>& stopped,
                                      Notify::Ticket ticket) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    // Whichever of the timer and the stopped signal finishes first wins and the other wait is
    // cancelled; index 1 of the resulting variant is the stopped branch.
    auto woken = co_await (timer.async_wait(asio::use_awaitable) || stopped->wait(ticket));
    co_return woken.index() == 1;
}

asio::awaitable<std::expected<void, std::string>> attempt_steps(std::shared_ptr<InitFactory> factory) {
    using Result = std::expected<void, std::string>;
    auto executor = co_await asio::this_coro::executor;
    // A fresh client endpoint for each attempt, on the attempt's own strand.
    auto endpoint = quic::client_endpoint(executor);
    if (!endpoint) co_return Result(std::unexpect, endpoint.error());
    auto connected =
        co_await quic::connect(*endpoint, factory->args.addr, factory->args.port, quic::TransportMode::LongIdle);
    if (!connected) co_return Result(std::unexpect, connected.error());
    if (connected->security != quic::Security::Secure) {
        log::warn(log_target, "insecure connection with publication server (security = {})",
                  quic::to_string(connected->security));
    }
    auto key = random_key();
    if (!key) co_return Result(std::unexpect, key.error());
    Message new_key = net::server::endpoint::publish::publishing::message::NewKey{*key};
    // NewKey is queued and awaited before Publish Init goes out, because the publication server
    // answers with Publish Subscribe carrying this key. The main task must already hold the key by
    // then, or check_subscribe would refuse it with IncorrectKey.
    const bool told = co_await factory->tx.send(std::move(new_key));
    // Ends as success because the InitResult that would follow could not be delivered either.
    if (!told) co_return Result{};  // the main task is gone

    wire::klev::init::publish::Init init{.return_port = factory->args.game_port, .host = factory->args.hostname,
                                   .key = *key};
    klev::conn::ConnectionHandle handle(connected->connection);
    wire::klev::init::Request request = wire::klev::init::request::Publish{init};
    // Waits for the publication server's answer on the same connection; a protocol error becomes
    // its text.
    auto answered = co_await klev::conn::client_send(handle, std::move(request));
    if (!answered) co_return Result(std::unexpect, answered.error().to_string());
    co_return Result{};
}

// The delay comes from State::pub_init. A delay of 0, as on the first attempt or right after a
// dropped subscription, starts without any wait.
asio::awaitable<void> attempt(std::shared_ptr<InitFactory> factory, std::uint64_t delay, Notify::Ticket ticket) {
    if (delay != 0) {
        log::info(log_target, "Waiting for {} seconds before initiating publication...", delay);
        // A stop during the wait ends the attempt without sending InitResult.
        if (co_await wait_or_stopped(std::chrono::seconds(delay), factory->stopped, ticket)) co_return;
    }
    log::info(log_target, "Initiating publication!");
    auto result = co_await attempt_steps(factory);
    // Success and failure are both reported so the main task can decide on a retry; if the channel
    // is closed by then, the send's result is ignored.
    Message ended = net::server::endpoint::publish::publishing::message::InitResult{std::move(result)};
    (void)co_await factory->tx.send(std::move(ended));
}

// Spawns the attempt on a new strand, so it runs alongside the main loop; the stopped ticket is
// taken here, on the main task's strand, before the attempt first runs.
void start_attempt(const std::shared_ptr<InitFactory>& factory, const asio::any_io_executor& executor,
                   std::optional<std::uint64_t> delay) {
    // No delay means State declined to start an attempt and logged why.
    if (!delay) return;
    asio::co_spawn(asio::make_strand(executor), attempt(factory, *delay, factory->stopped->ticket()), asio::detached);
}

asio::awaitable<void> main_task(skarvelons::net::runtime::channel::Receiver<Message> rx, std::shared_ptr<InitFactory> factory) {
    auto executor = co_await asio::this_coro::executor;
    // State lives only in this coroutine; every change to it comes from a message handled in this
    // loop, one at a time.
    State state;
    // The first pub_init returns delay 0, so the first attempt starts at once.
    start_attempt(factory, executor, state.pub_init());
    for (;;) {
        std::optional<Message> next = co_await rx.receive();
        // Stop or an empty receive ends the loop, and messages still queued stay unread.
        if (!next || std::holds_alternative<net::server::endpoint::publish::publishing::message::Stop>(*next)) break;
        if (auto* m = std::get_if<net::server::endpoint::publish::publishing::message::NewKey>(&*next)) {
            state.new_key(m->key);
        } else if (auto* m = std::get_if<net::server::endpoint::publish::publishing::message::InitResult>(&*next)) {
            // When not subscribed, a finished attempt leads straight to the next attempt with the
            // next delay from pub_init.
            start_attempt(factory, executor, state.init_result(m->result));
        } else if (auto* m = std::get_if<net::server::endpoint::publish::publishing::message::CheckSubscribe>(&*next)) {
            // The phase changes even when the asker is gone by now.
            (void)m->reply.try_send(state.check_subscribe(m->key));
        } else if (std::holds_alternative<net::server::endpoint::publish::publishing::message::SubscriberDropped>(*next)) {
            // A dropped subscription restarts publishing with delay 0.
            start_attempt(factory, executor, state.subscriber_dropped());
        } else if (auto* m = std::get_if<message::Status>(&*next)) {
            (void)m->reply.try_send(PublishingStatus{.address = factory->args.addr,
                                                     .hostname = factory->args.hostname,
                                                     .subscribed = state.phase() == Phase::Subscribed});
        }
    }
    // Wakes an attempt still in wait_or_stopped so it returns instead of connecting.
    factory->stopped->notify_waiters();
    // The factory's own sending end goes with it; attempts still running
    // finish on their own and their messages are discarded.
}

}  // namespace

// Disabled, and any value outside the enum, fall through to the text after the switch.
std::string_view to_string(SubscribeError e) {
    switch (e) {
        case SubscribeError::AlreadySubscribed: return "publish-subscribe connection already exists";
        case SubscribeError::IncorrectKey: return "incorrect key";
        case SubscribeError::Disabled: break;
    }
    return "publish-subscribe requests disabled";
}

std::optional<std::uint64_t> State::pub_init() {
    switch (phase_) {
        case Phase::Idle: {
            // Returns the current delay and stores the next one. Repeated failures wait 0, 30, 60,
            // 120, 240, 480, 960 s, then 1800 s each time, because 960 doubled is 1920, which is
            // capped at MAX_RETRY_DELAY_SECS.
            const std::uint64_t now = delay_;
            delay_ = delay_ == 0 ? FIRST_RETRY_DELAY_SECS : std::min(delay_ * 2, MAX_RETRY_DELAY_SECS);
            phase_ = Phase::Initiating;
            return now;
        }
        case Phase::Initiating:
            log::warn(log_target, "attempted to send Publish Init while waiting for Publish Init");
            return std::nullopt;
        case Phase::Subscribed:
            log::warn(log_target, "attempted to send Publish Init while connection already exists");
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> State::init_result(const std::expected<void, std::string>& result) {
    // Publish Subscribe was accepted before this attempt's answer came back, so the subscription
    // stands, no retry starts and the phase stays Subscribed.
    if (phase_ == Phase::Subscribed) {
        if (result) {
            log::info(log_target, "Successfully initiated publication!");
        } else {
            log::warn(log_target, "publication succeeded but publish-init had error: {}", result.error());
        }
        return std::nullopt;
    }
    // The phase goes back to Idle first, since pub_init only starts an attempt from Idle.
    phase_ = Phase::Idle;
    if (result) {
        log::warn(log_target, "publish-init was successful despite no connection, retrying (maybe it closed)");
    } else {
        log::info(log_target, "failed initiating publication, retrying: {}", result.error());
    }
    return pub_init();
}

std::expected<void, SubscribeError> State::check_subscribe(const wire::klev::init::Key& key) {
    // The key is checked before the phase, so a wrong key while subscribed gets IncorrectKey;
    // before any NewKey, every key is refused.
    if (!key_ || *key_ != key) return std::unexpected(SubscribeError::IncorrectKey);
    if (phase_ == Phase::Subscribed) return std::unexpected(SubscribeError::AlreadySubscribed);
    phase_ = Phase::Subscribed;
    return {};
}

std::optional<std::uint64_t> State::subscriber_dropped() {
    // A drop outside Subscribed changes nothing and starts no attempt.
    if (phase_ != Phase::Subscribed) return std::nullopt;
    // Resetting delay_ makes pub_init return 0 and set the next wait to 30 s.
    delay_ = 0;
    phase_ = Phase::Idle;
    return pub_init();
}

Subscriber::~Subscriber() {
    // A Subscriber whose sender tests false queues nothing.
    if (!tx_) return;
    // A drop cannot wait for room in the channel: a small task does.
    asio::co_spawn(
        executor_,
        [](MessageSender tx) -> asio::awaitable<void> {
            // The sender is moved into the coroutine frame so it outlives the Subscriber while the
            // send waits for room.
            Message dropped = net::server::endpoint::publish::publishing::message::SubscriberDropped{};
            (void)co_await tx.send(std::move(dropped));
        }(std::move(tx_)),
        asio::detached);
}

PublishingServer PublishingServer::start(const asio::any_io_executor& executor, PublishingArgs args) {
    // The capacity bounds how many messages wait for the main task; once full, send waits and
    // try_send fails.
    auto [tx, rx] = skarvelons::net::runtime::channel::bounded<Message>(CHANNEL_CAPACITY);
    auto factory = std::make_shared<InitFactory>(InitFactory{.args = std::move(args), .tx = tx});
    asio::co_spawn(asio::make_strand(executor), main_task(std::move(rx), std::move(factory)), asio::detached);
    return PublishingServer(executor, std::move(tx));
}

PublishingServer::~PublishingServer() {
    // try_send keeps the destructor from suspending or blocking.
    if (tx_) (void)tx_.try_send(net::server::endpoint::publish::publishing::message::Stop{});
}

asio::awaitable<std::expected<Subscriber, SubscribeError>> PublishingServer::check_subscribe(const wire::klev::init::Key& key) const {
    // A fresh one-slot reply channel for each call, so the main task's try_send of the answer
    // finds room.
    auto [reply, answer] = skarvelons::net::runtime::channel::bounded<std::expected<void, SubscribeError>>(1);
    Message check = net::server::endpoint::publish::publishing::message::CheckSubscribe{key, std::move(reply)};
    const bool queued = co_await tx_.send(std::move(check));
    if (!queued) co_return std::unexpected(SubscribeError::Disabled);
    auto replied = co_await answer.receive();
    // No reply means the reply sender was dropped without an answer.
    if (!replied) co_return std::unexpected(SubscribeError::Disabled);
    if (!*replied) co_return std::unexpected(replied->error());
    // The Subscriber carries a sender copy so that its drop reaches the main task as
    // SubscriberDropped.
    co_return Subscriber(executor_, tx_);
}

asio::awaitable<std::optional<PublishingStatus>> PublishingServer::status() const {
    auto [reply, answer] = skarvelons::net::runtime::channel::bounded<PublishingStatus>(1);
    Message ask = message::Status{std::move(reply)};
    const bool queued = co_await tx_.send(std::move(ask));
    if (!queued) co_return std::nullopt;
    // An empty receive passes through as nullopt.
    co_return co_await answer.receive();
}

void PublishingServer::stop_blocking() {
    if (!tx_) return;
    for (;;) {
        auto sent = tx_.try_send(net::server::endpoint::publish::publishing::message::Stop{});
        // Stops once Stop is queued or the channel reports Closed, meaning the main task has
        // ended; any other try_send failure retries after 1 ms.
        if (sent || sent.error() == skarvelons::net::runtime::channel::TrySendError::Closed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace skarvelons::net::server::endpoint::publish::publishing
