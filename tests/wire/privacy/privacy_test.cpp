/*
 * Tests privacy configs: parsing one level, or two joined by a slash, into discoverability and
 * joinability. It also checks printing them back, the error text for bad input, and which address
 * classes each level admits.
 */
#include "wire/privacy/privacy.hpp"

#include <gtest/gtest.h>

namespace {
using namespace skarvelons::wire::privacy;
using L = PrivacyLevel;

TEST(Privacy, ParsesAndPrintsBackTheSameConfig) {
    struct Case {
        std::string text;
        L discoverability, joinability;
        std::string printed;
    };
    // Each case reparses its own printed form and must get an equal config. "none/none" and
    // "local/local" show that equal halves print as one word.
    for (const Case& c : {
             Case{"local", L::Local, L::Local, "local"},
             Case{"none", L::None, L::None, "none"},
             Case{"none/none", L::None, L::None, "none"},
             Case{"loopback/global", L::Loopback, L::Global, "loopback/global"},
             Case{"local/local", L::Local, L::Local, "local"},
             Case{"none/loopback", L::None, L::Loopback, "none/loopback"},
         }) {
        SCOPED_TRACE(c.text);
        auto config = PrivacyConfig::try_from_str(c.text);
        ASSERT_TRUE(config.has_value()) << config.error();
        EXPECT_EQ(config->discoverability, c.discoverability);
        EXPECT_EQ(config->joinability, c.joinability);
        EXPECT_EQ(config->to_string(), c.printed);
        EXPECT_EQ(PrivacyConfig::try_from_str(config->to_string()), config);
    }
}

TEST(Privacy, RefusesBadTextsWithTheFirstFault) {
    const std::string words = R"(expected "none", "loopback", "local" or "global", got )";
    struct Case {
        std::string text, error;
    };
    // Matching is exact and case-sensitive, with no trimming. With a slash, the error names the
    // failing half. Everything after the first slash is the joinability half, so
    // "none/local/global" fails on "local/global".
    for (const Case& c : {
             Case{"Local", words + "\"Local\""},
             Case{" local", words + "\" local\""},
             Case{"", words + "\"\""},
             Case{"local/", "joinability: " + words + "\"\""},
             Case{"/local", "discoverability: " + words + "\"\""},
             Case{"none/local/global", "joinability: " + words + "\"local/global\""},
             Case{"bad/worse", "discoverability: " + words + "\"bad\""},
             Case{"local/worse", "joinability: " + words + "\"worse\""},
         }) {
        SCOPED_TRACE(c.text);
        auto config = PrivacyConfig::try_from_str(c.text);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error(), c.error);
    }
    // Both words here are valid, but a discoverability above the joinability is still refused, and
    // the error names discoverability.
    auto above = PrivacyConfig::try_from_str("global/local");
    ASSERT_FALSE(above.has_value());
    EXPECT_NE(above.error().find("discoverability"), std::string::npos);
}

TEST(Privacy, LevelsAdmitClassesBelowThem) {
    // classes: loopback 0, local network 1, global 2
    const bool expected[4][3] = {{false, false, false}, {true, false, false}, {true, true, false}, {true, true, true}};
    // Both the raw byte form and the AddressClass form must agree with the table, where level n
    // admits exactly the first n classes.
    for (int level = 0; level < 4; ++level) {
        for (std::uint8_t cls = 0; cls < 3; ++cls) {
            EXPECT_EQ(admits_class(static_cast<L>(level), cls), expected[level][cls]) << level << " " << int(cls);
            EXPECT_EQ(admits(static_cast<L>(level), static_cast<skarvelons::wire::AddressClass>(cls)),
                      expected[level][cls]);
        }
    }
}

}  // namespace
