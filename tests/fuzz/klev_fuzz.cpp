// Feeds arbitrary bytes to the decoders of what peers send: a handshake
// request body and one item of each message family. Whatever a decoder
// accepts must encode to bytes that decode to the same encoding again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "utils/encoding/encoding.hpp"
#include "wire/klev/init/examine.hpp"
#include "wire/klev/vu30.hpp"
#include "wire/message/message.hpp"

namespace {

namespace enc = skarvelons::utils::encoding;

template <class T>
void round_trip(std::span<const std::uint8_t> bytes) {
    auto v = enc::decode<T>(bytes);
    if (!v) return;
    const auto once = enc::encode(*v);
    auto again = enc::decode<T>(once);
    if (!again || enc::encode(*again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvelons::wire;
    const std::span<const std::uint8_t> bytes(data, size);

    auto examined = klev::init::examine_body(bytes);
    if (auto* chosen = std::get_if<klev::init::Chosen>(&examined)) {
        // The chosen request, sent alone, is chosen again at index 0.
        auto request = klev::init::encode_request(chosen->request);
        if (!request) std::abort();
        auto len = klev::vu30::read_from(std::span<const std::uint8_t>(*request).subspan(4));
        if (!len) std::abort();
        auto body = std::span<const std::uint8_t>(*request).subspan(4 + len->second);
        auto again = klev::init::examine_body(body);
        auto* chosen_again = std::get_if<klev::init::Chosen>(&again);
        if (!chosen_again || chosen_again->index != 0 ||
            klev::init::encode_payload(chosen_again->request) != klev::init::encode_payload(chosen->request)) {
            std::abort();
        }
    } else {
        const auto& failure = std::get<klev::init::RawResponse>(examined);
        if (!failure.serialise()) std::abort();
    }

    round_trip<message::WorldMessage>(bytes);
    round_trip<message::MiscMessage>(bytes);
    round_trip<message::ClientTextInput>(bytes);
    round_trip<message::InputPair>(bytes);
    return 0;
}
