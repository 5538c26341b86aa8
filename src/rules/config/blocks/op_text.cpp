/*
 * Renders an operator through the debug printer for error messages.
 */
#include "rules/config/blocks/block_config.hpp"
#include "utils/debug/debug.hpp"

namespace skarvelons::rules::config::blocks {

std::string op_text(const Op& op) { return utils::debug::to_string(op); }

}  // namespace skarvelons::rules::config::blocks
