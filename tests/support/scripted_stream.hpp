#pragma once
// In-memory peers for driving a game server in tests: a message stream whose
// incoming messages are queued by the test and whose sent messages are kept,
// incoming connections built on it, and a listener answering from a list.

#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/connection_listener/connection_listener.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::test_support {

using wire::message::Message;
using wire::message_stream::MsError;

// What the test sees of one stream, shared with the stream itself.
struct StreamState {
    std::deque<Message> inbox;              // handed out by receive, in order
    std::optional<MsError> receive_error;   // after the inbox is empty
    std::vector<Message> sent;              // every message sent, in order
    std::size_t flushes = 0;
    std::size_t sent_at_last_flush = 0;
    std::optional<MsError> send_error;      // every send fails with it
    std::optional<MsError> flush_error;     // every flush fails with it
    bool closed = false;
    bool used_after_failure = false;
    bool failed = false;
    bool networked = false;                 // what is_networked answers
    std::vector<bool> reading_watched;      // every set_reading_watched, in order
    std::optional<wire::Removal> removed;   // what mark_removed was given, or the
                                            // stream's own removal (removal answers it)
    std::optional<MsError> lost;            // what connection_lost answers

    // The messages sent since the previous call (keeps a mark).
    std::vector<Message> take_sent() {
        std::vector<Message> out = std::move(sent);
        sent.clear();
        return out;
    }
};

class ScriptedStream final : public wire::MessageStream {
public:
    explicit ScriptedStream(std::shared_ptr<StreamState> state, std::string source = "scripted")
        : state_(std::move(state)), source_(std::move(source)) {}

    std::expected<void, MsError> send(Message message) override {
        note_use();
        if (state_->send_error) {
            state_->failed = true;
            return std::unexpected(*state_->send_error);
        }
        state_->sent.push_back(std::move(message));
        return {};
    }
    std::expected<std::optional<Message>, MsError> receive() override {
        note_use();
        if (!state_->inbox.empty()) {
            Message m = std::move(state_->inbox.front());
            state_->inbox.pop_front();
            return std::optional<Message>{std::move(m)};
        }
        if (state_->receive_error) {
            state_->failed = true;
            return std::unexpected(*state_->receive_error);
        }
        return std::optional<Message>{};
    }
    std::expected<void, MsError> flush() override {
        note_use();
        if (state_->flush_error) {
            state_->failed = true;
            return std::unexpected(*state_->flush_error);
        }
        ++state_->flushes;
        state_->sent_at_last_flush = state_->sent.size();
        return {};
    }
    bool is_networked() const override { return state_->networked; }
    void set_reading_watched(bool watched) override { state_->reading_watched.push_back(watched); }
    void mark_removed(wire::Removal why) override { state_->removed = why; }
    std::optional<wire::Removal> removal() const override { return state_->removed; }
    std::optional<MsError> connection_lost() const override { return state_->lost; }
    void close_impl() override { state_->closed = true; }
    std::string source() const override { return source_; }
    std::chrono::nanoseconds ping() const override { return {}; }
    wire::Security security() const override { return wire::Security::Local; }

private:
    void note_use() {
        if (state_->failed) state_->used_after_failure = true;
    }
    std::shared_ptr<StreamState> state_;
    std::string source_;
};

// What the test sees of one incoming connection.
struct IncomingState {
    bool accepted = false;
    std::optional<std::string> rejected;  // the reason
    std::optional<std::string> address_block;  // set by the test
};

class ScriptedIncoming final : public wire::IncomingConnection {
public:
    ScriptedIncoming(std::shared_ptr<StreamState> stream, std::shared_ptr<IncomingState> state,
                     std::string source = "scripted")
        : stream_(std::move(stream)), state_(std::move(state)), source_(std::move(source)) {}

    wire::BoxedMessageStream accept(wire::connection_listener::BoxedIncoming) override {
        state_->accepted = true;
        return std::make_unique<ScriptedStream>(stream_, source_);
    }
    void reject(wire::connection_listener::BoxedIncoming, std::string reason) override {
        state_->rejected = std::move(reason);
    }
    std::string source() const override { return source_; }
    std::optional<std::string> address_block() const override { return state_->address_block; }

private:
    std::shared_ptr<StreamState> stream_;
    std::shared_ptr<IncomingState> state_;
    std::string source_;
};

// Answers queued connections, then Empty; Closed once `closed` is set.
struct ListenerState {
    std::deque<wire::connection_listener::Incoming> queue;
    bool closed = false;
    std::size_t polls = 0;
};

class ScriptedListener final : public wire::ConnectionListener {
public:
    explicit ScriptedListener(std::shared_ptr<ListenerState> state) : state_(std::move(state)) {}

    wire::ListenerPoll get() override {
        ++state_->polls;
        if (!state_->queue.empty()) {
            auto in = std::move(state_->queue.front());
            state_->queue.pop_front();
            return in;
        }
        if (state_->closed) return wire::connection_listener::Closed{};
        return wire::connection_listener::Empty{};
    }

private:
    std::shared_ptr<ListenerState> state_;
};

// One scripted client: its stream and connection as the test sees them.
struct ScriptedClient {
    std::shared_ptr<StreamState> stream = std::make_shared<StreamState>();
    std::shared_ptr<IncomingState> incoming = std::make_shared<IncomingState>();
};

// Queues a connection with its Play request.
inline ScriptedClient connect(ListenerState& listener, const wire::PlayRequest& request) {
    ScriptedClient c;
    listener.queue.push_back(wire::connection_listener::Incoming{
        std::make_unique<ScriptedIncoming>(c.stream, c.incoming, "scripted " + std::string(request.style.name.view())),
        request});
    return c;
}

}  // namespace skarvelons::test_support
