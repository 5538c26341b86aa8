#pragma once
// The bulk-update datagram: a client repeats its most recent inputs
// unreliably. All integers little-endian:
//
//   offset 0          8 bytes  first step covered by the first run
//   offset 8 + 4i     1 byte   count of run i (1 to 255)
//   offset 9 + 4i     2 bytes  direction of run i (0 to 4095)
//   offset 11 + 4i    1 byte   input bits of run i
//
// Exactly 8 + 4n bytes with n >= 1 runs, oldest first.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/message/message.hpp"

namespace skarvelons::net::message_stream::networked {

inline constexpr std::size_t BULK_HEADER_LEN = 8;
inline constexpr std::size_t BULK_RUN_LEN = 4;

// The runs of a datagram, or the first fault: "too little data",
// "incomplete update received", "no updates provided", "update count of
// zero", "invalid direction".
std::expected<wire::message::BulkUpdate, std::string> parse_bulk_update(std::span<const std::uint8_t> datagram);

// The datagram for at most `max_size` bytes: the newest runs that fit, the
// first step moved on by the counts of the runs left out; none when not even
// one run fits or there are no runs.
std::optional<std::vector<std::uint8_t>> build_bulk_datagram(const wire::message::BulkUpdate& update,
                                                             std::size_t max_size);

}  // namespace skarvelons::net::message_stream::networked
