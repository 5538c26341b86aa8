/*
 * Tests the binary encoding. Values up to 250 are a single byte. Larger integers are a prefix byte
 * (0xfb, 0xfc, 0xfd) followed by a 2-, 4- or 8-byte little-endian value, and signed integers are
 * zigzagged first. Floats are their raw little-endian bits. Strings, sequences and maps lead with
 * a count, and optionals and variants lead with a tag. Records encode their non-transient fields
 * in declared order. Decoding checks ranges, tags, UTF-8, truncation, trailing bytes and a byte
 * limit. Each failure carries a message and an ErrorKind.
 */
#include "utils/encoding/encoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/hex.hpp"

namespace {
namespace enc = skarvelons::utils::encoding;
using skarvelons::test::from_hex;
using skarvelons::test::to_hex;

// Renders encoder output through to_hex as the spaced lowercase byte pairs the expectations use.
template <class T>
std::string hex_of(const T& v) {
    return to_hex(enc::encode(v));
}

// Success maps to "(decoded)", so a case that wrongly decodes fails with a readable mismatch
// instead of calling error() on a value.
template <class T>
std::string decode_error(std::string_view hex) {
    auto r = enc::decode<T>(from_hex(hex));
    if (r) return "(decoded)";
    return r.error().message;
}

TEST(Encoding, UnsignedVarints) {
    EXPECT_EQ(hex_of(std::uint32_t{0}), "00");
    EXPECT_EQ(hex_of(std::uint32_t{250}), "fa");
    // 251 is the first value that needs a prefix: 0xfb, then 251 as two little-endian bytes, "fb
    // 00".
    EXPECT_EQ(hex_of(std::uint32_t{251}), "fb fb 00");
    EXPECT_EQ(hex_of(std::uint16_t{65535}), "fb ff ff");
    // 65536 does not fit in two bytes, so it takes the 0xfc prefix and four bytes.
    EXPECT_EQ(hex_of(std::uint32_t{65536}), "fc 00 00 01 00");
    EXPECT_EQ(hex_of(std::uint32_t{4294967295u}), "fc ff ff ff ff");
    EXPECT_EQ(hex_of(std::uint64_t{4294967296ull}), "fd 00 00 00 00 01 00 00 00");
    // One-byte integers are written raw, not as varints: 255 would otherwise need "fb ff 00".
    // int8_t -1 is its two's complement byte, not zigzagged.
    EXPECT_EQ(hex_of(std::uint8_t{255}), "ff");
    EXPECT_EQ(hex_of(std::int8_t{-1}), "ff");
}

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small values of either sign stay one byte. int32 min
// becomes 4294967295 ("fc ff ff ff ff") and int32 max becomes 4294967294 ("fc fe ff ff ff").
TEST(Encoding, SignedZigZag) {
    EXPECT_EQ(hex_of(std::int32_t{0}), "00");
    EXPECT_EQ(hex_of(std::int32_t{-1}), "01");
    EXPECT_EQ(hex_of(std::int32_t{1}), "02");
    EXPECT_EQ(hex_of(std::int32_t{-2}), "03");
    EXPECT_EQ(hex_of(std::numeric_limits<std::int32_t>::min()), "fc ff ff ff ff");
    EXPECT_EQ(hex_of(std::numeric_limits<std::int32_t>::max()), "fc fe ff ff ff");
    // int16 min zigzags to 65535, the largest value the two-byte form holds.
    EXPECT_EQ(hex_of(std::numeric_limits<std::int16_t>::min()), "fb ff ff");
    EXPECT_EQ(hex_of(std::numeric_limits<std::int64_t>::min()), "fd ff ff ff ff ff ff ff ff");
    // 125 zigzags to 250, the last single-byte value, and -126 to 251, the first prefixed one, so
    // the round trip spans the boundary.
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{125}, std::int64_t{-126},
                           std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(*enc::decode<std::int64_t>(enc::encode(v)), v);
    }
    for (std::int32_t v : {std::numeric_limits<std::int32_t>::min(), -70000, 70000}) {
        EXPECT_EQ(*enc::decode<std::int32_t>(enc::encode(v)), v);
    }
}

// A prefix wider than needed is accepted as long as the value fits the target type.
TEST(Encoding, LongerVarintFormsAreAccepted) {
    EXPECT_EQ(*enc::decode<std::uint32_t>(from_hex("fb 07 00")), 7u);
    EXPECT_EQ(*enc::decode<std::uint16_t>(from_hex("fc 07 00 00 00")), 7u);
    EXPECT_EQ(*enc::decode<std::uint64_t>(from_hex("fd 07 00 00 00 00 00 00 00")), 7u);
}

// Range checks happen after reading the value: 70000 in the 4-byte form is refused for u16. The
// int32 case names u32, the range of its zigzagged form.
TEST(Encoding, FaultTexts) {
    EXPECT_EQ(decode_error<std::uint16_t>("fc 70 11 01 00"), "Invalid u16 70000: you may have a version disagreement?");
    EXPECT_EQ(decode_error<std::uint32_t>("fd 00 00 00 00 01 00 00 00"),
              "Invalid u32 4294967296: you may have a version disagreement?");
    EXPECT_EQ(decode_error<std::int32_t>("fd 00 00 00 00 01 00 00 00"),
              "Invalid u32 4294967296: you may have a version disagreement?");
    // The 0xfe prefix is refused with a range message for any of these types; 0xff is reserved and
    // has its own message.
    EXPECT_EQ(decode_error<std::uint64_t>("fe"),
              "Invalid value (u128 range): you may have a version or configuration disagreement?");
    EXPECT_NE(decode_error<std::uint64_t>("ff").find("Byte 255 is treated as an extension point"), std::string::npos);
    // A complete value followed by more bytes fails instead of ignoring them.
    EXPECT_EQ(decode_error<std::uint32_t>("05 00"), "Slice had bytes remaining after deserialization");
    EXPECT_EQ(decode_error<bool>("02"), "invalid u8 while decoding bool, expected 0 or 1, found 2");
    // The optional's tag must be 0 or 1; the bool byte must likewise be 0 or 1.
    EXPECT_EQ(decode_error<std::optional<std::uint8_t>>("02 00"), "tag for enum is not valid, found 2");
    // UTF-8 faults give the byte index inside the string where the bad or cut sequence starts.
    EXPECT_EQ(decode_error<std::string>("02 c3 28"),
              "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(decode_error<std::string>("02 61 e2"),
              "string is not valid utf8: incomplete utf-8 byte sequence from index 1");
    EXPECT_EQ(decode_error<skarvelons::utils::NonZeroU32>("00"), "invalid value: integer `0`, expected a nonzero u32");
    // Empty input, three of a float's four bytes, and a 0xfc prefix with only two bytes all end as
    // an unexpected end of file.
    EXPECT_EQ(decode_error<std::uint32_t>(""), "io error: unexpected end of file");
    EXPECT_EQ(decode_error<float>("00 00 80"), "io error: unexpected end of file");
    EXPECT_EQ(decode_error<std::uint32_t>("fc 01 02"), "io error: unexpected end of file");

    // The tag argument supplies only its type, which selects the decode target.
    auto kind = [](std::string_view hex, auto tag) {
        return enc::decode<decltype(tag)>(from_hex(hex)).error().kind;
    };
    EXPECT_EQ(kind("", std::uint32_t{}), enc::ErrorKind::EndOfInput);
    EXPECT_EQ(kind("01 01", bool{}), enc::ErrorKind::TrailingBytes);
    EXPECT_EQ(kind("07", bool{}), enc::ErrorKind::InvalidBool);
}

// "ab" is a count of 2 and then its bytes. Each uint16_t element is its own varint (300 is "fb 2c
// 01"). std::array has a fixed length, so it has no count. Map entries come out in key order, so
// key 1 encodes first. Pairs have no prefix. A double is 8 little-endian bytes. A variant writes
// its index, then the value.
TEST(Encoding, StringsAndSequences) {
    EXPECT_EQ(hex_of(std::string()), "00");
    EXPECT_EQ(hex_of(std::string("ab")), "02 61 62");
    EXPECT_EQ(hex_of(std::vector<std::uint16_t>{1, 300}), "02 01 fb 2c 01");
    EXPECT_EQ(hex_of(std::array<std::uint8_t, 3>{1, 2, 3}), "01 02 03");
    EXPECT_EQ(hex_of(std::optional<std::uint32_t>{}), "00");
    EXPECT_EQ(hex_of(std::optional<std::uint32_t>{3}), "01 03");
    EXPECT_EQ(hex_of(std::map<std::uint32_t, bool>{{2, true}, {1, false}}), "02 01 00 02 01");
    EXPECT_EQ(hex_of(std::pair<std::uint8_t, float>{1, -0.0f}), "01 00 00 00 80");
    EXPECT_EQ(hex_of(1.0), "00 00 00 00 00 00 f0 3f");
    EXPECT_EQ(hex_of(std::variant<std::uint8_t, std::string>{std::string("x")}), "01 01 78");
}

// Each announced count far beyond the bytes present must end as EndOfInput once the data runs out.
TEST(Encoding, ForgedCountsCostNothingUntilBytesArrive) {
    // 4294967295 elements announced, two bytes behind them.
    EXPECT_EQ(enc::decode<std::vector<std::uint64_t>>(from_hex("fc ff ff ff ff 01 02")).error().kind,
              enc::ErrorKind::EndOfInput);
    EXPECT_EQ(enc::decode<std::vector<std::uint8_t>>(from_hex("fc ff ff ff ff 01 02")).error().kind,
              enc::ErrorKind::EndOfInput);
    EXPECT_EQ(enc::decode<std::string>(from_hex("fd ff ff ff ff ff ff ff ff 61")).error().kind,
              enc::ErrorKind::EndOfInput);
    // The map's announced count is 0x7fffffffffffffff, with one byte behind it.
    EXPECT_EQ((enc::decode<std::map<std::uint32_t, std::string>>(from_hex("fd ff ff ff ff ff ff ff 7f 01")).error().kind),
              enc::ErrorKind::EndOfInput);
}

TEST(Encoding, FloatsKeepEveryBit) {
    // The patterns include negative zero, a NaN with payload bits, negative infinity, the smallest
    // subnormal and 1.0. Each must come back bit for bit.
    for (std::uint32_t bits : {0x80000000u, 0x7fc00001u, 0xff800000u, 0x00000001u, 0x3f800000u}) {
        const float f = std::bit_cast<float>(bits);
        auto back = enc::decode<float>(enc::encode(f));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), bits);
    }
    EXPECT_EQ(hex_of(-0.0f), "00 00 00 80");
}

TEST(Encoding, ByteLimit) {
    // 100 'a's encode as one count byte plus 100 bytes, so a limit of 101 passes and 100 fails
    // with ByteLimit.
    const auto bytes = enc::encode(std::string(100, 'a'));
    EXPECT_TRUE(enc::decode_with_limit<std::string>(bytes, 101).has_value());
    auto over = enc::decode_with_limit<std::string>(bytes, 100);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, enc::ErrorKind::ByteLimit);
    // The limit counts bytes read, not the input's length.
    EXPECT_EQ(enc::decode_with_limit<std::uint8_t>(from_hex("01 02 03"), 1).error().kind,
              enc::ErrorKind::TrailingBytes);
}

// type_name and the fields tuple describe the record for the encoder, which walks the entries in
// order.
struct Inner {
    std::uint16_t a = 0;
    std::optional<std::int32_t> b;
    static constexpr std::string_view type_name = "Inner";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::required("a", &Inner::a),
        skarvelons::utils::fields::required("b", &Inner::b),
    };
    friend bool operator==(const Inner&, const Inner&) = default;
};

struct Unit {
    static constexpr std::string_view variant_name = "Unit";
    static constexpr auto fields = std::tuple{};
    friend bool operator==(const Unit&, const Unit&) = default;
};

struct Outer {
    std::string name;
    std::vector<Inner> items;
    std::map<std::uint32_t, Inner> by_id;
    std::variant<Unit, Inner> choice;
    // scratch is listed as transient below, so it is neither written nor read.
    std::uint8_t scratch = 0;  // memory only
    static constexpr std::string_view type_name = "Outer";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::required("name", &Outer::name),
        skarvelons::utils::fields::required("items", &Outer::items),
        skarvelons::utils::fields::required("by_id", &Outer::by_id),
        skarvelons::utils::fields::required("choice", &Outer::choice),
        skarvelons::utils::fields::transient("scratch", &Outer::scratch),
    };
    friend bool operator==(const Outer&, const Outer&) = default;
};

TEST(Encoding, RecordsWalkTheirFieldDescriptions) {
    Outer o;
    o.name = "n";
    o.items = {{1, std::nullopt}, {300, -1}};
    o.by_id = {{9, {2, 2}}};
    o.choice = Inner{5, std::nullopt};
    o.scratch = 77;
    const auto bytes = enc::encode(o);
    // Byte trace: "01 6e" is the name. "02" is two items: "01 00" is a=1 with b absent, and "fb 2c
    // 01 01 01" is a=300 with Some and zigzagged -1. "01 09" is one map entry with key 9, then "02
    // 01 04" is a=2 with Some(2). "01" is the variant index of Inner, then "05 00". scratch adds
    // nothing.
    EXPECT_EQ(to_hex(bytes), "01 6e 02 01 00 fb 2c 01 01 01 01 09 02 01 04 01 05 00");
    auto back = enc::decode<Outer>(bytes);
    ASSERT_TRUE(back.has_value());
    Outer want = o;
    // The decoded scratch keeps its default of 0, not the 77 that was set before encoding.
    want.scratch = 0;
    EXPECT_EQ(*back, want);

    // Unit has no fields, so only its variant index is written.
    EXPECT_EQ(hex_of(std::variant<Unit, Inner>{Unit{}}), "00");
    // Variant indices past the alternatives are refused with the valid range spelled out.
    EXPECT_EQ((decode_error<std::variant<Unit, Inner>>("02")),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(Encoding, MapRepeatedKeyReplacesEarlierEntry) {
    // There are three entries, (5,1), (2,2) and (5,3); the later key 5 overwrites the first.
    auto m = enc::decode<std::map<std::uint32_t, std::uint8_t>>(from_hex("03 05 01 02 02 05 03"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, (std::map<std::uint32_t, std::uint8_t>{{2, 2}, {5, 3}}));
}

// Every strict prefix of a valid encoding, the empty one included, must fail with EndOfInput. No
// prefix may succeed or give another kind of error.
TEST(Encoding, EveryTruncationFailsCleanly) {
    Outer o;
    o.name = "hello";
    o.items = {{1, 7}, {65535, -100000}};
    o.by_id = {{1, {2, 3}}, {100000, {4, std::nullopt}}};
    o.choice = Inner{5, 6};
    const auto bytes = enc::encode(o);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto r = enc::decode<Outer>(std::span(bytes.data(), n));
        ASSERT_FALSE(r.has_value()) << n;
        EXPECT_EQ(r.error().kind, enc::ErrorKind::EndOfInput) << n;
    }
}
}  // namespace
