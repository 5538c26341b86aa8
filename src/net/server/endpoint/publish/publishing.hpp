#pragma once
// Publishing this server's games to a server that gathers public lists.
//
// An attempt connects to the publication server and sends Publish Init with
// this server's game port and a fresh random key; the publication server
// connects back and sends Publish Subscribe with the same key, which this
// side accepts once (`check_subscribe`), and then streams its game list on
// that connection (`Subscriber` and publish/stream.hpp). One main task owns
// the state; everything reaches it through its channel.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "net/runtime/channel.hpp"
#include "wire/hostname/hostname.hpp"
#include "wire/klev/init/request.hpp"

namespace skarvelons::net::server::endpoint::publish::publishing {

using wire::klev::init::Key;

struct PublishingArgs {
    std::string addr;                                  // the publication server's address text
    std::optional<wire::hostname::Hostname> hostname;        // published under this name when given
    std::uint16_t port = 0;                            // the publication server's port
    std::uint16_t game_port = 0;                       // this server's own (bound) game port
};

// Why a Publish Subscribe is refused.
enum class SubscribeError : std::uint8_t { AlreadySubscribed, IncorrectKey, Disabled };
// "publish-subscribe connection already exists", "incorrect key",
// "publish-subscribe requests disabled"
std::string_view to_string(SubscribeError e);

struct PublishingStatus {
    std::string address;                         // the publication server as configured
    std::optional<wire::hostname::Hostname> hostname;  // published under this name
    bool subscribed = false;                     // the subscription is established
};

// Waits before the first failed attempt's retry, doubling up to the bound.
inline constexpr std::uint64_t FIRST_RETRY_DELAY_SECS = 30;
inline constexpr std::uint64_t MAX_RETRY_DELAY_SECS = 30 * 60;

enum class Phase : std::uint8_t { Idle = 0, Initiating = 1, Subscribed = 2 };

// The main task's state and its decisions, without any I/O. Functions that
// may start an attempt return the delay (seconds) to start it with.
class State {
public:
    // Idle: an attempt with the current delay; the next delay is 30 s after
    // 0, else doubled, never above 30 min. Otherwise nothing (logged).
    std::optional<std::uint64_t> pub_init();
    // The key of the newest attempt, whatever the phase.
    void new_key(const wire::klev::init::Key& key) { key_ = key; }
    // An attempt ended: when not subscribed, back to Idle and a new attempt.
    std::optional<std::uint64_t> init_result(const std::expected<void, std::string>& result);
    // IncorrectKey unless the newest key matches; AlreadySubscribed while
    // subscribed; else accepted, and subscribed from now on.
    std::expected<void, SubscribeError> check_subscribe(const wire::klev::init::Key& key);
    // The subscription ended: Idle, the waits start over, and an attempt at once.
    std::optional<std::uint64_t> subscriber_dropped();

    Phase phase() const { return phase_; }
    std::uint64_t delay() const { return delay_; }

private:
    std::uint64_t delay_ = 0;
    Phase phase_ = Phase::Idle;
    std::optional<wire::klev::init::Key> key_;
};

namespace message {
struct NewKey {
    wire::klev::init::Key key;
};
struct InitResult {
    std::expected<void, std::string> result;
};
struct CheckSubscribe {
    wire::klev::init::Key key;
    skarvelons::net::runtime::channel::Sender<std::expected<void, SubscribeError>> reply;
};
struct SubscriberDropped {};
struct Stop {};
struct Status {
    skarvelons::net::runtime::channel::Sender<PublishingStatus> reply;
};
}  // namespace message

using Message = std::variant<net::server::endpoint::publish::publishing::message::NewKey, net::server::endpoint::publish::publishing::message::InitResult, net::server::endpoint::publish::publishing::message::CheckSubscribe,
                             net::server::endpoint::publish::publishing::message::SubscriberDropped, net::server::endpoint::publish::publishing::message::Stop, message::Status>;
using MessageSender = skarvelons::net::runtime::channel::Sender<Message>;

inline constexpr std::size_t CHANNEL_CAPACITY = 64;

// Held while one subscription is served; dropping it tells the main task,
// which then starts a new publication at once.
class Subscriber {
public:
    Subscriber(asio::any_io_executor executor, MessageSender tx) : executor_(std::move(executor)), tx_(std::move(tx)) {}
    Subscriber(Subscriber&&) noexcept = default;
    Subscriber& operator=(Subscriber&&) = delete;
    Subscriber(const Subscriber&) = delete;
    ~Subscriber();

private:
    asio::any_io_executor executor_;
    MessageSender tx_;
};

// The endpoint's handle of the publishing side: the main task runs from
// creation until `stop` (or the handle's drop).
class PublishingServer {
public:
    // Spawns the main task, which starts the first attempt at once.
    static PublishingServer start(const asio::any_io_executor& executor, PublishingArgs args);

    PublishingServer(PublishingServer&&) noexcept = default;
    PublishingServer& operator=(PublishingServer&&) noexcept = default;
    // Stops the main task without waiting.
    ~PublishingServer();

    // Asks the main task about a Publish Subscribe key; Disabled when it is
    // gone or does not answer. On success the caller holds the returned
    // Subscriber while it serves the subscription.
    asio::awaitable<std::expected<Subscriber, SubscribeError>> check_subscribe(const wire::klev::init::Key& key) const;
    // None when the main task is gone.
    asio::awaitable<std::optional<PublishingStatus>> status() const;
    // Queues Stop, blocking the calling thread while the channel is full (so
    // never call it from a task of the runtime). Once the main task has
    // ended, a call does nothing.
    void stop_blocking();

    const MessageSender& sender() const { return tx_; }

private:
    PublishingServer(asio::any_io_executor executor, MessageSender tx)
        : executor_(std::move(executor)), tx_(std::move(tx)) {}
    asio::any_io_executor executor_;
    MessageSender tx_;
};

}  // namespace skarvelons::net::server::endpoint::publish::publishing
