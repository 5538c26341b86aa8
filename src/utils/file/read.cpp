#include "utils/file/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

namespace skarvelons::utils::file {
namespace {

std::string too_large(std::size_t limit) { return fmt::format("larger than {} bytes", limit); }

}  // namespace

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

std::expected<int, int> open_for_reading(const char* path) {
    // O_NONBLOCK: a FIFO without a writer would hold the open for ever; a
    // regular file ignores the flag.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::optional<std::string> refusal(int fd, std::size_t limit) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return system_text(errno);
    if (S_ISDIR(info.st_mode)) return system_text(EISDIR);
    // A FIFO or a socket may block the read, a device such as /dev/zero never end.
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return too_large(limit);
    return std::nullopt;
}

std::expected<std::string, std::string> read_all(int fd, std::size_t limit) {
    std::string bytes;
    char buffer[16384];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n == 0) return bytes;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        // The file may grow while it is read.
        if (bytes.size() > limit) return std::unexpected(too_large(limit));
    }
}

std::expected<std::string, std::string> read_whole(const char* path, std::size_t limit) {
    const auto fd = open_for_reading(path);
    if (!fd) return std::unexpected(system_text(fd.error()));
    auto bytes = [&]() -> std::expected<std::string, std::string> {
        if (auto refused = refusal(*fd, limit)) return std::unexpected(std::move(*refused));
        return read_all(*fd, limit);
    }();
    ::close(*fd);
    return bytes;
}

}  // namespace skarvelons::utils::file
