#pragma once
// What a client asks for when it joins a game: the payload of the Play
// handshake request, and what in-process connections carry unencoded.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "utils/fields.hpp"
#include "world/player/style.hpp"

namespace skarvelons::wire::klev::init {

struct PlayRequest {
    std::string game_id;
    bool spectate = false;
    world::player::style::PlayerStyle style;
    std::vector<std::uint8_t> extension;  // reserved, carried unchanged

    friend bool operator==(const PlayRequest&, const PlayRequest&) = default;

    static constexpr std::string_view type_name = "PlayRequest";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::required("game_id", &PlayRequest::game_id),
        skarvelons::utils::fields::required("spectate", &PlayRequest::spectate),
        skarvelons::utils::fields::required("style", &PlayRequest::style),
        skarvelons::utils::fields::required("extension", &PlayRequest::extension),
    };
};

}  // namespace skarvelons::wire::klev::init

namespace skarvelons::wire {
using klev::init::PlayRequest;
}
