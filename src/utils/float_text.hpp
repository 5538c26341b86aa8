#pragma once
// Shortest round-trip texts of floats in plain form: no point for whole
// numbers, never an exponent (1, 0.1, 100000000000000000000). The debug form
// (1.0, 1e-7) is utils/debug.

#include <string>

namespace skarvelons::utils {

std::string float_plain(float v);
std::string float_plain(double v);

}  // namespace skarvelons::utils
