/*
 * Runs the process-wide TLS initialisation at most once. It aborts the process on a repeat call or
 * when the library cannot be set up.
 */
#include "modes/crypto_provider.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "net/quic/tls_library.hpp"

namespace skarvelons::modes {

void install_crypto_provider() {
    static std::atomic<bool> installed{false};
    // exchange returns the old value, so only the first caller, from any thread, sees false and
    // goes on.
    if (installed.exchange(true)) {
        std::fputs("fatal: crypto provider already installed\n", stderr);
        std::abort();
    }
    if (auto r = net::quic::initialise_tls_library(); !r) {
        std::fprintf(stderr, "fatal: cannot initialise GnuTLS: %s\n", r.error().c_str());
        std::abort();
    }
}

}  // namespace skarvelons::modes
