#include "rules/deserialise_config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "utils/notation/reader.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::rules {

// The whole file, or the system's text for why it cannot be read.
std::expected<std::string, std::string> read_config_bytes(const std::string& path) {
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
std::string read_error_text(std::string_view path, std::string_view cause) {
    std::string shown;
    for (std::size_t pos = 0; pos < path.size();) utils::utf8::append(shown, utils::utf8::next_char(path, pos));
    return fmt::format("cannot read file \"{}\": {}", shown, cause);
}

ConfigResult load_config_sync(std::string_view path) {
    auto bytes = read_config_bytes(std::string(path));
    if (!bytes) return std::unexpected(read_error_text(path, bytes.error()));
    return deserialise_config(std::move(*bytes));
}

ConfigResult deserialise_config(std::string bytes) {
    auto config = utils::notation::from_bytes<rules::config::Config>(bytes);
    if (!config) return std::unexpected("invalid config file: " + config.error().display());
    return std::move(*config);
}

}  // namespace skarvelons::rules
