#pragma once
// Where a peer's address lies as seen from this machine: the machine
// itself, its local network, or the rest. The privacy rules decide by it;
// sorting actual addresses into these classes is the network layer's job
// (net/address/ip_classify.hpp).

#include <cstdint>
#include <string_view>

namespace skarvelons::wire {

enum class AddressClass : std::uint8_t { Loopback = 0, LocalNetwork = 1, Global = 2 };

// "loopback", "local network", "global".
std::string_view to_string(AddressClass c);

}  // namespace skarvelons::wire
