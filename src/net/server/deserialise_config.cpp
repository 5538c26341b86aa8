/*
 * Turns a configuration file's bytes into a config::Config with the notation reader, prefixing any
 * reader error with "invalid config file: ".
 */
#include "net/server/deserialise_config.hpp"

#include "utils/notation/reader.hpp"

namespace skarvelons::net::server {

ConfigResult deserialise_config(std::string bytes) {
    auto config = utils::notation::from_bytes<config::Config>(bytes);
    if (!config) return std::unexpected("invalid config file: " + config.error().display());
    return std::move(*config);
}

}  // namespace skarvelons::net::server
