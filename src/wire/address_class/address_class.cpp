/*
 * Gives each address class its display name.
 */
#include "wire/address_class/address_class.hpp"

namespace skarvelons::wire {

std::string_view to_string(AddressClass c) {
    switch (c) {
        case AddressClass::Loopback: return "loopback";
        case AddressClass::LocalNetwork: return "local network";
        case AddressClass::Global: return "global";
    }
    // A value outside the three enumerators also reads as global.
    return "global";
}

}  // namespace skarvelons::wire
