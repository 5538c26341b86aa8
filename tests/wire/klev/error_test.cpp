/*
 * Pins the display text of the klev protocol Error. Each kind has its prefix: response, invalid
 * data, network error, serialisation, deserialisation. A colon and the message follow.
 * disconnected has no prefix when no message is given. other shows its message alone. The test
 * also covers mapping QUIC connection errors and encoding faults into these kinds.
 */
#include "wire/klev/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace skarvelons::wire::klev;
namespace enc = skarvelons::utils::encoding;

TEST(ProtocolError, DisplayTexts) {
    struct Case {
        Error e;
        const char* want;
    };
    const Case cases[] = {
        {Error::response("unsupported request"), "response: unsupported request"},
        {Error::invalid_data("wrong magic"), "invalid data: wrong magic"},
        {Error::disconnected(), "disconnected"},
        {Error::disconnected("connection timed out"), "disconnected: connection timed out"},
        {Error::network("x"), "network error: x"},
        {Error::serialisation("vu30 too large"), "serialisation: vu30 too large"},
        {Error::deserialisation("y"), "deserialisation: y"},
        {Error::other("sync sender is full"), "sync sender is full"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.to_string(), c.want);
}

// Protocol violation, close by the transport and other QUIC errors become network errors with a
// fixed phrase before the given text.
TEST(ProtocolError, FromConnection) {
    using K = ConnectionError::Kind;
    EXPECT_EQ(Error::from_connection({K::ProtocolViolation, "t"}).to_string(),
              "network error: peer violated QUIC protocol: t");
    EXPECT_EQ(Error::from_connection({K::ConnectionClosed, "f"}).to_string(), "network error: connection closed: f");
    // An application close is a disconnect, not a network error. Its text is reported as the
    // server's reason.
    const Error app = Error::from_connection({K::ApplicationClosed, "server shutting down"});
    EXPECT_EQ(app.kind(), Error::Kind::Disconnected);
    EXPECT_EQ(app.to_string(), "disconnected: server closed, reason provided: server shutting down");
    // A timeout maps to a disconnect with its own fixed text, and the empty text passed in is not
    // used.
    EXPECT_EQ(Error::from_connection({K::TimedOut, ""}).to_string(), "disconnected: connection timed out");
    EXPECT_EQ(Error::from_connection({K::Other, "reset"}).to_string(), "network error: other QUIC error: reset");
}

TEST(ProtocolError, EncodingFaults) {
    EXPECT_EQ(Error::encoding_to_string(enc::Error::byte_limit()), "byte limit reached");
    EXPECT_EQ(Error::encoding_to_string(enc::Error::trailing_bytes()),
              "Slice had bytes remaining after deserialization");
    EXPECT_EQ(Error::from_encoding(enc::Error::custom("string too long")).to_string(),
              "deserialisation: string too long");
}
}  // namespace
