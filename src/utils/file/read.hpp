#pragma once
// Reading small files whole (configurations, settings) without trusting what
// the path names: a FIFO is opened without waiting for a writer and refused,
// like a device or a socket, and a file above the caller's limit is refused
// unread. Causes are short texts for the caller to put behind its own prefix.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace skarvelons::utils::file {

// The system's text for an error number.
std::string system_text(int error);

// A descriptor open for reading, or errno. Never waits on a FIFO.
std::expected<int, int> open_for_reading(const char* path);

// Why the open file may not be read whole: "not a regular file",
// "larger than <limit> bytes", the system's text for a folder or a failed
// look; nothing when it may.
std::optional<std::string> refusal(int fd, std::size_t limit);

// Everything from the start of a file `refusal` accepted; refused when it
// grows past `limit` meanwhile.
std::expected<std::string, std::string> read_all(int fd, std::size_t limit);

// The three above in turn, the file closed on every path out.
std::expected<std::string, std::string> read_whole(const char* path, std::size_t limit);

}  // namespace skarvelons::utils::file
