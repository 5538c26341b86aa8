/*
 * Builds each client screen from one compile-time table with one row per shell state id, holding
 * the id, a name for log lines and a plain function that makes the state from the shared
 * GameContext. The shell reaches the table only through state_name and build_state, which index it
 * directly by id, so a compile-time check holds that row i carries id i. Builders that can fail
 * return their error through StateResult instead of a state. An id past the table gets the name
 * "unknown" and an Unavailable screen.
 */
#include "client/screens.hpp"

#include <array>

#include "client/match/playing.hpp"
#include "client/match/view/match_renderer.hpp"
#include "client/menus/about.hpp"
#include "client/menus/menu_state.hpp"
#include "client/menus/play_selection/common.hpp"
#include "client/menus/play_selection/create_local.hpp"
#include "client/menus/play_selection/enter_address.hpp"
#include "client/menus/play_selection/local.hpp"
#include "client/menus/play_selection/online.hpp"
#include "client/menus/play_selection/play_selection.hpp"
#include "client/menus/settings_screen/settings_state.hpp"
#include "client/menus/title.hpp"
#include "client/shell/game.hpp"
#include "wire/info/info.hpp"

namespace skarvelons::client {

namespace {

namespace ps = menus::play_selection;
namespace state_id = shell::state_id;
using shell::GameContext;
using shell::GameState;
using shell::StateResult;

// Wraps a page type in CommonState and forwards the page's constructor arguments, so the
// server-list, address and create-server screens share one wrapper.
template <class Page, class... A>
std::unique_ptr<GameState> list_page(A&&... args) {
    return std::make_unique<ps::common::CommonState<Page>>(std::forward<A>(args)...);
}

// Rows must stay in id order, because lookups index by id; in_id_order below checks this.
constexpr std::array<Screen, shell::state_count> table{{
    {state_id::title, "title", [](GameContext&) -> StateResult {
         return std::make_unique<menus::title::Title>();
     }},
    {state_id::play_selection, "play selection", [](GameContext&) -> StateResult {
         return std::make_unique<ps::PlaySelection>();
     }},
    {state_id::online, "online servers",
     [](GameContext&) -> StateResult { return list_page<ps::online::PsOnline>(); }},
    {state_id::local, "LAN servers",
     [](GameContext&) -> StateResult { return list_page<ps::local::PsLocal>(); }},
    {state_id::enter_address, "enter address",
     [](GameContext& ctx) -> StateResult {
         // The enter-address page starts from the port last saved in the settings' gui record.
         return list_page<ps::enter_address::PsEnterAddress>(ctx.settings->borrow()->gui.port);
     }},
    {state_id::create_local, "create local server",
     [](GameContext& ctx) -> StateResult {
         return list_page<ps::create_local::PsCreateLocal>(ctx, ctx.data_root);
     }},
    {state_id::playing, "match", [](GameContext& ctx) -> StateResult {
         // Building the view can fail, and the match screen's header says this happens when asset
         // files cannot be loaded; the error is passed on unchanged, so no match state is made
         // without a view.
         auto view = match::view::View::try_create(ctx);
         if (!view) return std::unexpected(view.error());
         return std::make_unique<match::Playing>(std::move(*view));
     }},
    {state_id::settings, "settings",
     [](GameContext& ctx) -> StateResult { return menus::settings_screen::SettingsState::try_new(ctx); }},
    {state_id::about, "about", [](GameContext& ctx) -> StateResult {
         return std::make_unique<menus::about::About>(wire::info::Info::this_build(),
                                                      menus::about::documentation_url(ctx.data_root));
     }},
}};

// Runs at compile time and returns false at the first row whose id differs from its index, for
// example if the settings and about rows were swapped.
constexpr bool in_id_order() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].id != i) return false;
    }
    return true;
}
static_assert(in_id_order(), "the screen table is indexed by id");

}  // namespace

std::span<const Screen> screens() { return table; }

}  // namespace skarvelons::client

namespace skarvelons::client::shell {

// The bounds check keeps an out-of-range id from reading past the table, so log lines show
// "unknown" instead.
std::string_view state_name(StateId id) { return id < table.size() ? table[id].name : "unknown"; }

StateResult build_state(StateId id, GameContext& ctx) {
    // Each call builds a new state; an unknown id gets a placeholder screen rather than an error.
    if (id < table.size()) return table[id].make(ctx);
    return std::make_unique<menus::Unavailable>("Unknown Screen");
}

}  // namespace skarvelons::client::shell
