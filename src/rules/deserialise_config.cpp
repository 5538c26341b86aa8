/*
 * Loads a world configuration. load_config_sync reads the file with a size limit and wraps a read
 * failure in a message naming the path. deserialise_config parses the bytes into a Config and
 * prefixes any parse error.
 */
#include "rules/deserialise_config.hpp"

#include <fmt/format.h>

#include "utils/file/read.hpp"
#include "utils/notation/reader.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::rules {

std::expected<std::string, std::string> read_config_bytes(const std::string& path) {
    return utils::file::read_whole(path.c_str(), MAX_CONFIG_FILE_SIZE);
}

// The path as given, bytes that are not UTF-8 shown as U+FFFD.
std::string read_error_text(std::string_view path, std::string_view cause) {
    std::string shown;
    // next_char moves pos past each character it decodes, and append writes that character back,
    // so the message holds valid UTF-8 even when the path does not.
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
    // The parser's own error text is kept whole; only the fixed prefix is added here.
    if (!config) return std::unexpected("invalid config file: " + config.error().display());
    return std::move(*config);
}

}  // namespace skarvelons::rules
