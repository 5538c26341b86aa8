#pragma once
// The small reading and writing interfaces that the handshake and the
// message framing are written against. The QUIC stream halves implement them
// (net/klev/conn); tests use in-memory ones.
//
// Every failure is already a protocol error: a failed or finished stream is
// the connection's close reason when it has one, else Disconnected.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/klev/error.hpp"
#include "wire/klev/vu30.hpp"

namespace skarvelons::net::klev::init {

class Reader {
public:
    virtual ~Reader() = default;

    // Fills `out` with exactly out.size() bytes.
    virtual asio::awaitable<std::expected<void, wire::klev::Error>> read_exact(std::span<std::uint8_t> out) = 0;

    // One Vu30: the first byte, then as many as it announces.
    asio::awaitable<std::expected<wire::klev::vu30::Vu30, wire::klev::Error>> read_vu30();
    // A Vu30 length of at most `limit` (refused before any payload byte with
    // "too long, {n} > {limit} bytes"), then that many bytes appended to `out`.
    asio::awaitable<std::expected<void, wire::klev::Error>> read_into_bytes(std::vector<std::uint8_t>& out, std::uint32_t limit);
    asio::awaitable<std::expected<std::vector<std::uint8_t>, wire::klev::Error>> read_bytes(std::uint32_t limit);
    // A Vu30 length of at most 65536, then that many bytes of UTF-8.
    asio::awaitable<std::expected<std::string, wire::klev::Error>> read_string();
};

class Writer {
public:
    virtual ~Writer() = default;
    // Buffers; full buffers go on to the transport.
    virtual asio::awaitable<std::expected<void, wire::klev::Error>> write(std::span<const std::uint8_t> data) = 0;
    // Returns once the transport has taken everything buffered.
    virtual asio::awaitable<std::expected<void, wire::klev::Error>> flush() = 0;
};

}  // namespace skarvelons::net::klev::init
