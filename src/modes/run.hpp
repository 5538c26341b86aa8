#pragma once
// The mode dispatcher: runs the one mode the command line chose and returns
// when it has ended. An error text is already prefixed with its context.

#include <expected>
#include <optional>
#include <string>

#include "cli/cli.hpp"

namespace skarvelons {

std::expected<void, std::string> run(std::optional<Command> command);

}  // namespace skarvelons
