#pragma once
// What the endpoint's parts share (endpoint.cpp and its socket, admission
// and timer files).

// ngtcp2 and GnuTLS come through engine.hpp, the one header that includes them.
#include "net/quic/detail/engine.hpp"

#include <cstddef>

namespace skarvelons::net::quic::detail {

inline constexpr const char* endpoint_log_target = "skarvelons::net::utils::quic";
// Length of the connection ids we issue.
inline constexpr std::size_t scid_len = 16;

inline void random_cid(ngtcp2_cid& cid, std::size_t len) {
    cid.datalen = len;
    (void)gnutls_rnd(GNUTLS_RND_NONCE, cid.data, len);
}

}  // namespace skarvelons::net::quic::detail
