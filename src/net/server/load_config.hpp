#pragma once
// Loading world configurations: the whole file is read, then parsed in one
// pass. Errors are texts: "cannot read file \"<path>\": <cause>" or
// "invalid config file: <line>:<column>: <message>". Nothing is kept between
// loads; callers put their own prefix in front.

#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "net/server/deserialise_config.hpp"

namespace skarvelons::net::server {

// Reads the file on the calling thread, then parses it.
ConfigResult load_config_sync(std::string_view path);

// Reads the file on the blocking pool and parses it on the calling task.
asio::awaitable<ConfigResult> load_config(std::string path);

}  // namespace skarvelons::net::server
