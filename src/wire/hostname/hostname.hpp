#pragma once
// A host name a publishing server may declare: at most 253 bytes of
// lower-case ASCII letters, digits, hyphens and dots (nothing else is
// required: empty names, empty labels and leading dots pass).

#include "utils/arc_str.hpp"
#include "utils/encoding/encoding.hpp"

#include <compare>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace skarvelons::wire::hostname {

inline constexpr std::size_t MAX_LEN = 253;

class Hostname {
public:
    Hostname() = default;

    // The length is checked before the bytes.
    static std::expected<Hostname, std::string> try_new(std::string_view text);

    std::string_view view() const { return text_.view(); }
    operator std::string_view() const { return text_.view(); }
    std::size_t size() const { return text_.size(); }

    friend bool operator==(const Hostname&, const Hostname&) = default;
    friend std::strong_ordering operator<=>(const Hostname& a, const Hostname& b) { return a.text_ <=> b.text_; }

private:
    explicit Hostname(skarvelons::utils::ArcStr text) : text_(std::move(text)) {}
    skarvelons::utils::ArcStr text_;
};

// Written as a string; reading validates, and a bad name fails the whole
// enclosing value with the validation message.
void bin_encode(skarvelons::utils::encoding::Writer& w, const Hostname& h);
bool bin_decode(skarvelons::utils::encoding::Reader& r, Hostname& h);
// Hostname("example.org")
void debug_fmt(std::string& out, const Hostname& h);

}  // namespace skarvelons::wire::hostname
