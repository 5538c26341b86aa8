#pragma once
// Deadlines of a connection that tolerate being late by a little (loss
// detection, a held acknowledgement) are rounded up to a grain of 2 ms.
// Connections that send regularly keep pushing these deadlines later, so
// most never come due and the endpoint's timer fires at a passed one for
// nothing. Rounded, the passed deadlines of many connections fall together
// and one wake-up of the timer takes them all. The grain stays within the
// 2 ms by which a held acknowledgement is advertised as later than the hold.

#include <cstdint>

namespace skarvelons::net::quic::detail {

inline constexpr std::uint64_t soft_grain_ns = 2'000'000;

// `at` (nanoseconds) rounded up to the grain; never earlier, and "never"
// (UINT64_MAX) stays "never".
constexpr std::uint64_t soft_deadline(std::uint64_t at) {
    if (at > UINT64_MAX - soft_grain_ns) return at;
    return (at + soft_grain_ns - 1) / soft_grain_ns * soft_grain_ns;
}

}  // namespace skarvelons::net::quic::detail
