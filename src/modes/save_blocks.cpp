#include "modes/modes.hpp"
#include "rules/save_blocks.hpp"

namespace skarvelons::modes {

// Runs on the calling thread, without an async runtime.
Result save_blocks(const Command::SaveBlocks& args) {
    return rules::save_blocks(args.config_path, args.output_path);
}

}  // namespace skarvelons::modes
