#include "modes/crypto_provider.hpp"

#include <gnutls/gnutls.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace skarvelons::modes {

void install_crypto_provider() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) {
        std::fputs("fatal: crypto provider already installed\n", stderr);
        std::abort();
    }
    if (int rc = gnutls_global_init(); rc != GNUTLS_E_SUCCESS) {
        std::fprintf(stderr, "fatal: cannot initialise GnuTLS: %s\n", gnutls_strerror(rc));
        std::abort();
    }
}

}  // namespace skarvelons::modes
