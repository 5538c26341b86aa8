#pragma once
// One function per mode, each in its own file of this directory; `run`
// (run.cpp) picks one. A mode returns success or its error text.

#include <expected>
#include <string>

#include "cli/cli.hpp"

namespace skarvelons::modes {

using Result = std::expected<void, std::string>;

// No subcommand: the graphical client at its title screen.
Result title();
// `play`: checks name and colour, then a singleplayer or multiplayer match.
Result play(const Command::Play& play);
// `info`: this build's information, or a server's.
Result info(const Command::Info& info);
// `server`: the dedicated server.
Result server(const ServerArgs& args);
// `save-blocks`: the block map of a configuration as an image.
Result save_blocks(const Command::SaveBlocks& save_blocks);

}  // namespace skarvelons::modes
