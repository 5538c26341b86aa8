/*
 * Checks text against the hostname rules before wrapping it in an ArcStr: length is tested first,
 * then each byte, so empty text passes and the first bad byte decides the error.
 */
#include "net/hostname/hostname.hpp"

namespace skarvelons::net::hostname {

std::expected<Hostname, std::string> Hostname::try_new(std::string_view text) {
    if (text.size() > MAX_LEN) return std::unexpected(std::string("too long, expected at most 253 bytes"));
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return std::unexpected(std::string("expected lowercase ASCII letters, digits, hyphens and dots"));
    }
    return Hostname(skarvelons::utils::ArcStr(text));
}

}  // namespace skarvelons::net::hostname
