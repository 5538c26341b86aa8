#pragma once
// The game server's sending half of one stream, without a task of its own.
// Messages are framed on the owner's thread as they are sent; a flush hands
// the bytes to the connection's strand, which writes them to the stream at
// once. The flushes of one FlushBatch (a tick) reach each endpoint's strand
// in one post, so the endpoint sends every connection's packet of the tick in
// one batch, and no coroutine is woken per connection and tick.
//
// Back-pressure is that of the task this replaced: once the stream holds more
// than its limit unacknowledged, what is handed over waits on the strand, and
// with 256 hand-overs not yet written a flush fails with "sync sender is
// full". So does every flush once the peer's flow control has held the
// stream back for longer than the sender's hold limit: a peer that stops
// reading first fills its receive window, and at a game's few KB a second
// the 256 hand-overs would only start to wait minutes later (after the
// window and the stream's limit beyond it). A failed write ends the sender:
// the error is stored, and every later flush reports it. Dropping the sender
// writes what it handed over, then ends the stream; a sender is dropped on
// the thread that hands over for it (or after that thread's batch has
// ended), which keeps its state alive for the hand-overs still on their way.

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/error_container.hpp"
#include "net/message_stream/networked/sender_task.hpp"
#include "net/runtime/channel.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::net::message_stream::networked {

// How long the peer may hold a sender's stream back (its receive window, or
// what the transport sends ahead of its reading, full: nothing read) before
// every flush fails with "sync sender is full": as long as a connection may
// stay silent before it times out. A client that stalls for a moment is not
// held at all until then. So a spectator that stops reading is removed once
// the send-ahead limit (quic::SEND_AHEAD_LIMIT) has gone out at the game's
// rate, plus this, whatever window it offers (a player's game watches its
// reading itself and lifts the limit); one held back that falls silent
// times out.
inline constexpr std::chrono::milliseconds STREAM_HOLD_LIMIT{30000};

namespace direct {
struct SendState;
}  // namespace direct

class DirectSender {
public:
    DirectSender() = default;
    DirectSender(DirectSender&&) noexcept = default;
    DirectSender& operator=(DirectSender&& other) noexcept;
    ~DirectSender();

    // A sender that writes from the first hand-over.
    static DirectSender start(klev::conn::Sender half, SharedErrors errors,
                              std::chrono::nanoseconds hold_limit = STREAM_HOLD_LIMIT);
    // The world stream's sender: nothing is written before the game server's
    // answer to the Play request, which goes first (success unflushed, so it
    // leaves with the first world messages; a refusal with its reason, after
    // which the sender ends; nothing when the answer's sender is dropped).
    static DirectSender start_pending_response(klev::conn::ResponseSender response,
                                               skarvelons::net::runtime::channel::Receiver<KlevResponse> answer,
                                               SharedErrors errors,
                                               std::chrono::nanoseconds hold_limit = STREAM_HOLD_LIMIT);

    // Frames one item for the next hand-over.
    template <class M>
    void push(const M& item) {
        if (too_large_) return;  // nothing after an item that cannot be framed
        if (!klev::conn::append_framed(pending_, item)) too_large_ = true;
    }
    // Adds an item framed already by append_framed; an empty frame stands
    // for one that could not be framed.
    void push_frame(std::span<const std::uint8_t> frame) {
        if (too_large_) return;
        if (frame.empty()) {
            too_large_ = true;
            return;
        }
        pending_.insert(pending_.end(), frame.begin(), frame.end());
    }

    // Hands what was pushed since the last hand-over to the strand (within a
    // FlushBatch, when the batch ends). With nothing pushed nothing is handed
    // over, but a sender that has ended or is held too long is still
    // reported.
    std::expected<void, wire::MsError> hand_over();
    // How long the peer had held the stream back when hand_over last
    // reported the sender full: the hold limit it passed, or, when the
    // hand-overs waiting ran out first, as long as it had held it then
    // (zero when it had not); zero before.
    std::chrono::nanoseconds held_when_full() const { return held_when_full_; }

    // Runs `action` on the senders' strand (all of one connection) once what
    // this thread handed over to them so far has been written to their
    // streams, or they ended: the world stream, for one, holds its bytes
    // until the answer to the Play request has gone first.
    static void after_written(std::initializer_list<const DirectSender*> senders,
                              std::move_only_function<void()> action);

private:
    std::shared_ptr<direct::SendState> state_;
    std::vector<std::uint8_t> pending_;
    bool too_large_ = false;
    net::quic::HoldWatch hold_;
    std::chrono::nanoseconds hold_limit_{STREAM_HOLD_LIMIT};
    std::chrono::nanoseconds held_when_full_{0};
    // Hand-overs made, and how many of them the strand had finished when
    // last looked at: the bound is checked without reading the strand's
    // count each time.
    std::size_t handed_ = 0;
    std::size_t done_seen_ = 0;
};

// Runs `action` on `strand` after everything this thread has handed over to
// that strand so far (closing a connection after its last flush).
void after_hand_overs(const asio::any_io_executor& strand, std::move_only_function<void()> action);

}  // namespace skarvelons::net::message_stream::networked
