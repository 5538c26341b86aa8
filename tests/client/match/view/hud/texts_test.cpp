// The HUD's texts and colours: ammunition counts, the match timer, label
// names and the readable colour rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/match/view/hud/ammo_status.hpp"
#include "client/match/view/hud/colours.hpp"
#include "client/match/view/hud/timer.hpp"
#include "client/match/view/hud/world_label.hpp"

namespace skarvelons::client::match::view::hud {
namespace {

using wire::timer::Counting;
using wire::timer::Format;
using wire::timer::Precision;

// Counts below 10000 are printed in full. From 10000 on, the text keeps the first two digits and
// the power of ten they were cut at, so 123456 gives 12e4 (120000, with the 3456 dropped rather
// than rounded up to 13e4) and 99999 gives 99e3. Only the largest 32-bit count, 4294967295, shows
// the infinity sign; one less still prints 42e8.
TEST(HudTexts, AmmunitionCountsKeepTwoTruncatedDigitsFromTenThousand) {
    struct Case {
        std::uint32_t count;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, {7, "7"}, {9999, "9999"}, {10000, "10e3"}, {99999, "99e3"},
                          {100000, "10e4"}, {123456, "12e4"}, {1000000, "10e5"}, {4294967294u, "42e8"},
                          {4294967295u, "\u221e"}})
        EXPECT_EQ(ammo_status::text(c.count), c.text) << c.count;
}

// Builds a timer with only the three display choices set. Every other field keeps the Timer's
// default, so each text case depends only on these three and the value.
timer::Timer hud_timer(Counting counting, Format format, Precision precision) {
    timer::Timer t;
    t.counting = counting;
    t.format = format;
    t.precision = precision;
    return t;
}

TEST(HudTexts, TimerTextsRoundTowardsTheCountingDirectionInEachFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        Counting counting;
        Format format;
        Precision precision;
        const char* text;
    };
    const Case cases[] = {
        {3725.5, Counting::Up, Format::Hmmss, Precision::Integer, "1:02:05"},
        {3725.5, Counting::Up, Format::Hmmss, Precision::Centi, "1:02:05.50"},
        {3725.5, Counting::Up, Format::Mss, Precision::Integer, "62:05"},
        {3725.5, Counting::Up, Format::S, Precision::Integer, "3725"},
        {3725.5, Counting::Down, Format::S, Precision::Integer, "3726"},
        {3599.0, Counting::Up, Format::Hmmss, Precision::Integer, "59:59"},
        {59.99, Counting::Up, Format::Mss, Precision::Integer, "59"},
        {60.0, Counting::Up, Format::Mss, Precision::Integer, "1:00"},
        {-4.25, Counting::Up, Format::S, Precision::Deci, "-4.3"},
        {-4.25, Counting::Down, Format::S, Precision::Deci, "-4.2"},
        {-0.04, Counting::Down, Format::S, Precision::Integer, "-0"},
        {0.0625, Counting::Up, Format::S, Precision::Milli, "0.062"},
        {0.0625, Counting::Down, Format::S, Precision::Milli, "0.063"},
        {1.25, Counting::Down, Format::Hmmss, Precision::Centi, "1.25"},
        {7.0, Counting::Up, Format::Mss, Precision::Deci, "7.0"},
        {std::nan(""), Counting::Up, Format::S, Precision::Integer, "NaN"},
        {inf, Counting::Up, Format::Hmmss, Precision::Centi, "\u221e"},
        {-inf, Counting::Down, Format::S, Precision::Integer, "-\u221e"},
        // far beyond 64 bits: saturates instead of wrapping
        {1e30, Counting::Up, Format::S, Precision::Integer, "18446744073709551615"},
    };
    // The counting direction is streamed as its integer so a failing case shows which rounding it
    // used.
    for (const Case& c : cases)
        EXPECT_EQ(timer::text(c.value, hud_timer(c.counting, c.format, c.precision)), c.text)
            << c.value << " counting " << static_cast<int>(c.counting);
}

TEST(HudTexts, ShownTimeRunsAheadUpToTheLimitAndNeverBackwards) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Counting counting;
        bool paused;
        double now, limit, previous, offset, shown;
    };
    const Case cases[] = {
        {Counting::Up, false, 10.0, 100.0, 10.0, 0.5, 10.5},
        {Counting::Up, false, 99.8, 100.0, 99.8, 0.5, 100.0},    // held at the limit
        {Counting::Up, false, 10.0, 100.0, 12.0, 0.5, 12.0},     // never back
        {Counting::Up, false, 10.0, inf, 10.0, 0.25, 10.25},
        {Counting::Up, false, 10.0, nan, 10.0, 1.0, 11.0},       // a limit that is no number is passed over
        {Counting::Up, false, 10.0, 100.0, nan, 1.0, 11.0},
        {Counting::Down, false, 50.0, 0.0, 50.0, 0.5, 49.5},
        {Counting::Down, false, 0.2, 0.0, 0.2, 0.5, 0.0},
        {Counting::Down, false, 50.0, 0.0, 40.0, 0.5, 40.0},
        {Counting::Up, true, 7.0, 100.0, 5.0, 0.5, 7.0},         // paused: no running ahead
        {Counting::Down, true, 7.0, 0.0, 5.0, 0.5, 5.0},
    };
    for (const Case& c : cases) {
        // Format and precision are fixed here; each case varies only counting, now, limit and
        // paused.
        timer::Timer t = hud_timer(c.counting, Format::S, Precision::Milli);
        t.now = c.now;
        t.limit = c.limit;
        t.paused = c.paused;
        EXPECT_DOUBLE_EQ(timer::displayed(t, c.previous, c.offset), c.shown)
            << "now " << c.now << " limit " << c.limit << " previous " << c.previous;
    }
}

// process drops control characters before counting, so leading newlines do not use up the twenty.
// A longer name keeps its first twenty characters and gains an ellipsis. Length is counted in
// characters, so twenty two-byte é pass whole while twenty-one are cut. Only the escape byte of a
// terminal colour sequence is removed, leaving [31m, and an invalid byte such as 0xff becomes the
// replacement character.
TEST(HudTexts, LabelNamesLoseControlCharactersAndStopAfterTwentyCharacters) {
    const std::string e_acute = "\u00e9";
    std::string twenty_e, twenty_one_e;
    for (int i = 0; i < 20; ++i) twenty_e += e_acute;
    twenty_one_e = twenty_e + e_acute;
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrst\u2026"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"Ann\nBlue", "AnnBlue"},
        {"\n\n\nabcdefghijklmnopqrst\n", "abcdefghijklmnopqrst"},  // dropped characters do not count
        {twenty_one_e, twenty_e + "\u2026"},                           // characters, not bytes
        {twenty_e, twenty_e},
        {"a\tb\x1b[31mc\r\x7f", "ab[31mc"},
        {"x\xc2\x85y", "xy"},  // U+0085, a control character of the upper range
        {"bad\xff", "bad\ufffd"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(world_label::process(c.name), c.shown) << c.name;
    // without_controls removes the same control characters but does not shorten, so all twenty-one
    // é come back.
    EXPECT_EQ(world_label::without_controls("Mallory\n[Admin] Eve\r\t" + twenty_one_e),
              "Mallory[Admin] Eve" + twenty_one_e);
}

// A colour already about half bright passes unchanged. Darker ones are scaled towards a luminance
// of one half: grey 100 becomes 127, and green 128 becomes 217. Where scaling alone cannot get
// there, the colour is also mixed with white. Pure red stays at 255 on its own channel and the
// others rise to 73, and black lands on the same 127 as grey.
TEST(HudColours, ReadableColoursAreBrightenedThenMixedTowardsWhite) {
    using colours::Rgba;
    struct Case {
        world::colour::Colour in;
        Rgba out;
    };
    const Case cases[] = {
        {{255, 255, 255}, {255, 255, 255}},
        {{200, 200, 0}, {200, 200, 0}},    // bright enough already
        {{0, 0, 0}, {127, 127, 127}},      // black: half-way to white
        {{100, 100, 100}, {127, 127, 127}},
        {{0, 128, 0}, {0, 217, 0}},        // brightened only
        {{255, 0, 0}, {255, 73, 73}},      // brightened to the top, then mixed
        {{0, 0, 255}, {111, 111, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colours::readable(c.in), c.out)
            << int(c.in.r()) << "," << int(c.in.g()) << "," << int(c.in.b());
    }
    // Every colour comes out with a luminance of about one half or more.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                // Each channel runs from 0 to 255 in steps of 15, giving 18 values per channel and
                // 5832 colours, both ends of the range included.
                const Rgba o = colours::readable(world::colour::Colour(static_cast<std::uint8_t>(r),
                                                                       static_cast<std::uint8_t>(g),
                                                                       static_cast<std::uint8_t>(b)));
                // The channel weights are 0.299, 0.587 and 0.114. The bound of 0.495 rather than
                // 0.5 leaves room for results like (0, 217, 0), whose luminance is about 0.4996.
                const float l = (0.299f * o.r + 0.587f * o.g + 0.114f * o.b) / 255.0f;
                EXPECT_GE(l, 0.495f) << r << "," << g << "," << b;
                EXPECT_EQ(o.a, 255);
            }
}

// light moves each channel half-way to 255, rounding up. So 0 becomes 128 (127.5 up, where
// readable gives black 127), 95 becomes 175 and 175 becomes 215. Alpha comes out as 255 even when
// it went in as 0.
TEST(HudColours, LightColoursGoHalfWayToWhite) {
    using colours::Rgba;
    EXPECT_EQ(colours::light(Rgba{0, 0, 0, 255}), (Rgba{128, 128, 128, 255}));
    EXPECT_EQ(colours::light(Rgba{255, 255, 255, 255}), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(colours::light(Rgba{95, 175, 255, 0}), (Rgba{175, 215, 255, 255}));
}

}  // namespace
}  // namespace skarvelons::client::match::view::hud
