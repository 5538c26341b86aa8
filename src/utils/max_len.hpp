#pragma once
// Texts capped at a number of UTF-8 bytes given by the type. Values from
// outside that are too long are refused ("string too long"); texts the system
// builds itself are cut at a character boundary and end with an ellipsis.

#include <compare>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "utils/arc_str.hpp"
#include "utils/debug/debug.hpp"
#include "utils/encoding/encoding.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::utils::max_len {

inline constexpr std::string_view STRING_TOO_LONG = "string too long";
inline constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// An owned, editable text of at most N bytes.
template <std::size_t N>
class MaxLenString {
public:
    static constexpr std::size_t max_len = N;
    static_assert(N >= ELLIPSIS.size());

    MaxLenString() = default;

    static std::expected<MaxLenString, std::string> try_new(std::string text) {
        if (text.size() > N) return std::unexpected(std::string(STRING_TOO_LONG));
        return MaxLenString(std::move(text));
    }

    // Never fails: a text longer than N loses whole characters from its end
    // until it has at most N - 3 bytes, then gets the ellipsis.
    static MaxLenString new_truncate(std::string text) {
        if (text.size() > N) {
            text.resize(utf8::floor_boundary(text, N - ELLIPSIS.size()));
            text.append(ELLIPSIS);
        }
        return MaxLenString(std::move(text));
    }

    const std::string& as_str() const { return text_; }
    std::string_view view() const { return text_; }
    operator std::string_view() const { return text_; }
    std::string into_string() && { return std::move(text_); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    // Text-buffer editing (the GUI's name box): inserts at a character
    // position as much of `text` as fits, dropping whole characters from the
    // end of `text`; returns the number of characters inserted.
    std::size_t insert_text(std::string_view text, std::size_t char_index) {
        const std::size_t room = N - text_.size();
        text = text.substr(0, utf8::floor_boundary(text, room));
        if (text.empty()) return 0;
        text_.insert(utf8::byte_offset(text_, char_index), text);
        return utf8::char_count(text);
    }

    // Removes the characters [start, end); start must not exceed end.
    void delete_char_range(std::size_t start, std::size_t end) {
        const std::size_t a = utf8::byte_offset(text_, start);
        const std::size_t b = utf8::byte_offset(text_, end);
        if (a < b) text_.erase(a, b - a);
    }

    friend bool operator==(const MaxLenString&, const MaxLenString&) = default;
    friend std::strong_ordering operator<=>(const MaxLenString& a, const MaxLenString& b) {
        return a.text_ <=> b.text_;
    }

private:
    explicit MaxLenString(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// A shared, immutable text of at most N bytes; copies share the bytes.
template <std::size_t N>
class MaxLenArcStr {
public:
    static constexpr std::size_t max_len = N;

    MaxLenArcStr() = default;

    static std::expected<MaxLenArcStr, std::string> try_new(std::string_view text) {
        if (text.size() > N) return std::unexpected(std::string(STRING_TOO_LONG));
        return MaxLenArcStr(ArcStr(text));
    }
    static std::expected<MaxLenArcStr, std::string> try_new(ArcStr text) {
        if (text.size() > N) return std::unexpected(std::string(STRING_TOO_LONG));
        return MaxLenArcStr(std::move(text));
    }

    std::string_view view() const { return text_.view(); }
    std::string_view as_str() const { return text_.view(); }
    operator std::string_view() const { return text_.view(); }
    const ArcStr& arc() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    friend bool operator==(const MaxLenArcStr&, const MaxLenArcStr&) = default;
    friend std::strong_ordering operator<=>(const MaxLenArcStr& a, const MaxLenArcStr& b) {
        return a.text_ <=> b.text_;
    }

private:
    explicit MaxLenArcStr(ArcStr text) : text_(std::move(text)) {}
    ArcStr text_;
};

// Binary form: the plain string; a longer one is refused when read.
template <std::size_t N>
void bin_encode(encoding::Writer& w, const MaxLenString<N>& s) {
    w.string(s.view());
}
template <std::size_t N>
void bin_encode(encoding::Writer& w, const MaxLenArcStr<N>& s) {
    w.string(s.view());
}
template <std::size_t N>
bool bin_decode(encoding::Reader& r, MaxLenString<N>& s) {
    std::string_view text;
    if (!r.string_view(text)) return false;
    auto v = MaxLenString<N>::try_new(std::string(text));
    if (!v) return r.fail(encoding::Error::custom(std::string(STRING_TOO_LONG)));
    s = std::move(*v);
    return true;
}
template <std::size_t N>
bool bin_decode(encoding::Reader& r, MaxLenArcStr<N>& s) {
    std::string_view text;
    if (!r.string_view(text)) return false;
    auto v = MaxLenArcStr<N>::try_new(text);
    if (!v) return r.fail(encoding::Error::custom(std::string(STRING_TOO_LONG)));
    s = std::move(*v);
    return true;
}

template <std::size_t N>
void debug_fmt(std::string& out, const MaxLenString<N>& s) {
    out += "MaxLenString(";
    debug::write_quoted(out, s.view());
    out += ')';
}
template <std::size_t N>
void debug_fmt(std::string& out, const MaxLenArcStr<N>& s) {
    out += "MaxLenArcStr(";
    debug::write_quoted(out, s.view());
    out += ')';
}

}  // namespace skarvelons::utils::max_len
