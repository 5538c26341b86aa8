#pragma once
// One end of an in-process pair of message channels: the hosting player's
// connection to its own server, and the game server's side of a singleplayer
// game. Messages move as they are; nothing is encoded.

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/connection_listener/connection_listener.hpp"
#include "wire/message/message.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::net::message_stream::local {

// Room in each direction; a reader that stops reading fills it and the
// writer's stream ends with "sync sender is full".
inline constexpr std::size_t LOCAL_CHANNEL_CAPACITY = 14400;

namespace detail {
// One direction of a pair. The writer appends under the lock; the reader
// takes everything queued at once and reads its batch without the lock, so
// a message costs one move in and one out and no allocation of its own (a
// game server sends every client several messages each tick).
struct Lane {
    explicit Lane(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    std::mutex mutex;
    std::vector<wire::message::Message> queued;  // under the lock
    bool writer_alive = true;              // under the lock
    bool reader_alive = true;              // under the lock
    // Sent and not yet read: what is queued plus the rest of the reader's
    // batch. Written under the lock by the writer, without it by the reader.
    std::atomic<std::size_t> unread{0};
};

// The writing end of a lane; the reader sees it gone after what it queued.
class Writer {
public:
    Writer() = default;
    explicit Writer(std::shared_ptr<Lane> lane) : lane_(std::move(lane)) {}
    Writer(Writer&&) noexcept = default;
    Writer& operator=(Writer&& o) noexcept {
        if (this != &o) {
            release();
            lane_ = std::move(o.lane_);
        }
        return *this;
    }
    ~Writer() { release(); }
    std::expected<void, wire::MsError> send(wire::message::Message message);

private:
    void release();
    std::shared_ptr<Lane> lane_;
};

// The reading end of a lane; once it is gone every send fails and what was
// queued is dropped at once.
class Reader {
public:
    Reader() = default;
    explicit Reader(std::shared_ptr<Lane> lane) : lane_(std::move(lane)) {}
    Reader(Reader&&) noexcept = default;
    Reader& operator=(Reader&& o) noexcept {
        if (this != &o) {
            release();
            lane_ = std::move(o.lane_);
            batch_ = std::move(o.batch_);
            next_ = std::exchange(o.next_, 0);
        }
        return *this;
    }
    ~Reader() { release(); }
    std::expected<std::optional<wire::message::Message>, wire::MsError> receive();

private:
    void release();
    std::shared_ptr<Lane> lane_;
    std::vector<wire::message::Message> batch_;  // taken from the lane, read from `next_` on
    std::size_t next_ = 0;
};
}  // namespace detail

class LocalMessageStream final : public wire::message_stream::MessageStream, public wire::connection_listener::IncomingConnection {
public:
    // Two connected ends: what one sends the other receives.
    static std::pair<LocalMessageStream, LocalMessageStream> new_pair(
        std::size_t capacity = LOCAL_CHANNEL_CAPACITY);

    LocalMessageStream(LocalMessageStream&&) noexcept = default;
    LocalMessageStream& operator=(LocalMessageStream&&) noexcept = default;

    std::expected<void, wire::MsError> send(wire::message::Message message) override { return outgoing_.send(std::move(message)); }
    std::expected<std::optional<wire::message::Message>, wire::MsError> receive() override { return incoming_.receive(); }
    std::expected<void, wire::MsError> flush() override { return {}; }
    bool is_networked() const override { return false; }
    std::string source() const override { return "local"; }
    std::chrono::nanoseconds ping() const override { return std::chrono::nanoseconds{0}; }
    wire::Security security() const override { return wire::Security::Secure; }

    // As an incoming connection: accepting gives this same end as the
    // client's stream; rejecting destroys it (the reason has nowhere to go).
    wire::BoxedMessageStream accept(wire::connection_listener::BoxedIncoming self) override;
    void reject(wire::connection_listener::BoxedIncoming self, std::string reason) override;

private:
    LocalMessageStream(detail::Writer out, detail::Reader in) : outgoing_(std::move(out)), incoming_(std::move(in)) {}

    detail::Writer outgoing_;
    detail::Reader incoming_;
};

}  // namespace skarvelons::net::message_stream::local

namespace skarvelons::net::message_stream {
using local::LocalMessageStream;
}
