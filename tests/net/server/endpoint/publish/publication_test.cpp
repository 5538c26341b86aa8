/*
 * Exercises ServerMap, the publication server's record of publishers. reserve limits connect-back
 * addresses per address block: two per IPv4 address, two per IPv6 /48, counting IPv4-mapped
 * addresses as IPv4, and it refuses an address already held; remove_from_block frees a slot. apply
 * takes each publisher's messages in order: Connected creates its entry, BatchArrived batches edit
 * a game list capped at MAX_GAME_SERVERS, and Closed removes both the entry and its reservation.
 * published_lists groups the lists by source for Discover answers.
 */
#include "net/server/endpoint/publish/publication.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {
using namespace skarvelons::net::server::endpoint::publish;
using namespace skarvelons::net::server::endpoint::publish::publication;
namespace sm = subscribe_message;
using asio::ip::make_address;
using asio::ip::udp;

// make_address throws on bad text, so only valid literals may be passed.
udp::endpoint at(std::string_view ip, std::uint16_t port) { return {make_address(std::string(ip)), port}; }
// The optional is dereferenced unchecked, so only valid ids may be passed.
GameId id(std::string_view text) { return *GameId::try_new(text); }
// The port is fixed at 4080 and players and name default, so two records built from the same
// arguments compare equal, which the list comparisons rely on.
DiscoveryServer record(std::string_view game_id, std::uint64_t players = 0, std::string_view name = "") {
    DiscoveryServer s;
    s.port = 4080;
    s.player_count = players;
    s.game_id = id(game_id);
    s.name = *skarvelons::utils::max_len::MaxLenArcStr<64>::try_new(name);
    return s;
}

// Maps success to "ok" and a refusal to its text, so outcomes compare as strings against the case
// table.
std::string outcome(const std::expected<void, InitError>& r) { return r ? "ok" : std::string(r.error().text()); }

TEST(PublicationMap, ConnectBackAddressesAreLimitedPerBlock) {
    struct Case {
        std::string name;
        std::vector<std::pair<udp::endpoint, std::string>> reservations;  // in order, with the outcome
    };
    std::vector<Case> cases{
        {"two ports of one IPv4 address, then a third",
         {{at("192.0.2.1", 1000), "ok"}, {at("192.0.2.1", 1001), "ok"}, {at("192.0.2.1", 1002), "too many connections"}}},
        {"IPv4 addresses are blocks of their own",
         {{at("192.0.2.1", 1000), "ok"}, {at("192.0.2.1", 1001), "ok"}, {at("192.0.2.2", 1000), "ok"},
          {at("192.0.2.3", 1000), "ok"}}},
        // A dual-stack socket reports IPv4 publishers IPv4-mapped: each still
        // counts under its own IPv4 address, not all in the /48 ::.
        {"IPv4-mapped publishers count per IPv4 address",
         {{at("::ffff:192.0.2.1", 1000), "ok"}, {at("::ffff:192.0.2.2", 1000), "ok"},
          {at("::ffff:192.0.2.3", 1000), "ok"}, {at("192.0.2.1", 1001), "ok"},
          {at("::ffff:192.0.2.1", 1002), "too many connections"}, {at("192.0.2.2", 1000), "connection already exists"}}},
        {"three publishers in one IPv6 /48",
         {{at("2001:db8:1:aaaa::1", 1000), "ok"}, {at("2001:db8:1:bbbb::2", 1000), "ok"},
          {at("2001:db8:1:cccc::3", 1000), "too many connections"}, {at("2001:db8:2::1", 1000), "ok"}}},
        {"the same return address twice",
         {{at("198.51.100.4", 4080), "ok"}, {at("198.51.100.4", 4080), "connection already exists"}}},
    };
    // A fresh map for each case, so reservations never carry over between cases.
    for (const auto& c : cases) {
        ServerMap map;
        for (const auto& [addr, want] : c.reservations) {
            EXPECT_EQ(outcome(map.reserve(addr)), want) << c.name << ": " << addr;
        }
        // Invariant after any sequence of reservations: no block is left empty and none holds more
        // than two addresses.
        for (const auto& [block, set] : map.blocks) EXPECT_TRUE(!set.empty() && set.size() <= 2) << c.name;
    }
}

TEST(PublicationMap, ReleasedReservationsMakeRoom) {
    ServerMap map;
    ASSERT_TRUE(map.reserve(at("192.0.2.1", 1000)).has_value());
    ASSERT_TRUE(map.reserve(at("192.0.2.1", 1001)).has_value());
    map.remove_from_block(at("192.0.2.1", 1000));
    map.remove_from_block(at("192.0.2.9", 1000));  // absent: nothing
    EXPECT_TRUE(map.reserve(at("192.0.2.1", 1000)).has_value());
    map.remove_from_block(at("192.0.2.1", 1000));
    map.remove_from_block(at("192.0.2.1", 1001));
    // Once a block loses its last address, the block itself is erased.
    EXPECT_TRUE(map.blocks.empty());
}

TEST(PublicationMap, PublisherLifecycleThroughMessages) {
    ServerMap map;
    const auto addr = at("192.0.2.7", 5000);
    ASSERT_TRUE(map.reserve(addr).has_value());
    // A batch before Connected is dropped.
    map.apply(addr, message::BatchArrived{{sm::Add{record("early")}}});
    EXPECT_TRUE(map.servers.empty());

    map.apply(addr, message::Connected{});
    std::vector<DiscoveryServer> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(record(fmt::format("g{:02}", i)));
    // Of the twenty ids, only the first MAX_GAME_SERVERS in id order are kept; the last kept being
    // "g15" means g00 to g15 remain and g16 to g19 are dropped.
    map.apply(addr, message::BatchArrived{{sm::Init{twenty}}});
    auto& games = map.servers.at(addr).game_servers;
    // The list is ordered by id, and find is called only on ids the test knows are present.
    auto game = [&](std::string_view game_id) -> const DiscoveryServer& { return games.find(game_id)->second; };
    ASSERT_EQ(games.size(), MAX_GAME_SERVERS);
    EXPECT_EQ(games.rbegin()->first.view(), "g15");

    // Adding an id already kept replaces its record, adding a new id to a full list is ignored,
    // and a count update for an unknown id does nothing.
    map.apply(addr, message::BatchArrived{{
                        sm::Add{record("g03", 0, "renamed")},  // replaces a kept one
                        sm::Add{record("g16")},                // a seventeenth id: ignored
                        sm::UpdateClientCount{id("g05"), 4, 2},
                        sm::UpdateClientCount{id("never"), 9, 9},  // unknown: nothing
                    }});
    EXPECT_EQ(game("g03").name.view(), "renamed");
    EXPECT_FALSE(games.contains(std::string_view("g16")));
    EXPECT_EQ(game("g05").player_count, 4u);
    EXPECT_EQ(game("g05").spectator_count, 2u);
    EXPECT_EQ(games.size(), MAX_GAME_SERVERS);

    // Once one is removed, a new id finds room.
    map.apply(addr, message::BatchArrived{{sm::Remove{id("g00")}, sm::Remove{id("nope")}, sm::Add{record("g16")}}});
    EXPECT_TRUE(games.contains(std::string_view("g16")));
    EXPECT_FALSE(games.contains(std::string_view("g00")));

    // Closed clears the publisher and its reservation together, with no separate remove_from_block
    // call.
    map.apply(addr, message::Closed{});
    EXPECT_TRUE(map.servers.empty());
    EXPECT_TRUE(map.blocks.empty());
}

TEST(PublicationMap, PublishedListsBySource) {
    ServerMap map;
    using skarvelons::net::discovery::UnofficialSource;
    using skarvelons::wire::hostname::Hostname;
    // a1 and a2 share one IP address, named announces a hostname, and quiet connects but never
    // sends a batch.
    const auto a1 = at("192.0.2.1", 1000), a2 = at("192.0.2.1", 1001), named = at("192.0.2.5", 1000),
               quiet = at("2001:db8::1", 1000);
    map.apply(a1, message::Connected{});
    map.apply(a2, message::Connected{});
    map.apply(named, message::Connected{*Hostname::try_new("games.example.org")});
    map.apply(quiet, message::Connected{});
    map.apply(a1, message::BatchArrived{{sm::Init{{record("b"), record("a")}}}});
    map.apply(a2, message::BatchArrived{{sm::Init{{record("c")}}}});
    map.apply(named, message::BatchArrived{{sm::Init{{record("x")}}}});

    auto lists = map.published_lists();
    ASSERT_EQ(lists.size(), 3u);
    // One address, two publishers: joined in address order, each in id order.
    EXPECT_EQ(lists.at(UnofficialSource::address(make_address("192.0.2.1"))),
              (std::vector<DiscoveryServer>{record("a"), record("b"), record("c")}));
    EXPECT_EQ(lists.at(UnofficialSource::host(*Hostname::try_new("games.example.org"))),
              (std::vector<DiscoveryServer>{record("x")}));
    EXPECT_TRUE(lists.at(UnofficialSource::address(make_address("2001:db8::1"))).empty());
}

TEST(PublicationMap, InitErrorTexts) {
    // The detail is left empty, so the text depends on the kind alone.
    auto text = [](InitError::Kind kind) { return std::string(InitError{kind, ""}.text()); };
    EXPECT_EQ(text(InitError::Kind::CannotConnectBack), "cannot connect back (perhaps you're behind a NAT)");
    EXPECT_EQ(text(InitError::Kind::TooManyConnections), "too many connections");
    EXPECT_EQ(text(InitError::Kind::ConnectionExists), "connection already exists");
}

}  // namespace
