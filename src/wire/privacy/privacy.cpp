/*
 * Converts privacy levels to and from the words none, loopback, local and global. It parses a
 * PrivacyConfig from either one word, which sets both levels, or "discoverability/joinability",
 * where discoverability may not rank above joinability. to_string folds equal levels back into one
 * word, so parsing its output gives the same config.
 */
#include "wire/privacy/privacy.hpp"

#include <fmt/format.h>

#include <array>

namespace skarvelons::wire::privacy {

namespace {
constexpr std::array<std::string_view, 4> words = {"none", "loopback", "local", "global"};
}

// The mask keeps the index inside the four words.
std::string_view to_string(PrivacyLevel level) { return words[static_cast<std::size_t>(level) & 3]; }

std::expected<PrivacyLevel, std::string> level_try_from(std::string_view text) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The word's index becomes the level, so the words' order must match the enum values.
        if (text == words[i]) return static_cast<PrivacyLevel>(i);
    }
    return std::unexpected(fmt::format(R"(expected "none", "loopback", "local" or "global", got "{}")", text));
}

std::expected<PrivacyLevel, std::string> PrivacyConfig::get_level(std::string_view text, std::string_view field) {
    auto level = level_try_from(text);
    if (!level) return std::unexpected(fmt::format("{}: {}", field, level.error()));
    return *level;
}

std::expected<PrivacyConfig, std::string> PrivacyConfig::try_from_str(std::string_view text) {
    auto slash = text.find('/');
    // Without a slash, an error names no field.
    if (slash == std::string_view::npos) {
        auto level = level_try_from(text);
        if (!level) return std::unexpected(level.error());
        return PrivacyConfig{*level, *level};
    }
    auto discoverability = get_level(text.substr(0, slash), "discoverability");
    if (!discoverability) return std::unexpected(discoverability.error());
    // Everything after the first slash is read as joinability, so a second slash makes that part
    // fail to parse.
    auto joinability = get_level(text.substr(slash + 1), "joinability");
    if (!joinability) return std::unexpected(joinability.error());
    // Levels compare by enum value. "local/global" is accepted, while "global/local" is rejected.
    if (*discoverability > *joinability) {
        return std::unexpected(fmt::format("discoverability ({}) cannot be above joinability ({})",
                                           wire::privacy::to_string(*discoverability), wire::privacy::to_string(*joinability)));
    }
    return PrivacyConfig{*discoverability, *joinability};
}

std::string PrivacyConfig::to_string() const {
    if (discoverability == joinability) return std::string(wire::privacy::to_string(discoverability));
    return fmt::format("{}/{}", wire::privacy::to_string(discoverability), wire::privacy::to_string(joinability));
}

}  // namespace skarvelons::wire::privacy
