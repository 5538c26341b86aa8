#pragma once
// A one-shot server for request tests: accepts one connection, reads its
// handshake request and answers with a refusal or with success followed by
// raw bytes (a framed answer, or a bad one).

#include "net/klev/conn/conn.hpp"
#include "support/loopback.hpp"
#include "support/started.hpp"
#include "utils/encoding/encoding.hpp"
#include "wire/klev/vu30.hpp"

#include <optional>
#include <string>
#include <vector>

namespace skarvelons::test {

struct Answer {
    std::optional<std::string> refusal;  // an understood refusal with this text
    std::vector<std::uint8_t> bytes;     // else written after the success response
};

// The value's encoding behind its Vu30 length.
template <class T>
std::vector<std::uint8_t> framed(const T& value, std::size_t extra_bytes = 0) {
    std::vector<std::uint8_t> payload;
    utils::encoding::encode_into(payload, value);
    payload.resize(payload.size() + extra_bytes, 0);
    std::vector<std::uint8_t> out;
    wire::klev::vu30::extend_vu30(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Only a length announcing `n` bytes, and a few of them.
inline std::vector<std::uint8_t> announced(std::uint32_t n) {
    std::vector<std::uint8_t> out;
    wire::klev::vu30::extend_vu30(out, n);
    out.resize(out.size() + 8, 0);
    return out;
}

// Serves one request; gives the request it read.
inline asio::awaitable<std::optional<wire::klev::init::Request>> serve_once(quic::Endpoint server, Answer answer) {
    namespace conn = net::klev::conn;
    auto c = co_await server.accept();
    if (!c) co_return std::nullopt;
    auto accepted = co_await conn::ConnectionHandle(*c).accept_stream();
    if (!accepted) co_return std::nullopt;
    auto received = co_await conn::server_recv(accepted->receiver, std::move(accepted->sender));
    if (!received) co_return std::nullopt;
    if (answer.refusal) {
        (void)co_await received->response.understood(*answer.refusal);
    } else {
        (void)co_await received->response.send_unflushed(wire::klev::init::RawResponse::success(0));
        (void)co_await received->response.sender().write(answer.bytes);
        (void)co_await received->response.sender().flush();
    }
    // Until the client has read what it needs and gone.
    co_await c->closed();
    co_return std::move(received->request);
}

}  // namespace skarvelons::test
