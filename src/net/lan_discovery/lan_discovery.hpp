#pragma once
// LAN discovery datagrams: a client's 14-byte probe to UDP port 4081 and a
// responder's 24-byte answer carrying its identity and its game port.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace skarvelons::net::lan_discovery {

// The random identity of one responder, drawn once when it is created.
using ServerId = std::uint64_t;

inline constexpr std::uint16_t RESPONDER_PORT = 4081;
inline constexpr std::uint16_t CLIENT_PORT = 4082;
inline constexpr std::uint32_t PROTOCOL_VERSION = 1;

inline constexpr std::string_view PROBE_MAGIC = "qorv-discover";
inline constexpr std::string_view ANSWER_MAGIC = "qorv-response";
inline constexpr std::size_t MAGIC_LEN = 13;
inline constexpr std::size_t PROBE_LEN = 14;
inline constexpr std::size_t ANSWER_LEN = 24;
// A responder reads probes into this many bytes; longer ones are cut.
inline constexpr std::size_t PROBE_BUFFER_LEN = 18;
// A client reads answers into four bytes more than an answer, so over-long
// answers are recognised.
inline constexpr std::size_t ANSWER_BUFFER_LEN = 28;

using Probe = std::array<std::uint8_t, PROBE_LEN>;
using Answer = std::array<std::uint8_t, ANSWER_LEN>;

Probe probe();
Answer answer(ServerId id, std::uint16_t game_port);

// Why a responder drops a probe; the first failed check decides.
enum class ProbeCheck { Accepted, BadMagic, NoVersion, VersionZero, TrailingData };
struct ProbeResult {
    ProbeCheck check;
    std::uint32_t version = 0;
};
ProbeResult check_probe(std::span<const std::uint8_t> datagram);

struct HeardServer {
    ServerId id;
    std::uint16_t game_port;
};
// An accepted answer, or the reason it was dropped ("too few bytes", ...).
std::expected<HeardServer, std::string> check_answer(std::span<const std::uint8_t> datagram);

// At most the first 13 bytes as a bracketed list of decimal numbers.
std::string magic_list(std::span<const std::uint8_t> datagram);

}  // namespace skarvelons::net::lan_discovery
