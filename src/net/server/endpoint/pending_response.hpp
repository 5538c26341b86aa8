#pragma once
// The endpoint's response handle of one admitted request: it owns the
// request's stream and the connection, and answers exactly once. Dropped
// without an answer it writes nothing: the stream is finished empty.

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <expected>
#include <string>

#include "log/log.hpp"
#include "net/klev/conn/conn.hpp"
#include "wire/klev/error.hpp"

namespace skarvelons::net::server::endpoint {

class PendingResponse {
public:
    // What a success answer gives back for the rest of the exchange.
    struct Parts {
        klev::conn::Sender sender;
        klev::conn::Receiver receiver;
        klev::conn::ConnectionHandle connection;
    };

    PendingResponse(klev::conn::ResponseSender response, klev::conn::Receiver receiver,
                    klev::conn::ConnectionHandle connection, asio::ip::udp::endpoint client)
        : response_(std::move(response)), receiver_(std::move(receiver)), connection_(std::move(connection)),
          client_(client) {}
    PendingResponse(PendingResponse&&) noexcept = default;
    PendingResponse& operator=(PendingResponse&&) noexcept = default;

    const asio::ip::udp::endpoint& client() const { return client_; }
    // The level of the answer's line: Info unless the request's lines are
    // kept to debug level (RequestLog).
    void log_at(log::Level level) { level_ = level; }

    // Logs "sending success response, addr = {}" and writes the success
    // answer without flushing, so that what follows leaves with it.
    asio::awaitable<std::expected<Parts, wire::klev::Error>> success_unflushed() &&;
    // Logs "sending understood response, addr = {}: {}" and writes the
    // understood answer with the message, flushed; a write failure is dropped.
    asio::awaitable<void> understood(std::string message) &&;

    // A Play request's answer waits for the game server's decision: the
    // connection's own tasks take the unanswered stream over.
    struct Unanswered {
        klev::conn::ResponseSender response;
        klev::conn::Receiver receiver;
        klev::conn::ConnectionHandle connection;
    };
    Unanswered into_unanswered() && {
        return Unanswered{std::move(response_), std::move(receiver_), std::move(connection_)};
    }

private:
    klev::conn::ResponseSender response_;
    klev::conn::Receiver receiver_;
    klev::conn::ConnectionHandle connection_;
    asio::ip::udp::endpoint client_;
    log::Level level_ = log::Level::Info;
};

}  // namespace skarvelons::net::server::endpoint
