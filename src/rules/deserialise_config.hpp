#pragma once
// Loading world configurations: the whole file is read, then parsed in one
// pass. Errors are texts: "cannot read file \"<path>\": <cause>" or
// "invalid config file: <line>:<column>: <message>". Nothing is kept between
// loads; callers put their own prefix in front.

#include <expected>
#include <string>
#include <string_view>

#include "rules/config/config.hpp"

namespace skarvelons::rules {

using ConfigResult = std::expected<rules::config::Config, std::string>;

// Parses a whole file's bytes.
ConfigResult deserialise_config(std::string bytes);

// Reads the file on the calling thread, then parses it.
ConfigResult load_config_sync(std::string_view path);

// The whole file, or the system's text for why it cannot be read.
std::expected<std::string, std::string> read_config_bytes(const std::string& path);
// "cannot read file \"<path>\": <cause>", bytes of the path that are not
// UTF-8 shown as U+FFFD.
std::string read_error_text(std::string_view path, std::string_view cause);

}  // namespace skarvelons::rules
