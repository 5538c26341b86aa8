#include "rules/deserialise_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "utils/notation/reader.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::rules {

// The whole file, or why it cannot be read: the system's text, or ours for a
// file that is not a regular one (a FIFO would block the read for ever, a
// device such as /dev/zero never end) or is larger than MAX_CONFIG_FILE_SIZE.
std::expected<std::string, std::string> read_config_bytes(const std::string& path) {
    const auto system_error = [] { return std::error_code(errno, std::system_category()).message(); };
    // Not blocked by a FIFO without a writer; a regular file ignores the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_error());
    const auto fail = [fd](std::string cause) {
        ::close(fd);
        return std::unexpected(std::move(cause));
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(system_error());
    if (S_ISDIR(info.st_mode)) return fail(std::error_code(EISDIR, std::system_category()).message());
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    const std::string too_large = fmt::format("larger than {} bytes", MAX_CONFIG_FILE_SIZE);
    if (static_cast<std::uintmax_t>(info.st_size) > MAX_CONFIG_FILE_SIZE) return fail(too_large);
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_error());
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (bytes.size() > MAX_CONFIG_FILE_SIZE) return fail(too_large);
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
