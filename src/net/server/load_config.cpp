/*
 * Reads the config file on the blocking pool, then parses it; a failed read, or a background job
 * that gave no result, becomes the read error text for the path.
 */
#include "net/server/load_config.hpp"

#include "net/runtime/blocking.hpp"

namespace skarvelons::net::server {

asio::awaitable<rules::ConfigResult> load_config(std::string path) {
    auto job = [path] { return rules::read_config_bytes(path); };
    auto read = net::runtime::blocking::run(std::move(job));
    std::optional<std::expected<std::string, std::string>> bytes = co_await std::move(read);
    if (!bytes) co_return std::unexpected(rules::read_error_text(path, "background task failed"));
    if (!*bytes) co_return std::unexpected(rules::read_error_text(path, bytes->error()));
    rules::ConfigResult config = rules::deserialise_config(std::move(**bytes));
    co_return config;
}

}  // namespace skarvelons::net::server
