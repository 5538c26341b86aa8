/*
 * Checks how protocol errors map onto message-stream errors, and the texts each Security level
 * shows.
 */
#include <gtest/gtest.h>

#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::test {
namespace {

using wire::klev::Error;
using wire::message_stream::MsError;
using wire::Security;

TEST(MsError, FromProtocolErrors) {
    // Disconnects stay disconnects, with or without their text.
    EXPECT_EQ(MsError::from(Error::disconnected()), MsError::disconnected());
    EXPECT_EQ(MsError::from(Error::disconnected(std::string("connection timed out"))),
              MsError::disconnected(std::string("connection timed out")));
    // An "other" protocol error passes through with its text unchanged.
    EXPECT_EQ(MsError::from(Error::other("sync sender is full")), MsError::other("sync sender is full"));
    // Other kinds become "other", with their kind name put before the text, as in
    // "deserialisation: ".
    EXPECT_EQ(MsError::from(Error::deserialisation("failed deserialising bulk update: too little data")),
              MsError::other("deserialisation: failed deserialising bulk update: too little data"));
    EXPECT_EQ(MsError::from(Error::response("unsupported request")), MsError::other("response: unsupported request"));
    // A disconnect prints as "disconnected", followed by ": " and the text when there is one.
    EXPECT_EQ(MsError::disconnected().to_string(), "disconnected");
    EXPECT_EQ(MsError::disconnected(std::string("connection timed out")).to_string(),
              "disconnected: connection timed out");
}

TEST(Security, Texts) {
    EXPECT_EQ(wire::to_string(Security::Secure), "Secure");
    EXPECT_EQ(wire::to_string(Security::Local), "Local");
    EXPECT_EQ(wire::to_string(Security::Insecure), "Insecure");
    // The text for players warns plainly when the connection is insecure.
    EXPECT_EQ(wire::player_text(Security::Secure), "Secure connection");
    EXPECT_EQ(wire::player_text(Security::Local), "Local connection");
    EXPECT_EQ(wire::player_text(Security::Insecure),
              "INSECURE connection! Chat messages can be eavesdropped.");
}

}  // namespace
}  // namespace skarvelons::test
