#pragma once
// What the server console and the in-game chat commands share: a command set's
// names (`CommandVariant`), the argument list with its count checks (`Args`),
// and turning a line into a command (`parse`).
//
// A command set is a type holding one of its command names:
//
//   struct ConsoleName {
//       enum class Kind { Help, Exit } kind;
//       using Command = ConsoleCommand;                 // the finished command
//       static std::optional<ConsoleName> try_from(std::string_view word);
//       std::expected<ConsoleCommand, std::string> build(utils::command::Args args) const;
//   };

#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/split/split.hpp"

namespace skarvelons::utils::command {

// The words after the command word, read in order with `next`.
class Args {
public:
    Args() = default;
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}

    // Number of words not read yet.
    std::size_t count() const { return words_.size() - pos_; }
    // Takes the next word, or nothing when all are read.
    std::optional<std::string> next();

    // Passes with no words left, handing back the command built so far.
    template <class T>
    std::expected<T, std::string> require_none(T value) const {
        if (count() != 0) return std::unexpected(std::string("expected no arguments"));
        return value;
    }
    std::expected<void, std::string> require_exactly(std::size_t n) const;
    std::expected<void, std::string> require_at_least(std::size_t n) const;
    std::expected<void, std::string> require_at_most(std::size_t n) const;

private:
    std::vector<std::string> words_;
    std::size_t pos_ = 0;
};

template <class C>
concept CommandVariant = requires(const C& variant, std::string_view word, Args args) {
    typename C::Command;
    { C::try_from(word) } -> std::same_as<std::optional<C>>;
    { variant.build(std::move(args)) } -> std::same_as<std::expected<typename C::Command, std::string>>;
};

// "unknown command of " and the word in double quotes.
std::string unknown_command(std::string_view word);

// Looks up a command name given as an argument (as help commands do).
template <CommandVariant C>
std::expected<C, std::string> find(std::string_view word) {
    if (auto variant = C::try_from(word)) return *std::move(variant);
    return std::unexpected(unknown_command(word));
}

// No command for a line without words; otherwise the built command or the
// error text of splitting, of an unknown name or of the command's own build.
template <CommandVariant C>
std::expected<std::optional<typename C::Command>, std::string> parse(std::string_view line) {
    auto words = split::split(line);
    if (!words) return std::unexpected("failed parsing line: " + std::string(split::display(words.error())));
    if (words->empty()) return std::optional<typename C::Command>{};
    std::string name = std::move(words->front());
    words->erase(words->begin());
    auto variant = C::try_from(name);
    if (!variant) return std::unexpected(unknown_command(name) + ", run `help` for more info");
    auto built = variant->build(Args(std::move(*words)));
    if (!built) return std::unexpected(std::move(built.error()));
    return std::optional<typename C::Command>(std::move(*built));
}

}  // namespace skarvelons::utils::command
