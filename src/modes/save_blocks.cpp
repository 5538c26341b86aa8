#include "modes/modes.hpp"

namespace skarvelons::modes {

// Runs on the calling thread, without an async runtime.
Result save_blocks(const Command::SaveBlocks&) {
    return std::unexpected(std::string("save-blocks mode is not available in this build"));
}

}  // namespace skarvelons::modes
