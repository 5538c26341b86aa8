/*
 * Client half of the klev init handshake over any Reader and Writer. client_exchange encodes the
 * request, writes and flushes it, then read_response parses the answer: a magic number, a Vu30
 * status, and, depending on the status, an index, a number and a text. The answer is then checked
 * against what was sent, so a server that contradicts the request's length or version is reported
 * as invalid data rather than as its own response.
 */
#include "net/klev/init/client.hpp"

#include <fmt/format.h>

namespace skarvelons::net::klev::init {

// Shows the four bytes as decimal numbers in the error text.
std::string invalid_magic_text(const std::array<std::uint8_t, 4>& got) {
    return fmt::format("invalid magic number, got [{}, {}, {}, {}]", got[0], got[1], got[2], got[3]);
}

// Fields are read only as far as the status requires; an unknown status ends the read right after
// it.
asio::awaitable<std::expected<wire::klev::init::RawResponse, wire::klev::Error>> read_response(Reader& reader) {
    std::array<std::uint8_t, 4> magic{};
    if (auto r = co_await reader.read_exact(magic); !r) co_return std::unexpected(r.error());
    if (magic != wire::klev::init::RESPONSE_MAGIC) co_return std::unexpected(wire::klev::Error::invalid_data(invalid_magic_text(magic)));

    auto status = co_await reader.read_vu30();
    if (!status) co_return std::unexpected(status.error());
    wire::klev::init::RawResponse raw;
    if (status->get() > static_cast<std::uint32_t>(wire::klev::init::Status::UnsupportedVersion)) {
        // Unknown: nothing after the status is read. The status field keeps
        // an out-of-range value so the caller sees it as unknown.
        raw.status = static_cast<wire::klev::init::Status>(0xFF);
        co_return raw;
    }
    raw.status = static_cast<wire::klev::init::Status>(status->get());
    // Only statuses for which has_index holds carry an index, straight after the status.
    if (wire::klev::init::has_index(raw.status)) {
        auto index = co_await reader.read_vu30();
        if (!index) co_return std::unexpected(index.error());
        raw.index = index->get();
    }
    // Success carries nothing more.
    if (raw.status == wire::klev::init::Status::Success) co_return raw;
    // TooLong and UnsupportedVersion carry a number before the text; every other non-success
    // status has only the text.
    if (raw.status == wire::klev::init::Status::TooLong || raw.status == wire::klev::init::Status::UnsupportedVersion) {
        auto number = co_await reader.read_vu30();
        if (!number) co_return std::unexpected(number.error());
        raw.number = number->get();
    }
    auto text = co_await reader.read_string();
    if (!text) co_return std::unexpected(text.error());
    raw.text = std::move(*text);
    co_return raw;
}

asio::awaitable<std::expected<void, wire::klev::Error>> client_exchange(Reader& reader, Writer& writer, wire::klev::init::Request request) {
    auto bytes = wire::klev::init::encode_request(request);
    if (!bytes) co_return std::unexpected(bytes.error());
    // The body length: everything after the magic and the length's own bytes.
    const auto body_len = wire::klev::vu30::read_from(std::span<const std::uint8_t>(*bytes).subspan(wire::klev::init::REQUEST_MAGIC.size()));
    const std::uint32_t sent_len = body_len ? body_len->first.get() : 0;
    // The version sent is the table entry for the request's kind.
    const std::uint32_t sent_version = wire::klev::init::VERSIONS[static_cast<std::size_t>(wire::klev::init::kind_of(request))];

    if (auto r = co_await writer.write(*bytes); !r) co_return std::unexpected(r.error());
    if (auto r = co_await writer.flush(); !r) co_return std::unexpected(r.error());

    auto raw = co_await read_response(reader);
    if (!raw) co_return std::unexpected(raw.error());

    // One request was sent, so any index but zero is refused.
    if (wire::klev::init::has_index(raw->status) && raw->index != 0) {
        co_return std::unexpected(wire::klev::Error::invalid_data("invalid subrequest index, expected zero"));
    }
    // A TooLong limit must be below what was sent: with 500 bytes sent, a limit of 400 is a normal
    // refusal, while 500 or 600 means the server contradicts itself.
    if (raw->status == wire::klev::init::Status::TooLong && raw->number >= sent_len) {
        co_return std::unexpected(wire::klev::Error::invalid_data(
            fmt::format("server claims maximum length is {} but returns Too Long for request of length {}",
                        raw->number, sent_len)));
    }
    // Reporting as unsupported the very version that was sent is contradictory too.
    if (raw->status == wire::klev::init::Status::UnsupportedVersion && raw->number == sent_version) {
        co_return std::unexpected(wire::klev::Error::invalid_data(
            fmt::format("server claims it supports version {} but returns Unsupported Version", raw->number)));
    }
    if (raw->status == wire::klev::init::Status::Success) co_return std::expected<void, wire::klev::Error>{};
    // Any other non-success becomes a response error carrying the parsed failure's text.
    co_return std::unexpected(wire::klev::Error::response(wire::klev::init::FailureResponse::from_raw(*raw).to_string()));
}

}  // namespace skarvelons::net::klev::init
