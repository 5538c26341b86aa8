/*
 * Checks vu30, a variable-length unsigned encoding for values up to MAX. The two top bits of the
 * first byte give the total length, one to four bytes. Each longer class starts where the shorter
 * one ends. The first byte's low six bits hold the lowest value bits, and any further bytes follow
 * little-endian. Strings are written with a vu30 length prefix. Inside the general value encoding,
 * Vu30 is a plain u32, checked against MAX.
 */
#include "wire/klev/vu30.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/hex.hpp"
#include "utils/debug/debug.hpp"

namespace {
using namespace skarvelons::wire::klev;
using namespace skarvelons::wire::klev::vu30;
using skarvelons::test::from_hex;
using skarvelons::test::to_hex;

std::string hex_of(std::uint32_t v) {
    std::vector<std::uint8_t> out;
    extend_vu30(out, v);
    return to_hex(out);
}

TEST(Vu30, Encodings) {
    struct Case {
        std::uint32_t v;
        const char* hex;
    };
    // The boundaries are 64 = 2^6, 16448 = 64 + 2^14 and 4210752 = 16448 + 2^22. MAX is 1077952575
    // = 4210752 + 2^30 − 1. For 300: 300 − 64 = 236 = 44 + 3·64, so the first byte is 0x40 | 44 =
    // 6c and the next is 03.
    const Case cases[] = {
        {0, "00"},          {1, "01"},          {63, "3f"},          {64, "40 00"},
        {300, "6c 03"},     {16447, "7f ff"},   {16448, "80 00 00"}, {65536, "80 ff 02"},
        {4210751, "bf ff ff"}, {4210752, "c0 00 00 00"}, {1077952575, "ff ff ff ff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_of(c.v), c.hex) << c.v;
        auto back = read_from(from_hex(c.hex));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->first.get(), c.v);
        EXPECT_EQ(back->second, encoded_len(c.v));
    }
}

TEST(Vu30, EveryByteSequenceDecodesAndRoundTrips) {
    // Sweep values around every class boundary and a stride through the range.
    std::vector<std::uint32_t> values;
    // The last start is MAX − 100, so start + 99 stays within range. The stride of 9973 runs in
    // 64-bit so v cannot wrap past MAX.
    for (std::uint32_t start : {0u, 64u, 16448u, 4210752u, 1077952575u - 100u}) {
        for (std::uint32_t d = 0; d < 100; ++d) values.push_back(start + d);
    }
    for (std::uint64_t v = 0; v <= MAX; v += 9973) values.push_back(static_cast<std::uint32_t>(v));
    for (std::uint32_t v : values) {
        std::vector<std::uint8_t> out;
        extend_vu30(out, v);
        auto back = read_from(out);
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->first.get(), v);
    }
    // Any bytes of the announced length are a valid value.
    for (unsigned first = 0; first < 256; ++first) {
        // With three 0xff bytes after the first byte, every length class has enough bytes, and
        // even the largest 4-byte pattern decodes to a value at or below MAX.
        std::vector<std::uint8_t> b{static_cast<std::uint8_t>(first), 0xff, 0xff, 0xff};
        auto r = read_from(b);
        ASSERT_TRUE(r.has_value());
        EXPECT_LE(r->first.get(), MAX);
    }
}

TEST(Vu30, ShortInputAndRange) {
    EXPECT_FALSE(read_from(from_hex("")).has_value());
    EXPECT_FALSE(read_from(from_hex("c0 00 00")).has_value());
    // MAX + 1 is refused; MAX itself is accepted, and to_string prints it as a bare number.
    EXPECT_FALSE(Vu30::try_from(1077952576).has_value());
    EXPECT_EQ(Vu30::try_from(1077952575)->to_string(), "1077952575");
    EXPECT_EQ(skarvelons::utils::debug::to_string(*Vu30::try_from(5)), "Vu30(5)");
}

TEST(Vu30, LengthPrefixedStrings) {
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(extend_string(out, std::string_view()).has_value());
    EXPECT_EQ(to_hex(out), "00");
    out.clear();
    ASSERT_TRUE(extend_string(out, std::string_view("hi")).has_value());
    EXPECT_EQ(to_hex(out), "02 68 69");
    // Only the length is looked at before refusing.
    out.clear();
    // The span claims MAX + 1 bytes over a single byte. extend_string rejects it by length alone
    // and leaves out empty.
    const std::uint8_t one = 0;
    auto too_large = extend_string(out, std::span<const std::uint8_t>(&one, std::size_t{1077952576}));
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().to_string(), "serialisation: vu30 too large");
    EXPECT_TRUE(out.empty());
}

TEST(Vu30, InsideTheValueEncodingItIsAU32) {
    namespace enc = skarvelons::utils::encoding;
    // 300 is written as the 0xfb two-byte marker followed by 0x012c little-endian.
    EXPECT_EQ(to_hex(enc::encode(*Vu30::try_from(300))), "fb 2c 01");
    // 0xfc introduces four bytes. 0x40404040 is MAX + 1 and is refused, while 0x4040403f is
    // exactly MAX.
    EXPECT_EQ(enc::decode<Vu30>(from_hex("fc 40 40 40 40")).error().message, "invalid vu30");
    EXPECT_EQ(enc::decode<Vu30>(from_hex("fc 3f 40 40 40"))->get(), 1077952575u);
}

TEST(Vu30, ErrorsIntoProtocolErrors) {
    EXPECT_EQ((ReadError{ReadError::TooLong{70000, 65536}}.into_error(std::nullopt).to_string()),
              "deserialisation: too long, 70000 > 65536 bytes");
    EXPECT_EQ(ReadError{ReadError::InvalidUtf8{"bad"}}.into_error(std::nullopt).to_string(),
              "deserialisation: invalid UTF-8: bad");
    EXPECT_EQ(ReadError{ReadError::Stream{}}.into_error(std::nullopt).to_string(), "disconnected");
    // A stream error with a connection error supplied takes that error's text; without one it
    // becomes a bare disconnected. A write stream error drops its own text too.
    EXPECT_EQ(ReadError{ReadError::Stream{"reset"}}.into_error(Error::disconnected("connection timed out")).to_string(),
              "disconnected: connection timed out");
    EXPECT_EQ(WriteError{TooLarge{}}.into_error(std::nullopt).to_string(), "serialisation: vu30 too large");
    EXPECT_EQ(WriteError{WriteError::Stream{"x"}}.into_error(std::nullopt), Error::disconnected());
}
}  // namespace
