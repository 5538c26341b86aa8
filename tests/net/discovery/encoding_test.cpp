/*
 * Checks the binary encoding of discovery records and messages. It pins the exact bytes of a
 * sample record with and without a client limit, and the order in which message sources are
 * written. It also checks that every encoding decodes back to an equal value. Malformed records
 * and sources must fail with a given error kind or exact message, and two debug texts are checked
 * as well. The hex and unhex helpers let expected encodings be written as literal uppercase hex
 * strings, and example() is the base record that the other tests encode or alter.
 */
#include "net/discovery/discovery.hpp"
#include "utils/debug/debug.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {
using namespace skarvelons::net::discovery;
using skarvelons::wire::hostname::Hostname;
namespace enc = skarvelons::utils::encoding;

// Each byte becomes two uppercase digits, so {0x00, 0xAB, 0x01} gives "00AB01"; expected strings
// in these tests must therefore use uppercase.
std::string hex(const std::vector<std::uint8_t>& b) {
    std::string out;
    for (auto x : b) out += fmt::format("{:02X}", x);
    return out;
}
std::vector<std::uint8_t> unhex(std::string_view h) {
    std::vector<std::uint8_t> out;
    // Reads two digits at a time; the i + 1 < size test drops an odd trailing digit, so "0A1"
    // gives {0x0A}.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// Fields not set here keep their defaults, which the expected bytes rely on: max_clients absent,
// and protocol type 0 and version 4 as the debug test shows.
DiscoveryServer example() {
    DiscoveryServer s;
    s.port = 4080;
    s.player_count = 2;
    s.spectator_count = 1;
    s.game_id = *MaxLenArcStr<64>::try_new("default");
    return s;
}

TEST(DiscoveryEncoding, RecordIsByteExact) {
    // The two expected encodings first differ at byte 7: 00 with nothing after it when there is no
    // limit, 01 followed by the limit's bytes when there is one; the text that follows is the same
    // in both.
    EXPECT_EQ(hex(enc::encode(example())), "0004FBF00F020100" "0764656661756C74" "0000");
    auto limited = example();
    limited.max_clients = skarvelons::utils::NonZeroU64::try_from(300);
    EXPECT_EQ(hex(enc::encode(limited)), "0004FBF00F020101FB2C01" "0764656661756C74" "0000");
    // Round-tripping both records checks that decode handles the optional field both when it is
    // absent and when it is present.
    for (const auto& record : {example(), limited}) {
        auto back = enc::decode<DiscoveryServer>(enc::encode(record));
        // ASSERT stops this iteration before *back is dereferenced on failure, and the streamed
        // message shows the decode error.
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, record);
    }
}

TEST(DiscoveryEncoding, ReaderRefusesBadRecords) {
    auto with = [](auto change) {
        DiscoveryServer s = example();
        auto bytes = enc::encode(s);
        change(bytes);
        return bytes;
    };
    // The prefix is example()'s record up to and including its absent max_clients marker; id, name
    // and desc are then appended in that order, each a run of 'x' of the given length.
    auto text_field = [](std::size_t id_len, std::size_t name_len, std::size_t desc_len) {
        std::vector<std::uint8_t> b = unhex("0004FBF00F020100");
        for (std::size_t len : {id_len, name_len, desc_len}) {
            enc::Writer w(b);
            w.string(std::string(len, 'x'));
        }
        return b;
    };
    // The exact maximum lengths (64, 64, 512) decode, so each case below is one byte over its
    // limit.
    EXPECT_TRUE(enc::decode<DiscoveryServer>(text_field(64, 64, 512)).has_value());
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        enc::ErrorKind kind;
        std::string error;  // empty: the kind is enough
    };
    // The error kind is checked for every case; the message is checked only when one is given.
    const Case cases[] = {
        {"65-byte id", text_field(65, 0, 0), enc::ErrorKind::Custom, "string too long"},
        {"65-byte name", text_field(0, 65, 0), enc::ErrorKind::Custom, "string too long"},
        {"513-byte desc", text_field(0, 0, 513), enc::ErrorKind::Custom, "string too long"},
        {"protocol version above vu30", with([](auto& b) {
             b.erase(b.begin() + 1);  // the version byte 04 becomes 1077952576
             // Replaces the one version byte with a five-byte form, keeping all later bytes in
             // place.
             auto v = unhex("FC40404040");
             b.insert(b.begin() + 1, v.begin(), v.end());
         }),
         enc::ErrorKind::Custom, "invalid vu30"},
        {"max_clients 0", with([](auto& b) {
             // Marker 1 says max_clients is present, and the inserted 0 is its value, which the
             // non-zero type refuses as InvalidValue.
             b[7] = 1;
             b.insert(b.begin() + 8, 0);
         }),
         enc::ErrorKind::InvalidValue, ""},
        {"option marker 2", with([](auto& b) { b[7] = 2; }), enc::ErrorKind::InvalidTag, ""},
        {"trailing byte", with([](auto& b) { b.push_back(0); }), enc::ErrorKind::TrailingBytes,
         "Slice had bytes remaining after deserialization"},
        {"missing desc", with([](auto& b) { b.pop_back(); }), enc::ErrorKind::EndOfInput, ""},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure below with the case's name.
        SCOPED_TRACE(c.what);
        auto r = enc::decode<DiscoveryServer>(c.bytes);
        // ASSERT rather than EXPECT, because r.error() is only valid on a failed decode.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
        if (!c.error.empty()) {
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(DiscoveryEncoding, MessageOrdersSourcesAndRoundTrips) {
    // An empty message encodes as a single 00, its zero entry count.
    EXPECT_EQ(hex(enc::encode(DiscoveryMessage{})), "00");
    DiscoveryMessage m;
    // Sources are inserted out of order; the expected bytes show them written sorted: official
    // first, then IPv4, then IPv6 addresses, then host names.
    m.servers[Source::unofficial(UnofficialSource::host(*Hostname::try_new("ab")))] = {};
    m.servers[Source::unofficial(UnofficialSource::address(asio::ip::make_address("2001:db8::1")))] = {};
    m.servers[Source::unofficial(UnofficialSource::address(asio::ip::make_address("192.0.2.1")))] = {example()};
    m.servers[Source::official()] = {};
    EXPECT_EQ(hex(enc::encode(m)),
              "04"
              "00" "00"                                           // Official, no records
              "0100" "00C0000201" "01" + hex(enc::encode(example())) +  // 192.0.2.1, one record
              "0100" "0120010DB8000000000000000000000001" "00"     // 2001:db8::1
              "0101" "026162" "00");                               // host "ab"
    // The round trip checks that decoding rebuilds the same map, records included.
    auto back = enc::decode<DiscoveryMessage>(enc::encode(m));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, m);
}

TEST(DiscoveryEncoding, BadSourcesFailTheWholeAnswer) {
    struct Case {
        std::string what, bytes, error;
    };
    // Each case is a one-entry message with one field breaking a rule; the whole decode fails, and
    // its message is compared exactly.
    for (const Case& c : {
             Case{"bad host name", "01" "0101" "024142" "00", "expected lowercase ASCII letters, digits, hyphens and dots"},
             Case{"source index 2", "01" "02" "00", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
             Case{"unofficial index 2", "01" "0102" "00", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
             Case{"address family 2", "01" "010002" "00", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
         }) {
        SCOPED_TRACE(c.what);
        auto r = enc::decode<DiscoveryMessage>(unhex(c.bytes));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, c.error);
    }
    // 254 * 2 hex digits make 254 bytes, one more than the 253 allowed in a host name, with the
    // length prefix announcing that many.
    std::string long_host = "01" "0101" "FBFE00" + std::string(254 * 2, '6') + "00";
    auto r = enc::decode<DiscoveryMessage>(unhex(long_host));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "too long, expected at most 253 bytes");
}

TEST(DiscoveryEncoding, DebugTexts) {
    std::string out;
    // out is cleared before the second write so that the record's check sees only the record's
    // text.
    skarvelons::utils::debug::write(out, Source::unofficial(UnofficialSource::host(*Hostname::try_new("x.org"))));
    EXPECT_EQ(out, "Unofficial(Host(Hostname(\"x.org\")))");
    out.clear();
    skarvelons::utils::debug::write(out, example());
    // Only a prefix is matched with find, so fields after port may change without breaking the
    // test.
    EXPECT_NE(out.find("DiscoveryServer { protocol_type: Vu30(0), protocol_version: Vu30(4), port: 4080"), std::string::npos) << out;
}

}  // namespace
