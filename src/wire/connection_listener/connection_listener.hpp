#pragma once
// How a game server learns of new connections: it polls its listener once
// per tick and accepts or rejects each incoming connection on the spot.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "wire/klev/init/play_request.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::wire::connection_listener {

class IncomingConnection;
using BoxedIncoming = std::unique_ptr<IncomingConnection>;

// A client that asks to join. Accepting and rejecting consume the boxed
// connection: call them as accept(std::move(conn)) and reject(std::move(conn),
// reason); `self` is the box that owns this object.
class IncomingConnection {
public:
    virtual ~IncomingConnection() = default;
    // Turns the connection into the client's stream.
    virtual BoxedMessageStream accept(BoxedIncoming self) = 0;
    // Refuses it; the client is shown the reason.
    virtual void reject(BoxedIncoming self, std::string reason) = 0;
    // The peer, for log lines.
    virtual std::string source() const = 0;
    // The address block a game counts this peer in for its cap on clients
    // per address; none for a peer the cap leaves alone (this machine, the
    // local network, an in-process client).
    virtual std::optional<std::string> address_block() const { return std::nullopt; }
};

inline BoxedMessageStream accept(BoxedIncoming conn) {
    IncomingConnection* c = conn.get();
    return c->accept(std::move(conn));
}
inline void reject(BoxedIncoming conn, std::string reason) {
    IncomingConnection* c = conn.get();
    c->reject(std::move(conn), std::move(reason));
}

struct Incoming {
    BoxedIncoming connection;
    PlayRequest request;
};
struct Empty {};
struct Closed {};
// The answer of one poll: a client asks to join, nothing now, or nothing ever
// again (the game server stops).
using ListenerPoll = std::variant<Incoming, Empty, Closed>;

class ConnectionListener {
public:
    virtual ~ConnectionListener() = default;
    // Never waits for a connection to arrive.
    virtual ListenerPoll get() = 0;
};

// The listener of a singleplayer game: its one in-process connection on the
// first poll, then Empty for ever (never Closed).
class SingleplayerConnectionListener final : public ConnectionListener {
public:
    SingleplayerConnectionListener(BoxedIncoming connection, PlayRequest request)
        : pending_(Incoming{std::move(connection), std::move(request)}) {}

    ListenerPoll get() override;

private:
    std::optional<Incoming> pending_;
};

}  // namespace skarvelons::wire::connection_listener

namespace skarvelons::wire {
using wire::connection_listener::ConnectionListener;
using wire::connection_listener::IncomingConnection;
using wire::connection_listener::ListenerPoll;
}  // namespace skarvelons::wire
