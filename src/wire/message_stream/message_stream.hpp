#pragma once
// The one interface between a game server and one peer, and between a
// client and its game server, networked or in-process. Every operation
// returns at once: networked streams only queue work for their background
// tasks, so an owner can call them from its tick or frame.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/klev/error.hpp"
#include "wire/message/message.hpp"
#include "wire/security.hpp"

namespace skarvelons::wire::message_stream {

// The error of every fallible operation; final for the stream.
class MsError {
public:
    enum class Kind : std::uint8_t { Disconnected, Other };

    static MsError disconnected(std::optional<std::string> text = std::nullopt) {
        return MsError(Kind::Disconnected, std::move(text));
    }
    static MsError other(std::string text) { return MsError(Kind::Other, std::move(text)); }
    // Disconnected keeps its optional text; every other protocol error
    // becomes Other with its display text.
    static MsError from(const klev::Error& e);

    Kind kind() const { return kind_; }
    const std::optional<std::string>& text() const { return text_; }
    // "disconnected", "disconnected: {text}", or the text of Other.
    std::string to_string() const;

    friend bool operator==(const MsError&, const MsError&) = default;

private:
    MsError(Kind k, std::optional<std::string> t) : kind_(k), text_(std::move(t)) {}
    Kind kind_;
    std::optional<std::string> text_;
};

inline constexpr std::string_view SYNC_SENDER_FULL = "sync sender is full";

// Why a game's peer was removed against its will: what was measured, and
// nothing the server cannot know (whether the peer read what reached it).
// The peer is told (removal_reason), and so are others from its address
// while it is refused (removal_deed).
struct Removal {
    enum class Cause : std::uint8_t {
        NoInput,     // nothing arrived from it for `lasted`
        FellBehind,  // what it was sent waited `lasted` on it: an acknowledgement
                     // it did not report seeing, or a stream it held back
        BrokeLimit,  // it sent an item beyond a limit, or one that does not decode
    };
    Cause cause = Cause::FellBehind;
    std::chrono::seconds lasted{0};  // NoInput and FellBehind only

    friend bool operator==(const Removal&, const Removal&) = default;
};

// "sent no input for 45 s", "fell 45 s behind the game", "sent more than a
// client may".
std::string removal_deed(const Removal& removal);
// "removed for sending no input for 45 s", "removed for falling 45 s behind
// the game", "removed for sending more than a client may".
std::string removal_reason(const Removal& removal);

// One message a game server sends to many of its streams in a tick. A
// networked stream encodes it on the first stream given it and copies the
// bytes into the others. Used on one thread; the message outlives it.
class SharedMessage {
public:
    explicit SharedMessage(const wire::message::Message& message) : message_(&message) {}

    const wire::message::Message& message() const { return *message_; }

    // The message's frame as networked streams write it, once one of them
    // made it; an empty frame when the message cannot be framed.
    const std::optional<std::vector<std::uint8_t>>& frame() const { return frame_; }
    void set_frame(std::vector<std::uint8_t> frame) const { frame_ = std::move(frame); }

private:
    const wire::message::Message* message_;
    mutable std::optional<std::vector<std::uint8_t>> frame_;
};

class MessageStream {
public:
    virtual ~MessageStream() = default;

    // Queues the message for the peer (networked streams send on flush, a
    // client's BulkUpdate as a datagram). A networked stream
    // given a message of the other direction aborts: callers never do that.
    virtual std::expected<void, MsError> send(wire::message::Message message) = 0;
    // As send() of a copy of the message. The default makes that copy.
    virtual std::expected<void, MsError> send_shared(const SharedMessage& message);
    // The next message that has arrived, none yet, or the final error once
    // no more can arrive (after every message that did).
    virtual std::expected<std::optional<wire::message::Message>, MsError> receive() = 0;
    // Every message that has arrived, appended to `out` in order, as calls
    // of receive() until none is left would give them; then the final error
    // once no more can arrive (a stream may report it only at its next call,
    // after the messages it appended). The default calls receive().
    virtual std::expected<void, MsError> receive_all(std::vector<wire::message::Message>& out);
    // Hands everything queued since the last flush to the peer.
    virtual std::expected<void, MsError> flush() = 0;
    // Only networked streams carry the clients' input datagrams.
    virtual bool is_networked() const = 0;
    // Ends the stream for good; called by close(), which then destroys the
    // stream. The default does nothing more.
    virtual void close_impl() {}
    // The peer, for log lines; empty by default.
    virtual std::string source() const { return {}; }
    // Whether the game watches, by what the peer sends, that it reads what
    // it is sent (a player: rules::ReadingWatch). A networked stream then
    // lets its data run as far ahead of the peer's reading as the peer's
    // receive windows allow; otherwise only so far that a peer that stopped
    // reading is held back soon. Nothing by default.
    virtual void set_reading_watched(bool /*watched*/) {}
    // The game drops the peer for `why` (NoInput or FellBehind): a
    // networked stream closes the connection with removal_reason when it is
    // destroyed, and the server may refuse the peer's address for a while
    // (net::server::endpoint::cool_down). Nothing by default.
    virtual void mark_removed(Removal /*why*/) {}
    // Why the peer was removed: as the game marked it, or as the stream
    // found itself when a flush failed for it (networked: the peer held a
    // stream back for the hold limit, and fell behind). None by default.
    virtual std::optional<Removal> removal() const { return std::nullopt; }
    // Why the connection ended, once it ended from outside (the peer closed
    // or reset it, or it timed out): known as soon as that arrives, while
    // receive() still hands out the messages that came before it. None
    // while the connection is open or when this side ended it; none by
    // default.
    virtual std::optional<MsError> connection_lost() const { return std::nullopt; }
    // Round-trip estimate to the peer; zero in-process.
    virtual std::chrono::nanoseconds ping() const = 0;
    virtual Security security() const = 0;
};

using BoxedMessageStream = std::unique_ptr<MessageStream>;

// Groups the flushes of one owner's pass over its streams (a game server's
// tick): while a batch lives on the thread, a networked stream may keep its
// flushed messages and hand them to its transport with the others' when the
// batch ends: one wake-up of the transport's thread per batch instead of one
// per stream. Flushes outside a batch are handed over at once. Batches nest;
// what is handed over during a batch leaves by the end of the outermost.
class FlushBatch {
public:
    FlushBatch();
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;
    // Runs what was left for the end, in order.
    ~FlushBatch();

    // The batch open on this thread, or none.
    static FlushBatch* current();
    // Runs `action` when the outermost batch of this thread ends.
    void at_end(std::move_only_function<void()> action);

private:
    FlushBatch* outer_;
    std::vector<std::move_only_function<void()>> at_end_;
};

// A networked stream given a message of the other direction: an internal
// invariant, never the peer's doing. Aborts with "not implemented".
[[noreturn]] void not_implemented();

// Ends a stream for good and destroys it.
inline void close(BoxedMessageStream stream) {
    if (stream) stream->close_impl();
}

}  // namespace skarvelons::wire::message_stream

namespace skarvelons::wire {
using message_stream::BoxedMessageStream;
using message_stream::MessageStream;
using message_stream::MsError;
using message_stream::Removal;
using message_stream::SharedMessage;
}  // namespace skarvelons::wire
