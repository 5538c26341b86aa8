/*
 * Does the low-level scanning of the notation reader over a source view, tracked by an index and a
 * Position. It moves forward while counting lines and columns, skips whitespace and nested
 * comments, and reads identifiers, booleans, integers, floats, escapes, strings, characters and
 * the enable attribute. Each reading method returns false after fail records an error. Only the
 * first error is kept, so failures further out keep the original position and message.
 */
#include "utils/notation/parser.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "utils/notation/chars.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::utils::notation {
namespace {

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decimal form a float is read from: sign, digits with an optional point
// (at least one digit), optional exponent with at least one digit.
bool valid_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && chars::is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && chars::is_digit(s[i])) ++i, ++digits;
    }
    // Digits on either side of the point count. So "1." and ".5" pass, but "." and "-" do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && chars::is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Trailing bytes make the run invalid, so "1.2.3" and "1e5x" fail here.
    return i == s.size();
}

// For a valid decimal whose value the float type cannot hold: whether it is
// too large (rather than too small).
bool decimal_too_large(std::string_view s) {
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    long long magnitude = 0;  // decimal exponent of the first nonzero digit
    bool found = false;
    long long int_digits = 0;
    for (; i < s.size() && chars::is_digit(s[i]); ++i) {
        if (!found && s[i] != '0') found = true, magnitude = -1;
        if (found) ++int_digits;
    }
    if (found) magnitude = int_digits - 1;
    if (i < s.size() && s[i] == '.') {
        ++i;
        long long k = 0;
        for (; i < s.size() && chars::is_digit(s[i]); ++i) {
            ++k;
            if (!found && s[i] != '0') found = true, magnitude = -k;
        }
    }
    long long exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (s[i] == '+' || s[i] == '-') neg = s[i] == '-', ++i;
        // valid_decimal has already ensured a digit follows the e, so s[i] is in range. Capping
        // the exponent at a billion keeps long digit runs from overflowing the accumulator.
        for (; i < s.size(); ++i) exp = std::min<long long>(exp * 10 + (s[i] - '0'), 1'000'000'000);
        if (neg) exp = -exp;
    }
    // The test compares the decimal exponent of the first nonzero digit with the written exponent.
    // For example, "1e400" gives 0 + 400 >= 0, so it is too large and becomes infinity. "1e-400"
    // gives -400, so it is too small and becomes zero.
    return magnitude + exp >= 0;
}

template <class F>
F parse_decimal(std::string_view s) {
    const bool negative = s[0] == '-';
    std::string_view digits = (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
    F value{};
    // std::from_chars does not accept a leading '+', so the sign is stripped and put back
    // afterwards. Because of that, "-0" yields negative zero.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        value = decimal_too_large(s) ? std::numeric_limits<F>::infinity() : F{0};
    }
    return negative ? -value : value;
}

}  // namespace

// Movement stops at the end of the source, so a count past the end lands exactly at the end.
void Parser::advance(std::size_t n) {
    for (std::size_t k = 0; k < n && i_ < src_.size(); ++k, ++i_) {
        if (src_[i_] == '\n') {
            ++pos_.line;
            pos_.col = 1;
        } else {
            ++pos_.col;
        }
    }
}

bool Parser::consume(std::string_view s) {
    if (!rest().starts_with(s)) return false;
    advance(s.size());
    return true;
}

bool Parser::ident_other_at(std::size_t ahead) const {
    const int c = peek(ahead);
    return c >= 0 && chars::is_ident_other(static_cast<unsigned char>(c));
}

// A word matches only when no identifier byte follows it. So "inf" matches in "inf," but not in
// "infinite".
bool Parser::check_ident(std::string_view s) const {
    return rest().starts_with(s) && !ident_other_at(s.size());
}

bool Parser::consume_ident(std::string_view s) {
    if (!check_ident(s)) return false;
    advance(s.size());
    return true;
}

// Later failures still return false but leave the first position and message unchanged.
bool Parser::fail(std::string message) {
    if (!error_) error_ = Error{pos_, std::move(message)};
    return false;
}

bool Parser::fail_eof() { return fail(fmt::format("Unexpected end of {}", NOTATION_NAME)); }

// Sets c and returns true while a byte remains. At the end, it records the end-of-input error
// instead.
bool Parser::peek_or_eof(int& c) {
    c = peek();
    return c >= 0 || fail_eof();
}

bool Parser::eat_byte(int& c) {
    if (!peek_or_eof(c)) return false;
    advance(1);
    return true;
}

// Counts the matching bytes that start `from` bytes ahead, without moving the position.
std::size_t Parser::run_of(bool (*pred)(unsigned char), std::size_t from) const {
    std::size_t n = from;
    while (peek(n) >= 0 && pred(static_cast<unsigned char>(peek(n)))) ++n;
    return n - from;
}

// Whitespace and comments are skipped in turns until neither is found. An error inside a comment
// ends the loop with false.
bool Parser::skip_ws() {
    for (;;) {
        while (peek() >= 0 && chars::is_whitespace(static_cast<unsigned char>(peek()))) advance(1);
        bool skipped = false;
        if (!skip_comment(skipped)) return false;
        if (!skipped) return true;
    }
}

bool Parser::skip_comment(bool& skipped) {
    skipped = false;
    // After a '/', only '/' or '*' may follow. The byte that follows is reported with the slash
    // already consumed.
    if (!consume("/")) return true;
    int c = 0;
    if (!eat_byte(c)) return false;
    if (c == '/') {
        while (peek() >= 0 && peek() != '\n') advance(1);
    } else if (c == '*') {
        // Nested comments are counted, never recursed into.
        std::size_t level = 1;
        while (level > 0) {
            std::size_t n = 0;
            while (peek(n) >= 0 && peek(n) != '/' && peek(n) != '*') ++n;
            advance(n);
            if (consume("/*")) {
                ++level;
            } else if (consume("*/")) {
                --level;
            } else if (at_end()) {
                return fail("Unclosed block comment");
            } else {
                advance(1);
            }
        }
    } else {
        return fail("Unexpected byte " + byte_char_text(c));
    }
    skipped = true;
    return true;
}

bool Parser::comma(bool& had) {
    if (!skip_ws()) return false;
    had = consume(",");
    // Whitespace after the comma is skipped only when a comma was read; otherwise the first skip
    // already covered it.
    return !had || skip_ws();
}

bool Parser::identifier(std::string_view& out) {
    // try_identifier returns its message rather than recording it, so a caller can test for an
    // identifier without keeping an error. This wrapper records it.
    if (auto e = try_identifier(out)) return fail(std::move(*e));
    return true;
}

std::optional<std::string> Parser::try_identifier(std::string_view& out) {
    const int c = peek();
    if (c < 0) return fmt::format("Unexpected end of {}", NOTATION_NAME);
    const auto suggest_raw = [&](std::size_t len) {
        const auto word = rest().substr(0, len);
        return fmt::format("Found invalid std identifier `{}`, try the raw identifier `r#{}` instead",
                           word, word);
    };
    // A byte that may appear only in raw identifiers, such as '.' or '-', gets a hint to use r#
    // for the whole raw run.
    if (!chars::is_ident_first(static_cast<unsigned char>(c))) {
        if (chars::is_ident_raw(static_cast<unsigned char>(c))) {
            return suggest_raw(run_of(chars::is_ident_raw));
        }
        return std::string("Expected identifier");
    }
    if (c == 'r') {
        const int next = peek(1);
        if (next < 0) return fmt::format("Unexpected end of {}", NOTATION_NAME);
        // A quote after r is a raw string, not an identifier. The same holds for r# followed by a
        // quote or another hash.
        if (next == '"') return std::string("Expected identifier");
        if (next == '#') {
            const int after = peek(2);
            if (after < 0 || !chars::is_ident_raw(static_cast<unsigned char>(after))) {
                return std::string("Expected identifier");
            }
            advance(2);
            const std::size_t len = run_of(chars::is_ident_raw);
            // The name excludes the r# prefix, so `r#a.b` yields "a.b".
            out = rest().substr(0, len);
            advance(len);
            return std::nullopt;
        }
    }
    const std::size_t std_len = run_of(chars::is_ident_other);
    const std::size_t raw_len = run_of(chars::is_ident_raw);
    // For "a.b", std_len is 1 and raw_len is 3. The reader refuses it with the r# hint rather than
    // reading just "a".
    if (raw_len > std_len) return suggest_raw(raw_len);
    out = rest().substr(0, std_len);
    advance(std_len);
    return std::nullopt;
}

bool Parser::boolean(bool& out) {
    if (consume("true")) {
        out = true;
    } else if (consume("false")) {
        out = false;
    } else {
        return fail("Expected boolean");
    }
    return true;
}

bool Parser::integer_core(bool allow_sign, std::uint64_t pos_limit, std::uint64_t neg_limit,
                          bool& negative, std::uint64_t& magnitude) {
    negative = false;
    if (allow_sign) {
        int c = 0;
        if (!peek_or_eof(c)) return false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            advance(1);
        }
    }
    std::uint64_t base = 10;
    // A 0x, 0b or 0o prefix after any sign picks the base. "0" alone and "012" stay decimal.
    if (peek() == '0') {
        const int p = peek(1);
        base = p == 'x' ? 16 : p == 'b' ? 2 : p == 'o' ? 8 : 10;
        if (base != 10) advance(2);
    }
    // The run takes every hex digit and underscore. So "0b102" is taken whole and fails on the 2,
    // instead of stopping early.
    const std::size_t n = run_of(chars::is_int);
    if (n == 0) return fail("Expected integer");
    // peek() is still the first byte of the run, so a leading underscore is reported at its own
    // column, as in "_1" or "0x_1".
    if (peek() == '_') return fail("Unexpected leading underscore in an integer");

    // Both limits are magnitudes. A negative number is checked against neg_limit, and any other
    // number against pos_limit.
    const std::uint64_t limit = negative ? neg_limit : pos_limit;
    const std::string_view run = rest().substr(0, n);
    const char* error = nullptr;
    std::uint64_t acc = 0;
    for (const char ch : run) {
        if (ch == '_') continue;
        // Overflow is caught before it can happen. acc > limit/base means acc*base alone passes
        // the limit, and the test below covers adding the digit. With base 10 and limit 255, acc
        // 25 and digit 6 give 6 > 255 - 250, so the number is out of bounds.
        if (acc > limit / base) {
            error = "Integer is out of bounds";
            break;
        }
        // Rejects digits too large for the base, such as 9 in octal or 'a' in decimal.
        const auto digit = static_cast<std::uint64_t>(hex_value(ch));
        if (digit >= base) {
            error = "Expected integer";
            break;
        }
        if (digit > limit - acc * base) {
            error = "Integer is out of bounds";
            break;
        }
        acc = acc * base + digit;
    }
    // The whole run is consumed even on error, so the error is reported at the column after the
    // run.
    advance(n);
    if (error) return fail(error);
    magnitude = acc;
    return true;
}

bool Parser::float_core(bool single, double& d, float& f) {
    // The first three entries are infinities and the last three NaNs. They are matched as whole
    // words, so "-inf" is taken before the numeric path sees its sign.
    static constexpr std::array<std::string_view, 6> literals{"inf", "+inf", "-inf",
                                                               "NaN", "+NaN", "-NaN"};
    for (std::size_t k = 0; k < literals.size(); ++k) {
        if (!consume_ident(literals[k])) continue;
        const bool negative = literals[k][0] == '-';
        const double v = k < 3 ? std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::quiet_NaN();
        d = negative ? -v : v;
        // Both outputs are filled from the double value, and a '-' flips the sign, including the
        // sign of the quiet NaN.
        f = negative ? -static_cast<float>(v) : static_cast<float>(v);
        return true;
    }
    const std::size_t n = run_of(chars::is_float);
    const std::string_view run = rest().substr(0, n);
    // Advancing to the underscore puts the error at its column.
    if (const auto underscore = run.find('_'); underscore != std::string_view::npos) {
        advance(underscore);
        return fail("Unexpected underscore in float");
    }
    // The run also gathers signs and e's, so "1-2" is taken whole and then fails the decimal
    // check.
    const bool valid = valid_decimal(run);
    if (valid) {
        // Only the requested width is parsed, so a float is read straight from the text rather
        // than rounded through a double.
        if (single) {
            f = parse_decimal<float>(run);
        } else {
            d = parse_decimal<double>(run);
        }
    }
    advance(n);
    return valid || fail("Expected float");
}

bool Parser::floating(float& out) {
    double unused = 0.0;
    return float_core(true, unused, out);
}

bool Parser::floating(double& out) {
    float unused = 0.0f;
    return float_core(false, out, unused);
}

bool Parser::check_utf8(std::string_view text) {
    if (auto e = utf8::validate(text)) return fail(e->to_string());
    return true;
}

bool Parser::escape(char32_t& out) {
    int c = 0;
    if (!eat_byte(c)) return false;
    switch (c) {
        case '\'': out = U'\''; return true;
        case '"': out = U'"'; return true;
        case '\\': out = U'\\'; return true;
        case 'n': out = U'\n'; return true;
        case 'r': out = U'\r'; return true;
        case 't': out = U'\t'; return true;
        case '0': out = U'\0'; return true;
        case 'u': break;
        default: return fail("Unknown escape character");
    }
    if (!eat_byte(c)) return false;
    if (c != '{') return fail("Missing { in Unicode escape");
    std::uint32_t value = 0;
    int digits = 0;
    while (digits < 6) {
        if (!peek_or_eof(c)) return false;
        if (c == '}') break;
        advance(1);
        const int h = hex_value(c);
        if (h < 0) return fail("Non-hex digit found");
        value = (value << 4) | static_cast<std::uint32_t>(h);
        ++digits;
    }
    if (digits == 0) return fail("Expected 1-6 digits, got 0 digits in Unicode escape");
    if (!eat_byte(c)) return false;
    if (c != '}') return fail("No } at the end of Unicode escape");
    // Values above 0x10FFFF and the surrogates 0xD800 to 0xDFFF are refused.
    if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return fail("Not a valid char");
    out = static_cast<char32_t>(value);
    return true;
}

bool Parser::string(std::string& out) {
    if (consume("\"")) return escaped_string(out);
    if (consume("r")) return raw_string(out);
    return fail("Expected string");
}

bool Parser::escaped_string(std::string& out) {
    // Finds the next quote or backslash; the text before it is kept unchanged.
    const auto end_or_escape = [&]() { return rest().find_first_of("\"\\"); };
    std::size_t i = end_or_escape();
    if (i == std::string_view::npos) return fail("Expected end of string");
    // With no escape before the closing quote, the text is checked and copied in one step.
    if (rest()[i] == '"') {
        if (!check_utf8(rest().substr(0, i))) return false;
        out.assign(rest().substr(0, i));
        advance(i + 1);
        return true;
    }
    std::string buffer(rest().substr(0, i));
    for (;;) {
        // Steps over the plain text just appended and its backslash, leaving the escape letter
        // next.
        advance(i + 1);
        char32_t c = 0;
        if (!escape(c)) return false;
        utf8::append(buffer, c);
        i = end_or_escape();
        if (i == std::string_view::npos) return fail("Expected end of string");
        buffer.append(rest().substr(0, i));
        if (rest()[i] == '"') {
            advance(i + 1);
            // The whole buffer is checked once at the end. That covers raw bytes from every
            // segment and the decoded escapes.
            if (!check_utf8(buffer)) return false;
            out = std::move(buffer);
            return true;
        }
    }
}

bool Parser::raw_string(std::string& out) {
    // An r, any number of hashes, then a quote opens the string. For example, r##"a"#b"## ends
    // only at a quote followed by two hashes, which gives a"#b.
    const std::size_t hashes = run_of([](unsigned char c) { return c == '#'; });
    advance(hashes);
    if (!consume("\"")) return fail("Expected string");
    // A quote, then as many hashes as opened the string.
    std::string ending(hashes + 1, '#');
    ending[0] = '"';
    const std::size_t i = rest().find(ending);
    if (i == std::string_view::npos) return fail("Expected end of string");
    if (!check_utf8(rest().substr(0, i))) return false;
    out.assign(rest().substr(0, i));
    advance(i + ending.size());
    return true;
}

bool Parser::character(char32_t& out) {
    if (!consume("'")) return fail("Expected char");
    int c = 0;
    if (!peek_or_eof(c)) return false;
    if (c == '\\') {
        advance(1);
        if (!escape(out)) return false;
    } else {
        // A UTF-8 character is at most four bytes, so the closing quote must come within the next
        // five bytes. No quote there, or an empty '', is refused.
        const std::string_view head = rest().substr(0, 5);
        const std::size_t end = head.find('\'');
        if (end == std::string_view::npos || end == 0) return fail("Expected char");
        const std::string_view text = head.substr(0, end);
        if (!check_utf8(text)) return false;
        const auto lead = static_cast<unsigned char>(text[0]);
        // The width taken from the lead byte must equal the bytes before the quote, so 'ab' is
        // refused as two characters.
        const std::size_t width = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        if (width != text.size()) return fail("Expected char");
        std::uint32_t value = width == 1 ? lead : width == 2 ? (lead & 0x1f) : width == 3 ? (lead & 0x0f) : (lead & 0x07);
        // For example, é is C3 A9. 0xC3 & 0x1F gives 3, and (3 << 6) | 0x29 is 0xE9.
        for (std::size_t k = 1; k < width; ++k) value = (value << 6) | (static_cast<unsigned char>(text[k]) & 0x3f);
        out = static_cast<char32_t>(value);
        advance(end);
    }
    if (!consume("'")) return fail("Expected char");
    return true;
}

// Reads one #![enable(...)] attribute when the input is at a '#', allowing whitespace between
// tokens. Without a '#', found stays false and nothing is consumed.
bool Parser::extension_line(Extensions& out, bool& found) {
    found = false;
    if (peek() != '#') return true;
    for (std::string_view part : {"#", "!", "[", "enable", "("}) {
        if (!skip_ws()) return false;
        if (!consume(part)) return fail("Expected an `#![enable(...)]` attribute");
    }
    if (!skip_ws()) return false;
    for (;;) {
        std::string_view name;
        if (!identifier(name)) return false;
        if (name == "unwrap_newtypes") {
            out.unwrap_newtypes = true;
        } else if (name == "implicit_some") {
            out.implicit_some = true;
        } else if (name == "unwrap_variant_newtypes") {
            out.unwrap_variant_newtypes = true;
        } else {
            return fail(fmt::format("No {} extension named {}", NOTATION_NAME, identifier_text(name)));
        }
        bool had_comma = false;
        if (!comma(had_comma)) return false;
        // Two names without a comma between them are refused. A comma with no identifier after it
        // ends the list, so a trailing comma before ')' is accepted.
        if (!had_comma && ident_other_at(0)) return fail("Expected comma");
        if (!had_comma || !ident_other_at(0)) break;
    }
    for (std::string_view part : {")", "]"}) {
        if (!skip_ws()) return false;
        if (!consume(part)) return fail("Expected closing `)]` after the enable attribute");
    }
    found = true;
    return true;
}

}  // namespace skarvelons::utils::notation
