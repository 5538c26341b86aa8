#include "net/server/load_config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "utils/blocking/blocking.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::net::server {
namespace {

// The whole file, or the system's text for why it cannot be read.
std::expected<std::string, std::string> read_file(const std::string& path) {
    const auto system_error = [] { return std::error_code(errno, std::system_category()).message(); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error());
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            auto cause = system_error();
            ::close(fd);
            return std::unexpected(std::move(cause));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The path as given, bytes that are not UTF-8 shown as U+FFFD.
std::string read_error(std::string_view path, std::string_view cause) {
    std::string shown;
    for (std::size_t pos = 0; pos < path.size();) utils::utf8::append(shown, utils::utf8::next_char(path, pos));
    return fmt::format("cannot read file \"{}\": {}", shown, cause);
}

}  // namespace

ConfigResult load_config_sync(std::string_view path) {
    auto bytes = read_file(std::string(path));
    if (!bytes) return std::unexpected(read_error(path, bytes.error()));
    return deserialise_config(std::move(*bytes));
}

asio::awaitable<ConfigResult> load_config(std::string path) {
    auto job = [path] { return read_file(path); };
    auto read = utils::blocking::run(std::move(job));
    std::optional<std::expected<std::string, std::string>> bytes = co_await std::move(read);
    if (!bytes) co_return std::unexpected(read_error(path, "background task failed"));
    if (!*bytes) co_return std::unexpected(read_error(path, bytes->error()));
    ConfigResult config = deserialise_config(std::move(**bytes));
    co_return config;
}

}  // namespace skarvelons::net::server
