#pragma once
// Loading world configurations on the async runtime; the texts are those of
// `load_config_sync` (deserialise_config.hpp).

#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "rules/deserialise_config.hpp"

namespace skarvelons::net::server {

// Reads the file on the blocking pool and parses it on the calling task.
asio::awaitable<rules::ConfigResult> load_config(std::string path);

}  // namespace skarvelons::net::server
