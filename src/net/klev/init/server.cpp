/*
 * Runs the server's half of the handshake. server_receive checks the magic, reads a
 * length-prefixed body and passes it to examine_body, which either picks a Chosen subrequest or
 * names a failure response. Every failure after a good magic ends in one path: the response is
 * serialised, written and flushed, and its text comes back as a Response error.
 */
#include "net/klev/init/server.hpp"

#include <optional>

#include "net/klev/init/client.hpp"
#include "wire/klev/vu30.hpp"

namespace skarvelons::net::klev::init {

asio::awaitable<std::expected<void, wire::klev::Error>> write_response(Writer& writer, wire::klev::init::RawResponse response, bool flush) {
    // Serialisation can fail before anything is written, and then the writer is left untouched.
    auto bytes = response.serialise();
    if (!bytes) co_return std::unexpected(bytes.error());
    if (auto r = co_await writer.write(*bytes); !r) co_return std::unexpected(r.error());
    if (flush) {
        if (auto r = co_await writer.flush(); !r) co_return std::unexpected(r.error());
    }
    co_return std::expected<void, wire::klev::Error>{};
}

asio::awaitable<std::expected<wire::klev::init::Chosen, wire::klev::Error>> server_receive(Reader& reader, Writer& writer) {
    std::array<std::uint8_t, 4> magic{};
    if (auto r = co_await reader.read_exact(magic); !r) co_return std::unexpected(r.error());
    if (magic != wire::klev::init::REQUEST_MAGIC) co_return std::unexpected(wire::klev::Error::invalid_data(invalid_magic_text(magic)));

    // Set by the first step that fails; once set, later steps are skipped and this is the answer
    // sent.
    std::optional<wire::klev::init::RawResponse> failure;
    std::vector<std::uint8_t> body;
    auto len = co_await reader.read_vu30();
    // A stream error while reading the length is still answered, with a server failure, rather
    // than returned at once.
    if (!len) {
        failure = wire::klev::init::RawResponse::server_failed("failed reading request");
    } else if (len->get() > wire::klev::init::MAX_REQUEST_LEN) {
        // Answered before a byte of the body is read.
        failure = wire::klev::init::RawResponse::too_long(wire::klev::init::MAX_REQUEST_LEN);
    } else {
        body.resize(len->get());
        if (auto r = co_await reader.read_exact(body); !r) failure = wire::klev::init::RawResponse::server_failed("failed reading request");
    }

    if (!failure) {
        auto examined = wire::klev::init::examine_body(body);
        if (auto* chosen = std::get_if<wire::klev::init::Chosen>(&examined)) co_return std::move(*chosen);
        failure = std::move(std::get<wire::klev::init::RawResponse>(examined));
    }
    // The text is taken before the response is moved into write_response, since the response is
    // gone afterwards.
    const std::string text = wire::klev::init::FailureResponse::from_raw(*failure).to_string();
    if (auto r = co_await write_response(writer, std::move(*failure)); !r) co_return std::unexpected(r.error());
    co_return std::unexpected(wire::klev::Error::response(text));
}

}  // namespace skarvelons::net::klev::init
