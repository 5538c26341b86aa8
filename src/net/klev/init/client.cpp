#include "net/klev/init/client.hpp"

#include <fmt/format.h>

namespace skarvelons::net::klev::init {

std::string invalid_magic_text(const std::array<std::uint8_t, 4>& got) {
    return fmt::format("invalid magic number, got [{}, {}, {}, {}]", got[0], got[1], got[2], got[3]);
}

asio::awaitable<std::expected<RawResponse, Error>> read_response(Reader& reader) {
    std::array<std::uint8_t, 4> magic{};
    if (auto r = co_await reader.read_exact(magic); !r) co_return std::unexpected(r.error());
    if (magic != RESPONSE_MAGIC) co_return std::unexpected(Error::invalid_data(invalid_magic_text(magic)));

    auto status = co_await reader.read_vu30();
    if (!status) co_return std::unexpected(status.error());
    RawResponse raw;
    if (status->get() > static_cast<std::uint32_t>(Status::UnsupportedVersion)) {
        // Unknown: nothing after the status is read. The status field keeps
        // an out-of-range value so the caller sees it as unknown.
        raw.status = static_cast<Status>(0xFF);
        co_return raw;
    }
    raw.status = static_cast<Status>(status->get());
    if (has_index(raw.status)) {
        auto index = co_await reader.read_vu30();
        if (!index) co_return std::unexpected(index.error());
        raw.index = index->get();
    }
    if (raw.status == Status::Success) co_return raw;
    if (raw.status == Status::TooLong || raw.status == Status::UnsupportedVersion) {
        auto number = co_await reader.read_vu30();
        if (!number) co_return std::unexpected(number.error());
        raw.number = number->get();
    }
    auto text = co_await reader.read_string();
    if (!text) co_return std::unexpected(text.error());
    raw.text = std::move(*text);
    co_return raw;
}

asio::awaitable<std::expected<void, Error>> client_exchange(Reader& reader, Writer& writer, Request request) {
    auto bytes = encode_request(request);
    if (!bytes) co_return std::unexpected(bytes.error());
    // The body length: everything after the magic and the length's own bytes.
    const auto body_len = vu30::read_from(std::span<const std::uint8_t>(*bytes).subspan(REQUEST_MAGIC.size()));
    const std::uint32_t sent_len = body_len ? body_len->first.get() : 0;
    const std::uint32_t sent_version = VERSIONS[static_cast<std::size_t>(kind_of(request))];

    if (auto r = co_await writer.write(*bytes); !r) co_return std::unexpected(r.error());
    if (auto r = co_await writer.flush(); !r) co_return std::unexpected(r.error());

    auto raw = co_await read_response(reader);
    if (!raw) co_return std::unexpected(raw.error());

    if (has_index(raw->status) && raw->index != 0) {
        co_return std::unexpected(Error::invalid_data("invalid subrequest index, expected zero"));
    }
    if (raw->status == Status::TooLong && raw->number >= sent_len) {
        co_return std::unexpected(Error::invalid_data(
            fmt::format("server claims maximum length is {} but returns Too Long for request of length {}",
                        raw->number, sent_len)));
    }
    if (raw->status == Status::UnsupportedVersion && raw->number == sent_version) {
        co_return std::unexpected(Error::invalid_data(
            fmt::format("server claims it supports version {} but returns Unsupported Version", raw->number)));
    }
    if (raw->status == Status::Success) co_return std::expected<void, Error>{};
    co_return std::unexpected(Error::response(FailureResponse::from_raw(*raw).to_string()));
}

}  // namespace skarvelons::net::klev::init
