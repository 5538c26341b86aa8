#pragma once
// UTF-8 helpers: validation with the position of the first fault, and
// character boundaries for cutting texts without splitting a character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace skarvelons::utils::utf8 {

struct Utf8Error {
    std::size_t valid_up_to = 0;
    // Length of the invalid sequence, or none when the input ended inside a
    // character that could still be completed.
    std::optional<std::size_t> error_len;

    // "invalid utf-8 sequence of 1 bytes from index 3" or
    // "incomplete utf-8 byte sequence from index 3".
    std::string to_string() const;
};

std::optional<Utf8Error> validate(std::string_view bytes);
inline bool is_valid(std::string_view bytes) { return !validate(bytes).has_value(); }

inline bool is_char_boundary_byte(unsigned char c) { return (c & 0xC0) != 0x80; }

// Number of characters of a valid UTF-8 text.
std::size_t char_count(std::string_view text);
// Byte offset of the character at position `chars` (the text's size when it
// is at or past the end).
std::size_t byte_offset(std::string_view text, std::size_t chars);
// Length in bytes of the longest prefix of at most `max_bytes` bytes that ends
// on a character boundary.
std::size_t floor_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace skarvelons::utils::utf8
