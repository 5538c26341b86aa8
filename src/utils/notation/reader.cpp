/*
 * Implements the parts of the reader that are not templates: starting and closing the input, depth
 * accounting, the separators that every bracketed form shares, record-name checks and skipping any
 * well-formed value. begin must run before the root value and finish after it. enter and leave
 * bracket each nested level, so depth_ follows the current nesting. skip_any and skip_any_struct
 * recurse through the same enter guard, so skipped input is bounded by the same recursion limit as
 * input that is read.
 */
#include "utils/notation/reader.hpp"

#include "utils/notation/chars.hpp"

namespace skarvelons::utils::notation {

// Extension lines may repeat, with whitespace or comments between them. Their flags are ORed into
// the flags from Options, so the input can only switch extensions on. The loop stops at the first
// position that does not start an extension line.
bool Reader::begin() {
    if (!p_.skip_ws()) return false;
    for (;;) {
        Extensions line;
        bool found = false;
        if (!p_.extension_line(line, found)) return false;
        if (!found) return true;
        exts_ |= line;
        if (!p_.skip_ws()) return false;
    }
}

bool Reader::finish() {
    if (!p_.skip_ws()) return false;
    return p_.at_end() || fail("Non-whitespace trailing characters");
}

bool Reader::fail_invalid_value(std::string_view expected, std::string_view found) {
    return fail(fmt::format("Expected {} but found {} instead", expected, found));
}

bool Reader::enter() {
    // The limit is checked before the increment. With the default of 128, depths 0 through 127 can
    // be entered and the next enter fails.
    if (depth_ >= opts_.recursion_limit) {
        return fail(
            "Exceeded recursion limit, try increasing the limit and make sure that the reader "
            "is protected against a stack overflow");
    }
    ++depth_;
    return true;
}

// Serves as the loop test for lists, maps, tuples and records. Callers start with had_comma true
// so the first element is let in. After an element with no comma, only the terminator may follow.
// A comma just before the terminator is accepted, so "[1, 2,]" ends with has false. The terminator
// itself is left for the caller to consume.
bool Reader::has_element(bool had_comma, int terminator, bool& has) {
    int c = 0;
    if (!p_.skip_ws() || !p_.peek_or_eof(c)) return false;
    if (had_comma || c == terminator) {
        has = c != terminator;
        return true;
    }
    return fail("Expected comma");
}

bool Reader::colon() {
    if (!p_.skip_ws()) return false;
    if (!p_.consume(":")) return fail("Expected colon");
    return p_.skip_ws();
}

bool Reader::struct_name(std::string_view name, bool tuple_like) {
    // The record name is optional. When the next byte cannot stand in an identifier, for example
    // '(', nothing is read.
    if (!p_.ident_other_at(0)) return true;  // no name written
    if (p_.consume_ident(name)) return true;
    std::string_view found;
    // A non-empty result is the error text of a failed read, and the position has not moved.
    if (p_.try_identifier(found)) {
        // Not even a name: a missing parenthesis is the likelier mistake.
        if (tuple_like) return fail("Expected opening `(`");
        return fail("Expected opening `(` for struct " + identifier_text(name));
    }
    if (found == name) return true;  // the raw form of the right name
    return fail(fmt::format("Expected struct {} but found {}", identifier_text(name),
                            identifier_text(found)));
}

bool Reader::unknown_variant(std::string_view found, std::string_view enum_name,
                             std::span<const std::string_view> names) {
    return fail(fmt::format("Unexpected variant named {} in enum {}, {}", identifier_text(found),
                            identifier_text(enum_name), one_of_text(names, "variants")));
}

bool Reader::read_unit() {
    // Under unwrap_variant_newtypes, a unit inside a newtype variant is written as nothing at all,
    // so the flag alone stands for the value. Taking the flag also clears it.
    if (take_newtype_variant()) return true;
    return p_.consume("()") || fail("Expected unit");
}

bool Reader::skip_any() {
    // Skipped values never use the unwrapped form, so a pending newtype-variant flag is dropped
    // before anything is read.
    newtype_variant_ = false;
    if (p_.consume_ident("true") || p_.consume_ident("false")) return true;
    // The Some form takes one inner value, an optional trailing comma and the closing parenthesis.
    // The inner value counts as one nesting level.
    if (p_.check_ident("Some")) {
        p_.advance(4);
        if (!p_.skip_ws()) return false;
        if (!p_.consume("(")) return fail("Expected option");
        if (!p_.skip_ws() || !enter() || !skip_any()) return false;
        leave();
        bool had_comma = false;
        if (!p_.comma(had_comma)) return false;
        return p_.consume(")") || fail("Expected closing `)`");
    }
    if (p_.consume_ident("None") || p_.consume("()")) return true;
    // These words are tried before the generic identifier step below, which would otherwise take
    // inf or NaN as a bare name.
    for (std::string_view word : {"inf", "+inf", "-inf", "NaN", "+NaN", "-NaN"}) {
        if (p_.consume_ident(word)) return true;
    }
    std::string_view name;
    // Any other name is taken as a record or variant name. A bare name with no parenthesis after
    // it is accepted as a unit value.
    if (!p_.try_identifier(name)) {
        // A unit, tuple or record value behind a name (a variant or a record).
        return p_.skip_ws() && skip_any_struct();
    }
    int c = 0;
    if (!p_.peek_or_eof(c)) return false;
    // Reached when no name was read, so the first byte decides the form. A byte 'r' here did not
    // start an identifier and is handed to the string reader as a raw string.
    switch (c) {
        case '(': return skip_any_struct();
        case '[': {
            p_.advance(1);
            if (!enter()) return false;
            bool had_comma = true;
            for (;;) {
                bool has = false;
                if (!has_element(had_comma, ']', has)) return false;
                if (!has) break;
                if (!skip_any() || !p_.comma(had_comma)) return false;
            }
            leave();
            if (!p_.skip_ws()) return false;
            return p_.consume("]") || fail("Expected closing `]`");
        }
        case '{': {
            p_.advance(1);
            if (!enter()) return false;
            bool had_comma = true;
            for (;;) {
                bool has = false;
                if (!has_element(had_comma, '}', has)) return false;
                if (!has) break;
                if (!skip_any() || !colon() || !skip_any() || !p_.comma(had_comma)) return false;
            }
            leave();
            if (!p_.skip_ws()) return false;
            return p_.consume("}") || fail("Expected closing `}`");
        }
        case '"':
        case 'r': {
            std::string ignored;
            return p_.string(ignored);
        }
        case '\'': {
            char32_t ignored = 0;
            return p_.character(ignored);
        }
        default:
            if (chars::is_digit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
                return skip_number();
            }
            return fail("Unexpected byte " + byte_char_text(c));
    }
}

bool Reader::skip_any_struct() {
    if (!p_.consume("(")) return true;  // a unit value behind its name
    if (!p_.skip_ws() || !enter()) return false;
    // A name followed by a colon starts a record; anything else is a tuple.
    Parser probe = p_;
    std::string_view key;
    // Decided once, from the first element only; after that every element must be written as name:
    // value. "(x: 1, y: 2)" is named, while "(1, 2)" and "()" are not.
    bool named = !probe.try_identifier(key) && probe.skip_ws() && probe.peek() == ':';
    bool had_comma = true;
    for (;;) {
        bool has = false;
        if (!has_element(had_comma, ')', has)) return false;
        if (!has) break;
        if (named && (!p_.identifier(key) || !colon())) return false;
        if (!skip_any() || !p_.comma(had_comma)) return false;
    }
    leave();
    if (!p_.skip_ws()) return false;
    return p_.consume(")") || fail("Expected closing `)`");
}

bool Reader::skip_number() {
    const std::string_view rest = p_.rest();
    // The caller saw a digit, sign or dot here, so rest is not empty.
    const std::size_t sign = (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
    const std::string_view digits = rest.substr(sign);
    // Radix prefixes go to the integer reader. With '-' the number is read as a signed 64-bit
    // value. Otherwise a leading '+' is stepped over, because the unsigned reader takes no sign,
    // and the number is read as unsigned. "-0x10" takes the int64 path; "+0x10" skips '+' and
    // reads 0x10 unsigned.
    if (digits.size() >= 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
        if (rest[0] == '-') {
            std::int64_t ignored = 0;
            return p_.integer(ignored);
        }
        std::uint64_t ignored = 0;
        if (sign == 1) p_.advance(1);
        return p_.integer(ignored);
    }
    // Every other number, with or without a fraction, goes to the double reader.
    double ignored = 0.0;
    return p_.floating(ignored);
}

// Reads an ordinary string and wraps the result in ArcStr.
bool read_notation(Reader& r, utils::ArcStr& out) {
    std::string text;
    if (!r.read(text)) return false;
    out = utils::ArcStr(std::move(text));
    return true;
}

}  // namespace skarvelons::utils::notation
