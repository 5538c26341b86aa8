// Items framed in place: the same bytes as a Vu30 length written before a
// separate encoding, whatever the length's size.
#include "net/klev/conn/conn.hpp"
#include "wire/klev/vu30.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace skarvelons::test {
namespace {

namespace conn = net::klev::conn;
namespace vu30 = wire::klev::vu30;

TEST(KlevFraming, InPlaceFramesMatchALengthThenTheEncoding) {
    // Payload sizes around each change of the length's size (1, 2, 3 bytes).
    const std::size_t sizes[] = {0, 1, 61, 62, 63, 64, 200, 16445, 16446, 16447, 16448, 70000};
    for (const std::size_t lead : {std::size_t{0}, std::size_t{5}}) {
        std::vector<std::uint8_t> framed(lead, 0xEE);
        std::vector<std::uint8_t> want(lead, 0xEE);
        for (const std::size_t size : sizes) {
            std::vector<std::uint8_t> value(size);
            for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<std::uint8_t>(i * 31 + size);
            ASSERT_TRUE(conn::append_framed(framed, value).has_value()) << size;
            const auto encoded = utils::encoding::encode(value);
            vu30::extend_vu30(want, static_cast<std::uint32_t>(encoded.size()));
            want.insert(want.end(), encoded.begin(), encoded.end());
            ASSERT_EQ(framed, want) << "payload " << size << " after " << lead << " bytes";
        }
        // And it reads back item by item.
        std::span<const std::uint8_t> rest(framed);
        rest = rest.subspan(lead);
        for (const std::size_t size : sizes) {
            auto len = vu30::read_from(rest);
            ASSERT_TRUE(len.has_value());
            rest = rest.subspan(len->second);
            auto item = utils::encoding::decode<std::vector<std::uint8_t>>(rest.first(len->first.get()));
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(item->size(), size);
            rest = rest.subspan(len->first.get());
        }
        EXPECT_TRUE(rest.empty());
    }
}

}  // namespace
}  // namespace skarvelons::test
