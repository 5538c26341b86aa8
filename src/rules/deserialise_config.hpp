#pragma once
// Loading world configurations: the whole file (a regular file of at most
// 1 MiB) is read, then parsed in one pass. Errors are texts: "cannot read
// file \"<path>\": <cause>" or
// "invalid config file: <line>:<column>: <message>". Nothing is kept between
// loads; callers put their own prefix in front.

#include <cstddef>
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

// Larger configuration files are refused unread.
inline constexpr std::size_t MAX_CONFIG_FILE_SIZE = 1 << 20;

// The whole file, or why it cannot be read: the system's text, "not a
// regular file" (a FIFO, a device, a socket) or "larger than 1048576 bytes".
std::expected<std::string, std::string> read_config_bytes(const std::string& path);
// "cannot read file \"<path>\": <cause>", bytes of the path that are not
// UTF-8 shown as U+FFFD.
std::string read_error_text(std::string_view path, std::string_view cause);

}  // namespace skarvelons::rules
