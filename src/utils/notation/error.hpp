#pragma once
// Errors of the configuration notation reader: where the reader stood and
// what it found wrong there.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace skarvelons::utils::notation {

// The notation's name as the end-of-input and unknown-extension errors show it.
inline constexpr std::string_view NOTATION_NAME = "RON";

// Line and column, both counted from 1; every byte but a line feed moves one
// column on, so a tab is one column and a two-byte character two.
struct Position {
    std::size_t line = 1;
    std::size_t col = 1;

    friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
    Position pos;
    std::string message;

    // "line:col: message"
    std::string display() const;

    friend bool operator==(const Error&, const Error&) = default;
};

// A name as messages show it: `name`, `r#name` for a name that is only a raw
// identifier, or the quoted text followed by "_[invalid identifier]".
std::string identifier_text(std::string_view name);

// The tail of the unknown-name messages: "there are no fields", "expected `a`
// instead", "expected either `a` or `b` instead" or "expected one of `a`, `b`,
// `c` instead". `none` is "fields" or "variants".
std::string one_of_text(std::span<const std::string_view> names, std::string_view none);

// "zero elements", "one element" or "n elements".
std::string elements_text(std::size_t n);

// "Unexpected byte " shows a byte like this: as the character of the same
// code point in single quotes, escaped as a debug text escapes it.
std::string byte_char_text(int byte);

// A string in double quotes with the escapes of the notation's debug form.
std::string quoted(std::string_view text);

}  // namespace skarvelons::utils::notation
