#pragma once
// How long the real-time sync soaks play (at most, for those that stop once
// enough checks have passed). The rules' own soaks run long play on a clock
// they move (SingleplayerModel); the real-time ones check that the client,
// the transport and the server stay in sync together, which a short run shows
// on every CI run. SKARVELONS_SOAK_SECONDS=N plays N seconds, for a long soak
// by hand.

#include <cstdlib>
#include <string>

namespace skarvelons::test {

inline int soak_seconds(int usual) {
    if (const char* v = std::getenv("SKARVELONS_SOAK_SECONDS")) {
        try {
            const int n = std::stoi(v);
            if (n > 0) return n;
        } catch (const std::exception&) {
        }
    }
    return usual;
}

}  // namespace skarvelons::test
