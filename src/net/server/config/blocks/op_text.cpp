/*
 * Gives a console's text form of an `Op` by deferring wholly to `utils::debug::to_string`.
 */
#include "net/server/config/blocks/block_config.hpp"
#include "utils/debug/debug.hpp"

namespace skarvelons::net::server::config::blocks {

std::string op_text(const Op& op) { return utils::debug::to_string(op); }

}  // namespace skarvelons::net::server::config::blocks
