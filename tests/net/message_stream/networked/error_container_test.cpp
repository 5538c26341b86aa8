/*
 * Checks that the error container keeps only its first error and gives a plain disconnect while
 * empty.
 */
#include <gtest/gtest.h>

#include "net/message_stream/networked/error_container.hpp"

namespace skarvelons::test {
namespace {

namespace networked = net::message_stream::networked;

TEST(ErrorContainer, EmptyIsAPlainDisconnectAndTheFirstErrorStays) {
    networked::ErrorContainer errors;
    EXPECT_EQ(errors.get(), wire::klev::Error::disconnected());
    errors.insert(wire::klev::Error::deserialisation("too long, 257 > 256 bytes"));
    errors.insert(wire::klev::Error::disconnected());
    errors.insert(wire::klev::Error::network("other QUIC error: closed"));
    // The deserialisation error was inserted first, so the later disconnect and network errors do
    // not replace it.
    EXPECT_EQ(errors.get().to_string(), "deserialisation: too long, 257 > 256 bytes");
}

}  // namespace
}  // namespace skarvelons::test
