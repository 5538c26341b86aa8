#include "modes/modes.hpp"

namespace skarvelons::modes {

Result title() { return std::unexpected(std::string("the graphical client is not available in this build")); }

}  // namespace skarvelons::modes
