/*
 * Checks which listed games are offered to a requester and which interface addresses a host
 * reports. game() builds a ListedGame with fixed counts and limit and a chosen discoverability.
 * discoverable_servers must keep, in input order, the games whose privacy level admits the
 * requester's address class. It turns each one into a record with protocol 0/4 and the given port,
 * sharing text storage with the game. host_addresses must drop loopback and link-local addresses
 * and print the rest in input order.
 */
#include "net/discovery/listing.hpp"

#include <gtest/gtest.h>

namespace {
using namespace skarvelons::net::discovery;
using skarvelons::wire::privacy::PrivacyLevel;
using skarvelons::net::address::AddressClass;
using skarvelons::net::address::InterfaceAddress;

ListedGame game(const char* id, PrivacyLevel discoverability) {
    ListedGame g;
    g.game_id = *MaxLenArcStr<64>::try_new(id);
    g.name = *MaxLenArcStr<64>::try_new(std::string("name of ") + id);
    g.desc = *MaxLenArcStr<512>::try_new("desc");
    g.discoverability = discoverability;
    g.player_count = 2;
    g.spectator_count = 1;
    g.max_clients = skarvelons::utils::NonZeroU64::try_from(8);
    return g;
}

TEST(DiscoverableServers, FollowTheRequestersAddressClass) {
    std::vector<ListedGame> games = {game("a", PrivacyLevel::None), game("b", PrivacyLevel::Loopback),
                                     game("c", PrivacyLevel::Local), game("d", PrivacyLevel::Global)};
    struct Case {
        AddressClass requester;
        std::vector<std::string> ids;
    };
    // None is never listed; Loopback is listed only to loopback requesters, Local to loopback and
    // local ones, and Global to all.
    for (const Case& c : {Case{AddressClass::Loopback, {"b", "c", "d"}}, Case{AddressClass::LocalNetwork, {"c", "d"}},
                          Case{AddressClass::Global, {"d"}}}) {
        auto list = discoverable_servers(games, c.requester, 4080);
        std::vector<std::string> ids;
        for (const auto& r : list) {
            ids.emplace_back(r.game_id.view());
            EXPECT_EQ(r.protocol_type.get(), 0u);
            EXPECT_EQ(r.protocol_version.get(), 4u);
            EXPECT_EQ(r.port, 4080);
            EXPECT_EQ(r.player_count, 2u);
            EXPECT_EQ(r.spectator_count, 1u);
            EXPECT_EQ(r.max_clients->get(), 8u);
            EXPECT_EQ(r.name.view(), "name of " + ids.back());
            // The id's letter gives the game's index ('c' - 'a' = 2 gives games[2]); shares_with
            // confirms the record holds the same storage as that game.
            EXPECT_TRUE(r.game_id.arc().shares_with(games[ids.back()[0] - 'a'].game_id.arc()));  // no text copied
        }
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(HostAddresses, SkipLoopbackAndLinkLocal) {
    auto ifa = [](const char* a, std::uint8_t p) { return InterfaceAddress{asio::ip::make_address(a), p}; };
    // The scoped fe80::1%1 is link-local like the others here, so all three are dropped.
    std::vector<InterfaceAddress> only_local = {ifa("127.0.0.1", 8), ifa("::1", 128), ifa("fe80::1%1", 64)};
    EXPECT_TRUE(host_addresses(only_local).empty());
    std::vector<InterfaceAddress> host = {ifa("127.5.5.5", 8),    ifa("192.168.1.5", 24), ifa("febf::1", 64),
                                          ifa("2001:db8:0:0:0:0:0:1", 64), ifa("fec0::1", 10), ifa("10.0.0.1", 8)};
    EXPECT_EQ(host_addresses(host), (std::vector<std::string>{"192.168.1.5", "2001:db8::1", "fec0::1", "10.0.0.1"}));
    // An empty interface list gives an empty result.
    EXPECT_TRUE(host_addresses({}).empty());
}

}  // namespace
