/*
 * Gives every Reader its parsing steps, built only on read_exact, so a stream half and an
 * in-memory test reader share them. read_string calls read_bytes, which calls read_into_bytes,
 * which calls read_vu30, and each step passes the first error upward unchanged.
 */
#include "net/klev/init/io.hpp"

#include "utils/utf8/utf8.hpp"
#include "wire/klev/init/request.hpp"

namespace skarvelons::net::klev::init {

asio::awaitable<std::expected<wire::klev::vu30::Vu30, wire::klev::Error>> Reader::read_vu30() {
    std::uint8_t first = 0;
    if (auto r = co_await read_exact(std::span(&first, 1)); !r) co_return std::unexpected(r.error());
    std::uint8_t rest[3] = {};
    // The first byte alone tells how many more bytes to read; when it announces none, no second
    // read is made.
    const std::size_t n = wire::klev::vu30::following_len(first);
    if (n > 0) {
        if (auto r = co_await read_exact(std::span(rest, n)); !r) co_return std::unexpected(r.error());
    }
    co_return wire::klev::vu30::decode(first, std::span<const std::uint8_t>(rest, n));
}

asio::awaitable<std::expected<void, wire::klev::Error>> Reader::read_into_bytes(std::vector<std::uint8_t>& out,
                                                                    std::uint32_t limit) {
    auto len = co_await read_vu30();
    if (!len) co_return std::unexpected(len.error());
    // The length is checked before any payload byte is read or any memory is grown, so a huge
    // announced length costs nothing.
    if (len->get() > limit) {
        co_return std::unexpected(wire::klev::vu30::ReadError{wire::klev::vu30::ReadError::TooLong{len->get(), limit}}.into_error(std::nullopt));
    }
    // Appending at start keeps what out already held, and a failed read cuts it back to that size.
    // So out gains either the whole block or nothing.
    const std::size_t start = out.size();
    out.resize(start + len->get());
    if (auto r = co_await read_exact(std::span(out).subspan(start)); !r) {
        out.resize(start);
        co_return std::unexpected(r.error());
    }
    co_return std::expected<void, wire::klev::Error>{};
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, wire::klev::Error>> Reader::read_bytes(std::uint32_t limit) {
    std::vector<std::uint8_t> out;
    if (auto r = co_await read_into_bytes(out, limit); !r) co_return std::unexpected(r.error());
    co_return out;
}

asio::awaitable<std::expected<std::string, wire::klev::Error>> Reader::read_string() {
    auto bytes = co_await read_bytes(wire::klev::init::MAX_RESPONSE_TEXT_LEN);
    if (!bytes) co_return std::unexpected(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    // The bytes are copied and then validated. Invalid UTF-8 becomes the same read error kind as
    // an over-long length, carrying the validator's fault text.
    if (auto fault = skarvelons::utils::utf8::validate(text)) {
        co_return std::unexpected(
            wire::klev::vu30::ReadError{wire::klev::vu30::ReadError::InvalidUtf8{fault->to_string()}}.into_error(std::nullopt));
    }
    co_return text;
}

}  // namespace skarvelons::net::klev::init
