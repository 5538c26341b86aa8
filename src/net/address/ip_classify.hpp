#pragma once
// Sorting IP addresses into this machine, the local network and the rest.

#include "wire/address_class/address_class.hpp"

#include <asio/ip/address.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace skarvelons::net::address {

using wire::AddressClass;
using wire::to_string;

// An IPv4-mapped IPv6 address (as a dual-stack socket reports IPv4 peers)
// becomes the plain IPv4 address; every other address stays as it is.
asio::ip::address unmap(const asio::ip::address& ip);

// A private address by its range alone: RFC 1918 (10/8, 172.16/12,
// 192.168/16), IPv4 link-local (169.254/16), unique-local (fc00::/7) or IPv6
// link-local (fe80::/10); an IPv4-mapped address by its IPv4 address.
bool is_private(const asio::ip::address& ip);

// One address of one of this machine's network interfaces.
struct InterfaceAddress {
    asio::ip::address address;
    std::uint8_t prefix_len = 0;
    unsigned index = 0;     // the interface's index (0: unknown)
    bool loopback = false;  // the interface is a loopback interface
};

// Every address of every interface, as the platform reports them; an
// unreadable list is empty.
std::vector<InterfaceAddress> read_interfaces();

// Classifies `ip` against an interface list (pure; the rules in order:
// mapped IPv4, loopback, own address, private ranges, attached networks with
// long enough prefixes: /16 for IPv4, /48 for IPv6).
wire::AddressClass classify(const std::vector<InterfaceAddress>& interfaces, const asio::ip::address& ip);

// The classification operation over an interface list its holder supplies.
class IpClassify {
public:
    virtual ~IpClassify() = default;
    virtual wire::AddressClass classify(const asio::ip::address& ip) = 0;
};

// A list read once by its owner and only read afterwards; may be shared.
class ReadyClassifier final : public IpClassify {
public:
    explicit ReadyClassifier(std::vector<InterfaceAddress> interfaces) : interfaces_(std::move(interfaces)) {}
    wire::AddressClass classify(const asio::ip::address& ip) override {
        return address::classify(interfaces_, ip);
    }
    const std::vector<InterfaceAddress>& interfaces() const { return interfaces_; }

private:
    std::vector<InterfaceAddress> interfaces_;
};

// Reads the interface list at its first classification and keeps it; used by
// one task at a time.
class LazyClassifier final : public IpClassify {
public:
    wire::AddressClass classify(const asio::ip::address& ip) override {
        if (!interfaces_) interfaces_ = read_interfaces();
        return address::classify(*interfaces_, ip);
    }

private:
    std::optional<std::vector<InterfaceAddress>> interfaces_;
};

}  // namespace skarvelons::net::address
