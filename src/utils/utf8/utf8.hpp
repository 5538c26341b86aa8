#pragma once
// UTF-8 decoding for texts that come from outside (environment, command line,
// peers): malformed bytes never stop a reader.

#include <cstddef>
#include <string>
#include <string_view>

namespace skarvelons::utils::utf8 {

inline constexpr char32_t replacement = 0xfffd;

// Decodes the character at `pos` and moves `pos` past it. A byte that does
// not start a well-formed sequence reads as U+FFFD and is skipped alone.
char32_t next_char(std::string_view text, std::size_t& pos);

// Whether the whole text is well-formed UTF-8.
bool is_valid(std::string_view text);

void append(std::string& out, char32_t c);

}  // namespace skarvelons::utils::utf8
