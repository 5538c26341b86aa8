// Framed items split out of received bytes however the bytes are cut into
// arrivals.
#include "net/klev/conn/conn.hpp"
#include "wire/klev/vu30.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace conn = skarvelons::net::klev::conn;
namespace vu30 = skarvelons::wire::klev::vu30;

// A Vu30 length and then the raw body, with no value encoding, unlike framed() in the request
// tests.
std::vector<std::uint8_t> frame(const std::string& body) {
    std::vector<std::uint8_t> out;
    vu30::extend_vu30(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Items taken in order, the first error's text (empty if none), and whether the reader still held
// an incomplete item at the end.
struct Split {
    std::vector<std::string> items;
    std::string error;
    bool partial = false;
};

// Feeds `bytes` in arrivals of `step` bytes, taking every item it can.
Split split(const std::vector<std::uint8_t>& bytes, std::size_t step, std::uint32_t limit) {
    conn::FrameReader reader(limit);
    Split out;
    // Arrivals are step bytes long, except a shorter last one cut by the min.
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::span<const std::uint8_t> arrival(bytes.data() + at, std::min(step, bytes.size() - at));
        std::size_t used = 0;
        for (;;) {
            // next reports an error, nothing when it needs more bytes, or an item; used advances
            // through the arrival as bytes are taken.
            auto item = reader.next(arrival, used);
            if (!item) {
                out.error = item.error().to_string();
                return out;
            }
            if (!*item) break;
            out.items.emplace_back((*item)->bytes.begin(), (*item)->bytes.end());
            // A gathered item, built up across arrivals, must be released with done() before the
            // reader moves on.
            if ((*item)->gathered) reader.done();
        }
        // Every arrival is used up in full, either as items or as bytes the reader keeps.
        EXPECT_EQ(used, arrival.size());
    }
    out.partial = reader.partial();
    return out;
}

TEST(FrameReader, ItemsComeOutWholeHoweverTheBytesArrive) {
    // Lengths of every Vu30 size class: 1, 2 and 3 bytes.
    const std::vector<std::string> items{"", "a", std::string(63, 'b'), std::string(64, 'c'),
                                         std::string(16448, 'd'), "e"};
    std::vector<std::uint8_t> bytes;
    for (const auto& i : items) {
        auto f = frame(i);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{64},
                             std::size_t{1000}, bytes.size()}) {
        SCOPED_TRACE(step);
        // A limit of 20000 is above the largest item, 16448 bytes, so no item is refused.
        const Split got = split(bytes, step, 20000);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.items, items);
        EXPECT_FALSE(got.partial);
    }
}

TEST(FrameReader, ALengthOverTheLimitIsRefusedBeforeItsBytes) {
    struct Case {
        std::uint32_t length;
        std::uint32_t limit;
        std::string error;
    };
    for (const Case& c : {Case{257, 256, "deserialisation: too long, 257 > 256 bytes"},
                          Case{70000, 65536, "deserialisation: too long, 70000 > 65536 bytes"}, Case{256, 256, ""}}) {
        SCOPED_TRACE(c.length);
        // Only the length arrives (byte by byte or at once), none of the item.
        std::vector<std::uint8_t> head;
        vu30::extend_vu30(head, c.length);
        // Byte by byte and all at once must give the same refusal, made from the length alone.
        for (std::size_t step : {std::size_t{1}, head.size()}) {
            const Split got = split(head, step, c.limit);
            EXPECT_EQ(got.error, c.error);
            EXPECT_TRUE(got.items.empty());
            // partial is true exactly when no error occurred, because an accepted length leaves
            // the reader waiting for its body.
            EXPECT_EQ(got.partial, c.error.empty());
        }
    }
}

// An item held back (its receiver had no room) is offered again: gathered
// items stay until done(), in-place ones are read again from the same bytes.
TEST(FrameReader, AGatheredItemStaysUntilDone) {
    conn::FrameReader reader(100);
    const auto bytes = frame("abcdef");
    std::size_t used = 0;
    const std::span<const std::uint8_t> first(bytes.data(), 4), rest(bytes.data() + 4, bytes.size() - 4);
    // The first four bytes hold the length and the start of the body, so nothing comes out, yet
    // all four are taken.
    auto none = reader.next(first, used);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(used, 4u);
    used = 0;
    // On the second call used is already rest.size(), and the same gathered item comes back
    // without consuming more bytes.
    for (int again = 0; again < 2; ++again) {
        auto item = reader.next(rest, used);
        ASSERT_TRUE(item.has_value() && item->has_value());
        EXPECT_TRUE((*item)->gathered);
        EXPECT_EQ(std::string((*item)->bytes.begin(), (*item)->bytes.end()), "abcdef");
        EXPECT_EQ(used, rest.size());
    }
    reader.done();
    EXPECT_FALSE(reader.partial());
    // After done(), with rest already used up, there is nothing left to return.
    auto after = reader.next(rest, used);
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->has_value());
}

}  // namespace
