/*
 * Checks Hostname::try_new, which accepts only lowercase ASCII letters, digits, hyphens and dots,
 * up to 253 bytes, and otherwise returns a fixed error text. It also checks ordering.
 */
#include "wire/hostname/hostname.hpp"

#include <gtest/gtest.h>

namespace {
using skarvelons::wire::hostname::Hostname;

TEST(Hostname, Validates) {
    const std::string bad_chars = "expected lowercase ASCII letters, digits, hyphens and dots";
    const std::string too_long = "too long, expected at most 253 bytes";
    struct Case {
        std::string text;
        std::string error;  // empty: valid
    };
    for (const Case& c : {
             Case{"play-1.example.org", ""},
             Case{"", ""},
             Case{".-..x-", ""},
             Case{std::string(253, 'a'), ""},
             Case{std::string(254, 'a'), too_long},
             Case{std::string(254, 'A'), too_long},  // length first
             Case{"Example.org", bad_chars},
             Case{"under_score", bad_chars},
             Case{"caf\xc3\xa9", bad_chars},
             Case{"a b", bad_chars},
             Case{std::string("a\0b", 3), bad_chars},
         }) {
        // Traces by size, since some texts are 253 or 254 bytes or hold a NUL byte. Per the cases,
        // an empty text and labels made of dots and hyphens are accepted. For a 254-byte uppercase
        // text the length error wins, so length is checked before characters.
        SCOPED_TRACE(c.text.size());
        auto h = Hostname::try_new(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(h.has_value()) << h.error();
            EXPECT_EQ(h->view(), c.text);
        } else {
            ASSERT_FALSE(h.has_value());
            EXPECT_EQ(h.error(), c.error);
        }
    }
}

// Ordering is bytewise, with a prefix sorting before any longer text. The empty hostname sorts
// first.
TEST(Hostname, OrdersBytewiseWithPrefixesFirst) {
    auto h = [](const char* s) { return *Hostname::try_new(s); };
    EXPECT_LT(h("a"), h("ab"));
    EXPECT_LT(h("ab"), h("b"));
    EXPECT_LT(h(""), h("0"));
}

}  // namespace
