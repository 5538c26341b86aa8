#pragma once
// Parsing helpers for the configuration tests.

#include <string>

#include "rules/deserialise_config.hpp"

namespace config_test {

// The two required keys, nothing else.
inline const std::string MINIMAL =
    "world: (size: (100, 80)), blocks: (block_size: 1, grid_size: (100, 80), ops: [Constant(0.0)])";

// A configuration holding the required keys and `extra` (keys with a
// trailing comma or nothing), preceded by `header` (extension lines).
inline skarvelons::rules::ConfigResult parse(const std::string& extra, const std::string& header = "") {
    return skarvelons::rules::deserialise_config(header + "(" + MINIMAL + ", " + extra + ")");
}

// The error text, or "ok".
inline std::string error_of(const std::string& extra, const std::string& header = "") {
    auto r = parse(extra, header);
    return r ? std::string("ok") : r.error();
}

// The full text `parse` reads for these keys.
inline std::string full_text(const std::string& extra, const std::string& header = "") {
    return header + "(" + MINIMAL + ", " + extra + ")";
}

// "invalid config file: 1:<col>: <message>" where col is the column just
// after the first `needle` in the one-line text of `extra` (or at it, when
// `after` is false).
inline std::string error_at(const std::string& extra, const std::string& needle, const std::string& message,
                            bool after = true) {
    const std::string text = full_text(extra);
    const auto i = text.find(needle);
    const auto col = i + 1 + (after ? needle.size() : 0);
    return "invalid config file: 1:" + std::to_string(col) + ": " + message;
}

}  // namespace config_test
