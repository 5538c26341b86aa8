#include "modes/modes.hpp"

namespace skarvelons::modes {

Result server(const ServerArgs&) { return std::unexpected(std::string("server mode is not available in this build")); }

}  // namespace skarvelons::modes
