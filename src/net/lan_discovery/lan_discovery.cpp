/*
 * Builds and checks the two discovery datagrams. A probe is the probe magic followed by the
 * version byte. An answer is the answer magic, the version byte, an 8-byte server id and a 2-byte
 * game port, both numbers lowest byte first. check_probe reports the first failed check as a
 * ProbeCheck for the responder, and check_answer gives the client a text reason.
 */
#include "net/lan_discovery/lan_discovery.hpp"

#include "wire/klev/vu30.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace skarvelons::net::lan_discovery {

namespace {

bool magic_matches(std::span<const std::uint8_t> datagram, std::string_view magic) {
    // The length test comes first so that std::equal never reads past a short datagram; both
    // magics are MAGIC_LEN characters long.
    return datagram.size() >= MAGIC_LEN && std::equal(magic.begin(), magic.end(), datagram.begin(),
                                                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

Probe probe() {
    Probe p{};
    std::copy(PROBE_MAGIC.begin(), PROBE_MAGIC.end(), p.begin());
    p[MAGIC_LEN] = static_cast<std::uint8_t>(PROTOCOL_VERSION);
    return p;
}

Answer answer(ServerId id, std::uint16_t game_port) {
    Answer a{};
    std::copy(ANSWER_MAGIC.begin(), ANSWER_MAGIC.end(), a.begin());
    a[MAGIC_LEN] = static_cast<std::uint8_t>(PROTOCOL_VERSION);
    // The id fills bytes 14 to 21, lowest byte first.
    for (int i = 0; i < 8; ++i) a[14 + i] = static_cast<std::uint8_t>(id >> (8 * i));
    // Example: game port 4081 (0x0FF1) gives byte 22 = 0xF1 and byte 23 = 0x0F.
    a[22] = static_cast<std::uint8_t>(game_port);
    a[23] = static_cast<std::uint8_t>(game_port >> 8);
    return a;
}

std::string magic_list(std::span<const std::uint8_t> datagram) {
    return fmt::format("[{}]", fmt::join(datagram.first(std::min(datagram.size(), MAGIC_LEN)), ", "));
}

ProbeResult check_probe(std::span<const std::uint8_t> datagram) {
    if (!magic_matches(datagram, PROBE_MAGIC)) return {ProbeCheck::BadMagic};
    auto version = wire::klev::vu30::read_from(datagram.subspan(MAGIC_LEN));
    if (!version) return {ProbeCheck::NoVersion};
    const std::uint32_t v = version->first.get();
    // Version 0 is refused, while versions above 1 are accepted whatever follows them.
    if (v == 0) return {ProbeCheck::VersionZero, 0};
    // Later versions may carry more; only version 1 is exactly this long.
    if (v == 1 && datagram.size() > MAGIC_LEN + version->second) return {ProbeCheck::TrailingData, 1};
    return {ProbeCheck::Accepted, v};
}

std::expected<HeardServer, std::string> check_answer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < MAGIC_LEN) return std::unexpected(std::string("too few bytes"));
    if (!magic_matches(datagram, ANSWER_MAGIC)) {
        return std::unexpected(fmt::format("magic number doesn't match, got {}", magic_list(datagram)));
    }
    auto version = wire::klev::vu30::read_from(datagram.subspan(MAGIC_LEN));
    if (!version) return std::unexpected(std::string("too few bytes"));
    if (version->first.get() != PROTOCOL_VERSION) {
        return std::unexpected(fmt::format("protocol version doesn't match, expected {}, got {}", PROTOCOL_VERSION,
                                           version->first.get()));
    }
    // Length is checked only after magic and version, so a short datagram with a wrong magic or
    // version reports that instead.
    if (datagram.size() < ANSWER_LEN) return std::unexpected(std::string("too few bytes"));
    if (datagram.size() > ANSWER_LEN) return std::unexpected(std::string("trailing data found in datagram"));
    ServerId id = 0;
    // Reads bytes 21 down to 14, so byte 14 ends up lowest, matching answer().
    for (int i = 7; i >= 0; --i) id = (id << 8) | datagram[14 + i];
    auto port = static_cast<std::uint16_t>(datagram[22] | (datagram[23] << 8));
    return HeardServer{id, port};
}

}  // namespace skarvelons::net::lan_discovery
