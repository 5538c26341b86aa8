#pragma once
// The body of a handshake request: split into subrequests, the first one
// this server can serve chosen, or the failure response it answers with.

#include <cstdint>
#include <span>
#include <variant>

#include "wire/klev/init/request.hpp"
#include "wire/klev/init/response.hpp"

namespace skarvelons::wire::klev::init {

struct Chosen {
    Request request;
    std::uint32_t index = 0;  // position of the chosen subrequest
};

// What the body asks for: the chosen subrequest, or the failure response
// (statuses 3, 4, 6 or 7) the server sends.
std::variant<Chosen, RawResponse> examine_body(std::span<const std::uint8_t> body);

}  // namespace skarvelons::wire::klev::init
