#pragma once
// UTF-8 decoding for texts that come from outside (environment, command line,
// peers): malformed bytes never stop a reader.

#include <cstddef>
#include <string>
#include <optional>
#include <string_view>

namespace skarvelons::utils::utf8 {

inline constexpr char32_t replacement = 0xfffd;

// Decodes the character at `pos` and moves `pos` past it. A byte that does
// not start a well-formed sequence reads as U+FFFD and is skipped alone.
char32_t next_char(std::string_view text, std::size_t& pos);

// Whether the whole text is well-formed UTF-8.
bool is_valid(std::string_view text);

void append(std::string& out, char32_t c);

// Where a byte string stops being UTF-8, as decoders report it.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    // Length of the invalid sequence, or none when the input ended inside a
    // character that could still be completed.
    std::optional<std::size_t> error_len;

    // "invalid utf-8 sequence of 1 bytes from index 3" or
    // "incomplete utf-8 byte sequence from index 3".
    std::string to_string() const;
};

// None when the whole text is well-formed UTF-8.
std::optional<Utf8Error> validate(std::string_view bytes);

// Number of characters of a well-formed text.
std::size_t char_count(std::string_view text);
// Byte offset of the character at position `chars` (the text's size when it
// is at or past the end).
std::size_t byte_offset(std::string_view text, std::size_t chars);
// Length in bytes of the longest prefix of at most `max_bytes` bytes that ends
// on a character boundary.
std::size_t floor_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace skarvelons::utils::utf8
