/*
 * Maps each connection security level to its short name and to the text shown to the player.
 */
#include "wire/security.hpp"

namespace skarvelons::wire {

std::string_view to_string(Security s) {
    switch (s) {
        case Security::Secure: return "Secure";
        case Security::Local: return "Local";
        case Security::Insecure: return "Insecure";
    }
    // A value outside the three enumerators reads as Insecure, here and in player_text.
    return "Insecure";
}

std::string_view player_text(Security s) {
    switch (s) {
        case Security::Secure: return "Secure connection";
        case Security::Local: return "Local connection";
        case Security::Insecure: return "INSECURE connection! Chat messages can be eavesdropped.";
    }
    return "INSECURE connection! Chat messages can be eavesdropped.";
}

}  // namespace skarvelons::wire
