#include "modes/modes.hpp"

#include <optional>

#include "utils/max_len.hpp"
#include "world/colour.hpp"

namespace skarvelons::modes {

namespace {

using Name = utils::max_len::MaxLenArcStr<100>;
using world::colour::Colour;

Result singleplayer(std::optional<Name>, std::optional<Colour>, bool /*spectate*/, bool /*sanity_checks*/) {
    return std::unexpected(std::string("singleplayer is not available in this build"));
}

Result multiplayer(const std::string& /*host*/, std::uint16_t /*port*/, const std::string& /*game_id*/,
                   std::optional<Name>, std::optional<Colour>, bool /*spectate*/, bool /*sanity_checks*/) {
    return std::unexpected(std::string("the client is not available in this build"));
}

}  // namespace

Result play(const Command::Play& play) {
    // Checked before anything starts; a bad name wins over a bad colour.
    std::optional<Name> name;
    if (play.name) {
        auto checked = Name::try_new(*play.name);
        if (!checked) return std::unexpected("invalid name: " + checked.error());
        name = std::move(*checked);
    }
    std::optional<Colour> colour;
    if (play.colour) {
        auto parsed = Colour::try_from(*play.colour);
        if (!parsed) return std::unexpected("invalid colour: " + parsed.error());
        colour = *parsed;
    }

    if (play.singleplayer) return singleplayer(std::move(name), colour, play.spectate, play.sanity_checks);
    auto result = multiplayer(play.host, play.port, play.game_id, std::move(name), colour, play.spectate,
                              play.sanity_checks);
    if (!result) return std::unexpected("failed starting multiplayer: " + result.error());
    return {};
}

}  // namespace skarvelons::modes
