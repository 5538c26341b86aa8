/*
 * Maps each state id to a newly built screen object and never reports a failure. Menus get what
 * they need from the context: enter_address gets the port from the GUI settings, read once at
 * construction. create_local gets the context and data folder, settings gets the context, and
 * playing gets a view built from the context. About gets this build's information. Any other id
 * gets an "Unknown Screen" page that offers a way back instead of failing.
 */
#include "game/game.hpp"
#include "gui/about.hpp"
#include "gui/menu_state.hpp"
#include "gui/play_selection/common.hpp"
#include "gui/play_selection/create_local.hpp"
#include "gui/play_selection/local.hpp"
#include "gui/play_selection/enter_address.hpp"
#include "gui/play_selection/online.hpp"
#include "gui/play_selection/play_selection.hpp"
#include "gui/settings/settings_state.hpp"
#include "gui/title.hpp"
#include "net/info/info.hpp"
#include "playing/playing.hpp"
#include "playing/view/view.hpp"

namespace skarvelons::game {

std::unique_ptr<GameState> build_state(StateId id, GameContext& ctx) {
    switch (id) {
    case state_id::title: return std::make_unique<gui::title::Title>();
    case state_id::play_selection: return std::make_unique<gui::play_selection::PlaySelection>();
    case state_id::online:
        return std::make_unique<gui::play_selection::common::CommonState<gui::play_selection::online::PsOnline>>();
    case state_id::local:
        return std::make_unique<gui::play_selection::common::CommonState<gui::play_selection::local::PsLocal>>();
    case state_id::enter_address:
        return std::make_unique<
            gui::play_selection::common::CommonState<gui::play_selection::enter_address::PsEnterAddress>>(
            ctx.settings->borrow()->gui.port);
    case state_id::create_local:
        return std::make_unique<
            gui::play_selection::common::CommonState<gui::play_selection::create_local::PsCreateLocal>>(
            ctx, ctx.data_root);
    case state_id::playing:
        return std::make_unique<playing::Playing>(std::make_unique<playing::view::View>(ctx));
    case state_id::settings: return std::make_unique<gui::settings::SettingsState>(ctx);
    case state_id::about: return std::make_unique<gui::about::About>(net::info::Info::this_build(),
                                                         gui::about::documentation_url(ctx.data_root));
    default: break;
    }
    // Reached only for ids outside the cases above.
    return std::make_unique<gui::Unavailable>("Unknown Screen");
}

}  // namespace skarvelons::game
