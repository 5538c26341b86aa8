/*
 * Checks the optional player name and colour from the command line, then starts a singleplayer or
 * multiplayer game with them. Only a multiplayer error gets a context prefix.
 */
#include "modes/modes.hpp"

#include <optional>

#include "client/shell/game.hpp"
#include "utils/max_len.hpp"
#include "world/colour.hpp"

namespace skarvelons::modes {

namespace {

using Name = client::shell::PlayerName;
using world::colour::Colour;

}  // namespace

Result play(const Command::Play& play) {
    // Checked before anything starts; a bad name wins over a bad colour.
    std::optional<Name> name;
    // An absent name or colour stays empty and is passed on as such; only a given one is checked.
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

    // The singleplayer result is returned unchanged, with no prefix. Host, game id and port are
    // used only on the multiplayer path.
    if (play.singleplayer) return client::shell::Game::singleplayer(play.spectate, std::move(name), colour, play.sanity_checks);
    auto result = client::shell::Game::multiplayer(play.host, play.game_id, play.port, play.spectate, std::move(name), colour,
                                          play.sanity_checks);
    if (!result) return std::unexpected("failed starting multiplayer: " + result.error());
    return {};
}

}  // namespace skarvelons::modes
