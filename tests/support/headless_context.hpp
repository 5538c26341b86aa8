#pragma once
// The client context of a test without window, display or GUI: default
// settings, endpoints and background jobs on `executor`.

#include <filesystem>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "client/settings/config.hpp"
#include "client/shell/state.hpp"

namespace skarvelons::test {

inline client::shell::GameContext headless_context(const asio::any_io_executor& executor,
                                                   std::filesystem::path data_root = {}) {
    return {.window = {},
            .display = {},
            .gui = {},
            .final_tasks = {},
            .data_root = std::move(data_root),
            .settings = std::make_shared<client::shell::SettingsCell>(client::settings::Config::defaults()),
            .endpoints = client::shell::EndpointContainer(executor),
            .executor = executor,
            .player_gfx = {}};
}

}  // namespace skarvelons::test
