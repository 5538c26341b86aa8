/*
 * Byte classes that the notation reader uses to measure runs of integers, floats, identifiers and
 * whitespace. Every test looks at ASCII only, so any byte at or above 0x80 is in no class.
 */
#pragma once
// Byte classes of the notation (ASCII only).

namespace skarvelons::utils::notation::chars {

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_hex(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Every hex digit and the underscore count, even in decimal. The integer reader takes the whole
// run and then rejects digits beyond its base itself.
constexpr bool is_int(unsigned char c) { return is_hex(c) || c == '_'; }
constexpr bool is_float(unsigned char c) {
    return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '_';
}
constexpr bool is_ident_first(unsigned char c) { return is_alpha(c) || c == '_'; }
constexpr bool is_ident_other(unsigned char c) { return is_ident_first(c) || is_digit(c); }
constexpr bool is_ident_raw(unsigned char c) {
    return is_ident_other(c) || c == '.' || c == '+' || c == '-';
}
constexpr bool is_whitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace skarvelons::utils::notation::chars
