#pragma once
// The byte-level half of the notation reader: whitespace and comments,
// identifiers, numbers, strings, characters and the extension lines. Every
// fallible call returns false after recording the first error at the
// position where the reader then stands.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "utils/notation/error.hpp"

namespace skarvelons::utils::notation {

struct Extensions {
    bool unwrap_newtypes = false;
    bool implicit_some = false;
    bool unwrap_variant_newtypes = false;

    Extensions& operator|=(const Extensions& o) {
        unwrap_newtypes |= o.unwrap_newtypes;
        implicit_some |= o.implicit_some;
        unwrap_variant_newtypes |= o.unwrap_variant_newtypes;
        return *this;
    }
    bool any() const { return unwrap_newtypes || implicit_some || unwrap_variant_newtypes; }
    friend bool operator==(const Extensions&, const Extensions&) = default;
};

class Parser {
public:
    explicit Parser(std::string_view src) : src_(src) {}

    Position pos() const { return pos_; }
    bool at_end() const { return i_ >= src_.size(); }
    std::string_view rest() const { return src_.substr(i_); }
    // The byte `ahead` bytes on, or -1 past the end.
    int peek(std::size_t ahead = 0) const {
        return i_ + ahead < src_.size() ? static_cast<unsigned char>(src_[i_ + ahead]) : -1;
    }
    void advance(std::size_t n);

    // Takes `s` when the input starts with it.
    bool consume(std::string_view s);
    // True when the input starts with `s` and no identifier byte follows it.
    bool check_ident(std::string_view s) const;
    bool consume_ident(std::string_view s);
    // Whether the byte `ahead` bytes on may stand inside an identifier.
    bool ident_other_at(std::size_t ahead) const;

    // Records an error at the current position (the first one wins) and
    // returns false.
    bool fail(std::string message);
    bool fail_eof();
    bool failed() const { return error_.has_value(); }
    const std::optional<Error>& error() const { return error_; }

    bool skip_ws();
    // Skips whitespace, then takes a comma and the whitespace after it; `had`
    // tells whether there was one.
    bool comma(bool& had);
    bool peek_or_eof(int& c);

    bool identifier(std::string_view& out);
    // The same without recording anything: the error text, or none when an
    // identifier was read. Does not move on when it fails.
    std::optional<std::string> try_identifier(std::string_view& out);
    bool boolean(bool& out);
    template <std::integral T>
    bool integer(T& out);
    bool floating(float& out);
    bool floating(double& out);
    bool string(std::string& out);
    bool character(char32_t& out);
    // Reads one extension line when one starts here; `found` says whether.
    bool extension_line(Extensions& out, bool& found);

private:
    bool integer_core(bool allow_sign, std::uint64_t pos_limit, std::uint64_t neg_limit,
                      bool& negative, std::uint64_t& magnitude);
    bool float_core(bool single, double& d, float& f);
    bool skip_comment(bool& skipped);
    bool eat_byte(int& c);
    bool escape(char32_t& out);
    bool escaped_string(std::string& out);
    bool raw_string(std::string& out);
    bool check_utf8(std::string_view text);
    std::size_t run_of(bool (*pred)(unsigned char), std::size_t from = 0) const;

    std::string_view src_;
    std::size_t i_ = 0;
    Position pos_;
    std::optional<Error> error_;
};

template <std::integral T>
bool Parser::integer(T& out) {
    static_assert(!std::same_as<T, bool> && !std::same_as<T, char>);
    bool negative = false;
    std::uint64_t magnitude = 0;
    if constexpr (std::is_signed_v<T>) {
        const auto pos_limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        const auto neg_limit = pos_limit + 1;
        if (!integer_core(true, pos_limit, neg_limit, negative, magnitude)) return false;
        out = negative ? static_cast<T>(static_cast<std::int64_t>(0 - magnitude))
                       : static_cast<T>(magnitude);
    } else {
        if (!integer_core(false, std::numeric_limits<T>::max(), 0, negative, magnitude)) {
            return false;
        }
        out = static_cast<T>(magnitude);
    }
    return true;
}

}  // namespace skarvelons::utils::notation
