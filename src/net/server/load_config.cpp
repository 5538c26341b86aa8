#include "net/server/load_config.hpp"

#include "utils/blocking/blocking.hpp"

namespace skarvelons::net::server {

asio::awaitable<ConfigResult> load_config(std::string path) {
    auto job = [path] { return read_config_bytes(path); };
    auto read = utils::blocking::run(std::move(job));
    std::optional<std::expected<std::string, std::string>> bytes = co_await std::move(read);
    if (!bytes) co_return std::unexpected(read_error_text(path, "background task failed"));
    if (!*bytes) co_return std::unexpected(read_error_text(path, bytes->error()));
    ConfigResult config = deserialise_config(std::move(**bytes));
    co_return config;
}

}  // namespace skarvelons::net::server
