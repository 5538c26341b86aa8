#include "modes/modes.hpp"

#include "game/window_client.hpp"

namespace skarvelons::modes {

Result title() {
    auto root = game::data_root();
    if (!root) return std::unexpected(root.error());
    return game::run_window_client(*root);
}

}  // namespace skarvelons::modes
