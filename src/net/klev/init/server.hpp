#pragma once
// The server half of the handshake: reads and checks a request, chooses the
// first subrequest it can serve, and answers the failures that the protocol
// layer decides by itself (statuses 3 to 7). A wrong or unreadable magic
// gets no answer at all.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "net/klev/init/io.hpp"
#include "wire/klev/error.hpp"
#include "wire/klev/init/examine.hpp"
#include "wire/klev/init/request.hpp"
#include "wire/klev/init/response.hpp"

namespace skarvelons::net::klev::init {

// Reads one request. A failure the layer answers itself is written and
// flushed through `writer` and returned as Response with the failure's text
// (or as the write's error when the answer could not be sent).
asio::awaitable<std::expected<wire::klev::init::Chosen, wire::klev::Error>> server_receive(Reader& reader, Writer& writer);

// Writes a response; flushes unless `flush` is false.
asio::awaitable<std::expected<void, wire::klev::Error>> write_response(Writer& writer, wire::klev::init::RawResponse response,
                                                           bool flush = true);

}  // namespace skarvelons::net::klev::init
