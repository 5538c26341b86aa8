/*
 * Checks the short name and the player-facing text of each security level; only the insecure text
 * warns that chat can be eavesdropped.
 */
#include <gtest/gtest.h>

#include "wire/security.hpp"

namespace skarvelons::test {
namespace {

using wire::Security;

TEST(Security, Texts) {
    EXPECT_EQ(wire::to_string(Security::Secure), "Secure");
    EXPECT_EQ(wire::to_string(Security::Local), "Local");
    EXPECT_EQ(wire::to_string(Security::Insecure), "Insecure");
    EXPECT_EQ(wire::player_text(Security::Secure), "Secure connection");
    EXPECT_EQ(wire::player_text(Security::Local), "Local connection");
    EXPECT_EQ(wire::player_text(Security::Insecure),
              "INSECURE connection! Chat messages can be eavesdropped.");
}

}  // namespace
}  // namespace skarvelons::test
