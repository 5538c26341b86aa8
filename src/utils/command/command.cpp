/*
 * Implements reading the words of Args and checking how many are left. A failing check returns a
 * text naming the wanted count and the count of unread words.
 */
#include "utils/command/command.hpp"

#include <fmt/format.h>

namespace skarvelons::utils::command {

std::optional<std::string> Args::next() {
    if (pos_ == words_.size()) return std::nullopt;
    // Moves the word out and advances pos_, so each word is handed back once and count() drops by
    // one.
    return std::move(words_[pos_++]);
}

std::expected<void, std::string> Args::require_exactly(std::size_t n) const {
    if (count() == n) return {};
    return std::unexpected(fmt::format("expected {} argument(s), got {}", n, count()));
}

std::expected<void, std::string> Args::require_at_least(std::size_t n) const {
    if (count() >= n) return {};
    return std::unexpected(fmt::format("expected at least {} argument(s), got {}", n, count()));
}

std::expected<void, std::string> Args::require_at_most(std::size_t n) const {
    if (count() <= n) return {};
    return std::unexpected(fmt::format("expected at most {} argument(s), got {}", n, count()));
}

std::string unknown_command(std::string_view word) { return fmt::format("unknown command of \"{}\"", word); }

}  // namespace skarvelons::utils::command
