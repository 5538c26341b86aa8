#pragma once
// The graphical client's entry forms and its run. Each form finds the data
// root and loads the settings, may connect (before any window exists), and
// hands everything to `Game::run`, which owns the window, the event loop
// and the states until the client has shut down.
//
// The synchronous forms (`title`, `singleplayer`, `multiplayer`) each run on
// a runtime of their own whose calling thread (the main thread) drives the
// body: the window and its loop live there, background jobs on the workers.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "client/shell/endpoint_container.hpp"
#include "client/shell/state.hpp"
#include "client/shell/state_manager.hpp"
#include "utils/max_len.hpp"
#include "world/colour.hpp"

namespace skarvelons::client::shell {

using Result = std::expected<void, std::string>;
using PlayerName = utils::max_len::MaxLenArcStr<100>;

struct FsAndConfig {
    std::filesystem::path data_root;
    std::shared_ptr<SettingsCell> settings;
};

// How long the shut-down waits for the last settings save.
inline constexpr std::chrono::seconds settings_save_limit{15};

struct Game {
    // The title screen.
    static Result title();
    // A match against a game inside this process.
    static Result singleplayer(bool spectate, std::optional<PlayerName> name, std::optional<world::Colour> colour,
                               bool sanity_checks);
    // A match against the server at host and port.
    static Result multiplayer(std::string host, std::string game_id, std::uint16_t port, bool spectate,
                              std::optional<PlayerName> name, std::optional<world::Colour> colour,
                              bool sanity_checks);

    // The data root and the settings of this run (created with the defaults
    // when missing). Error: "cannot get path of executable: ...".
    static asio::awaitable<std::expected<FsAndConfig, std::string>> create_fs_and_config();

    // The client from the first frame to the end of its shut-down. `factory`
    // builds the states (the client's own screens when not given).
    static asio::awaitable<Result> run(asio::any_io_executor executor, StateId first, Payload payload,
                                       std::filesystem::path data_root, EndpointContainer endpoints,
                                       std::shared_ptr<SettingsCell> settings, StateFactory factory = {});
};

// The client's screens by id; screens this build does not have are pages
// that say so. The match and the settings screen read asset files: one they
// cannot load is the error.
StateResult build_state(StateId id, GameContext& ctx);

}  // namespace skarvelons::client::shell
