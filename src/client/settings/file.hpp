#pragma once
// The settings file on the async runtime: its blocking work runs on the
// blocking pool. Log target: skarvelons::game::config.

#include <expected>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "client/settings/config.hpp"

namespace skarvelons::client::settings {

// Config::load_sync on the blocking pool.
asio::awaitable<LoadResult> load(std::filesystem::path path, LockClock clock = std::chrono::steady_clock::now);

// The settings of this run: the file's record; the defaults, saved as a new
// file, when there is none; the defaults, leaving the file as it is until
// the first save (which keeps a copy of it), when it cannot be loaded, a
// file another program keeps locked past the lock's wait included. Never
// fails; problems are logged.
asio::awaitable<Config> load_or_create(std::filesystem::path data_root,
                                       LockClock clock = std::chrono::steady_clock::now);

// SerialisedConfig::save_sync on the blocking pool.
asio::awaitable<std::expected<void, std::string>> save(SerialisedConfig config, std::filesystem::path data_root);

// Error: "cannot serialise config: " or "cannot save config: " and the cause.
asio::awaitable<std::expected<void, std::string>> serialise_and_save(Config config, std::filesystem::path data_root);

}  // namespace skarvelons::client::settings
