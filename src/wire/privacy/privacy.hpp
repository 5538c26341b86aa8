#pragma once
// How far a game server is discoverable and joinable. A level admits the
// clients whose address class (loopback 0, local 1, global 2) is below it.

#include "wire/address_class/address_class.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace skarvelons::wire::privacy {

enum class PrivacyLevel : std::uint8_t { None = 0, Loopback = 1, Local = 2, Global = 3 };

std::string_view to_string(PrivacyLevel level);
// Exactly one of the four level words; case and blanks matter.
std::expected<PrivacyLevel, std::string> level_try_from(std::string_view text);

// Whether a client of this address class number (loopback 0, local network 1,
// global 2) is admitted.
constexpr bool admits_class(PrivacyLevel level, std::uint8_t address_class) {
    return address_class < static_cast<std::uint8_t>(level);
}
constexpr bool admits(PrivacyLevel level, AddressClass requester) {
    return admits_class(level, static_cast<std::uint8_t>(requester));
}

struct PrivacyConfig {
    // Never above joinability: whoever is shown a game server may join it.
    PrivacyLevel discoverability = PrivacyLevel::Local;
    PrivacyLevel joinability = PrivacyLevel::Local;

    // One level word for both, or discoverability "/" joinability.
    static std::expected<PrivacyConfig, std::string> try_from_str(std::string_view text);
    // One level for the named field; errors carry the field name.
    static std::expected<PrivacyLevel, std::string> get_level(std::string_view text, std::string_view field);

    // The one word when both are equal, else both joined by "/".
    std::string to_string() const;

    friend bool operator==(const PrivacyConfig&, const PrivacyConfig&) = default;
};

}  // namespace skarvelons::wire::privacy
