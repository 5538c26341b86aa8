#pragma once
// Process-wide set-up of the TLS library behind every QUIC connection.

#include <expected>
#include <string>

namespace skarvelons::net::quic {

// Initialises the TLS library; its error text on failure.
std::expected<void, std::string> initialise_tls_library();

}  // namespace skarvelons::net::quic
