/*
 * Sends a parsed command to its mode function: no command means the title screen, otherwise the
 * variant's held alternative picks the mode.
 */
#include "modes/run.hpp"

#include "modes/modes.hpp"

namespace skarvelons {

namespace {
// Merges several lambdas into one callable, so std::visit can pick an overload by the variant's
// held type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
}  // namespace

std::expected<void, std::string> run(std::optional<Command> command) {
    if (!command) return modes::title();
    // Every lambda returns the same expected type, which std::visit needs to compile.
    return std::visit(Overloaded{
                          [](const Command::Play& c) { return modes::play(c); },
                          [](const Command::Info& c) { return modes::info(c); },
                          [](const Command::Server& c) { return modes::server(c.args); },
                          [](const Command::SaveBlocks& c) { return modes::save_blocks(c); },
                      },
                      command->value);
}

}  // namespace skarvelons
