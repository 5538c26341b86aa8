/*
 * Runs GnuTLS's global initialisation and turns a failing return code into the library's error
 * text.
 */
#include "net/quic/tls_library.hpp"

#include <gnutls/gnutls.h>

namespace skarvelons::net::quic {

std::expected<void, std::string> initialise_tls_library() {
    if (int rc = gnutls_global_init(); rc != GNUTLS_E_SUCCESS) return std::unexpected(std::string(gnutls_strerror(rc)));
    return {};
}

}  // namespace skarvelons::net::quic
