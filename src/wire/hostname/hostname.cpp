/*
 * Validates and builds Hostname values and gives them a binary and a debug form. try_new checks
 * the length, then each byte. bin_decode runs the same try_new on what it reads, so a decoded name
 * obeys the same rules as a constructed one.
 */
#include "wire/hostname/hostname.hpp"

#include "utils/debug/debug.hpp"

namespace skarvelons::wire::hostname {

std::expected<Hostname, std::string> Hostname::try_new(std::string_view text) {
    if (text.size() > MAX_LEN) return std::unexpected(std::string("too long, expected at most 253 bytes"));
    for (char c : text) {
        // Upper-case letters are refused rather than lowered, so "Example.org" fails while
        // "example.org" passes.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return std::unexpected(std::string("expected lowercase ASCII letters, digits, hyphens and dots"));
    }
    return Hostname(skarvelons::utils::ArcStr(text));
}

void bin_encode(skarvelons::utils::encoding::Writer& w, const Hostname& h) { w.string(h.view()); }

bool bin_decode(skarvelons::utils::encoding::Reader& r, Hostname& h) {
    std::string_view text;
    if (!r.string_view(text)) return false;
    auto checked = Hostname::try_new(text);
    if (!checked) return r.fail(skarvelons::utils::encoding::Error::custom(checked.error()));
    // h is assigned only after validation, so on any failure it keeps its previous value.
    h = std::move(*checked);
    return true;
}

void debug_fmt(std::string& out, const Hostname& h) {
    out += "Hostname(";
    skarvelons::utils::debug::write_quoted(out, h.view());
    out += ')';
}

}  // namespace skarvelons::wire::hostname
