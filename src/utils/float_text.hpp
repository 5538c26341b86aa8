#pragma once
// Shortest round-trip texts of floats, in the two forms the system's messages
// use: the debug form (always with a point, exponent for very large or small
// magnitudes: 1.0, 0.1, 1e20, 1.5e-7) and the plain form (no point for whole
// numbers, never an exponent: 1, 0.1, 100000000000000000000).

#include <string>

namespace skarvelons::utils {

std::string float_debug(float v);
std::string float_debug(double v);
std::string float_plain(float v);
std::string float_plain(double v);

}  // namespace skarvelons::utils
