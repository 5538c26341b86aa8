/*
 * Checks how a protocol error becomes a stream error. Disconnections keep their kind and optional
 * reason, and other errors pass through unchanged. Deserialisation and response errors become
 * plain other errors whose text starts with their kind. The printed form of a disconnection is
 * checked with and without a reason.
 */
#include <gtest/gtest.h>

#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::test {
namespace {

using wire::klev::Error;
using wire::message_stream::MsError;

TEST(MsError, FromProtocolErrors) {
    EXPECT_EQ(MsError::from(Error::disconnected()), MsError::disconnected());
    EXPECT_EQ(MsError::from(Error::disconnected(std::string("connection timed out"))),
              MsError::disconnected(std::string("connection timed out")));
    // Only a disconnection keeps its own kind. Every other protocol error lands in other, so
    // callers can branch on two cases.
    EXPECT_EQ(MsError::from(Error::other("sync sender is full")), MsError::other("sync sender is full"));
    EXPECT_EQ(MsError::from(Error::deserialisation("failed deserialising bulk update: too little data")),
              MsError::other("deserialisation: failed deserialising bulk update: too little data"));
    EXPECT_EQ(MsError::from(Error::response("unsupported request")), MsError::other("response: unsupported request"));
    EXPECT_EQ(MsError::disconnected().to_string(), "disconnected");
    EXPECT_EQ(MsError::disconnected(std::string("connection timed out")).to_string(),
              "disconnected: connection timed out");
}

}  // namespace
}  // namespace skarvelons::test
