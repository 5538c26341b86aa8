#pragma once
// Parsing a whole world-configuration file: a Config, or "invalid config
// file: " followed by the reader's line, column and message.

#include <expected>
#include <string>

#include "net/server/config/config.hpp"

namespace skarvelons::net::server {

using ConfigResult = std::expected<config::Config, std::string>;

ConfigResult deserialise_config(std::string bytes);

}  // namespace skarvelons::net::server
