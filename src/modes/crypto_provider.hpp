#pragma once

namespace skarvelons::modes {

// Initialises the TLS library (GnuTLS) for every QUIC connection of the
// process, once, before any mode runs; a second call is a fatal error.
void install_crypto_provider();

}  // namespace skarvelons::modes
