/*
 * Lists server config files from the data root's configs folder, lets the player pick one and
 * start a hosted server from it, then shows how others can reach that server and joins it
 * in-process. Two background tasks are polled at the start of each frame. config_task_ fills
 * configs_, which is pending, listed or failed; start_task_ yields the hosted server. While
 * hosted_server_ is set, the page shows the hosted view instead of the config list, and stopping
 * the server returns to the list. As a CommonGs screen, its back, leave and join outcome are
 * handled by `after_pass`.
 */
#include "client/menus/play_selection/create_local.hpp"

#include <dirent.h>

#include <imgui.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "client/gui/fonts.hpp"
#include "client/gui/layout_job_helper.hpp"
#include "client/gui/style.hpp"
#include "client/menus/play_selection/discovery.hpp"
#include "log/log.hpp"
#include "net/runtime/blocking.hpp"
#include "net/server/load_config.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::client::menus::play_selection::create_local {

namespace {

namespace fs = std::filesystem;

// A path as text, bytes that are not UTF-8 replaced.
std::string shown(const fs::path& path) {
    // These are the path's bytes as the system holds them, which need not be valid UTF-8.
    const std::string& bytes = path.native();
    std::string out;
    // next_char moves pos past what it consumed, so the loop walks the whole byte string once.
    for (std::size_t pos = 0; pos < bytes.size();) utils::utf8::append(out, utils::utf8::next_char(bytes, pos));
    return out;
}

// The names in one folder as the system lists them, or the error text.
std::expected<std::vector<std::string>, std::string> list_names(const fs::path& folder) {
    // A null result leaves the reason in errno, which the error text reports.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return std::unexpected(fmt::format("failed opening config directory (path = \"{}\"): {}", shown(folder),
                                           std::strerror(errno)));
    }
    // The unique_ptr closes the folder on every return path, including a read error partway
    // through.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure. Clearing errno first is the only
        // way to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) return std::unexpected(fmt::format("failed reading directory contents: {}", std::strerror(errno)));
            break;
        }
        const std::string_view name = entry->d_name;
        // The folder's self and parent entries are skipped.
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    return names;
}

void title() {
    gui::style::heading("Create Local Server", gui::style::screen_title, true, true);
}

bool spectate_and_join(settings::Config& settings, bool enabled) {
    gui::style::vertical_space(30.0f);
    // The checkbox edits the setting in place; a change also marks the settings as changed.
    if (gui::style::checkbox("Join as Spectator", settings.gui.spectate)) settings.changed = true;
    gui::style::vertical_space(15.0f);
    // The button label follows the spectate setting, and the button stays disabled while `enabled`
    // is false.
    return gui::style::button(settings.gui.spectate ? "Spectate" : "Play", enabled, 24.0f);
}

}  // namespace

// A name is accepted only if it is valid UTF-8, has a last dot that is not its first character,
// and has an extension after that dot equal in length and letters to CONFIG_EXTENSION. Hidden
// names such as ".x" and names ending in a dot are rejected. For "a.b.c", only "c" is tested.
bool listed_name(std::string_view name) {
    if (!utils::utf8::is_valid(name)) return false;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() != CONFIG_EXTENSION.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = extension[i];
        // Only ASCII capitals are folded. CONFIG_EXTENSION is compared as written, so it must be
        // lower-case for upper-case names to match.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != CONFIG_EXTENSION[i]) return false;
    }
    return true;
}

asio::awaitable<std::expected<ConfigMap, std::string>> load_configs(std::vector<fs::path> folders) {
    ConfigMap map;
    for (const fs::path& folder : folders) {
        // Listing the folder is blocking, so it runs through the blocking runner. The lambda
        // captures the folder by copy so that it outlives this loop step.
        auto listing = net::runtime::blocking::run([folder] { return list_names(folder); });
        auto names = co_await std::move(listing);
        // An empty outer result means the blocking job produced nothing at all, which is different
        // from the listing failing with its own error.
        if (!names) co_return std::unexpected(std::string("failed reading directory contents: the listing did not finish"));
        if (!*names) co_return std::unexpected(std::move(names->error()));
        for (std::string& name : **names) {
            if (!listed_name(name)) continue;
            fs::path path = folder / name;
            // A file that fails to load does not fail the list. Its error is stored in the entry,
            // and only listing errors and duplicate paths end the whole load.
            auto load = net::server::load_config(path.string());
            auto config = co_await std::move(load);
            if (map.contains(path)) {
                co_return std::unexpected(fmt::format(
                    "duplicate path (path = \"{}\") found when traversing directory, this shouldn't happen", shown(path)));
            }
            // Entries are keyed by full path; the file name is kept for labels and the combo
            // preview.
            map.emplace(std::move(path), ConfigEntry{std::move(config), std::move(name)});
        }
    }
    co_return map;
}

std::string entry_label(const ConfigEntry& entry) {
    // For example, a broken "x" gives "x (error)", an empty discovery name gives just "x", and the
    // name "Arena" gives "Arena (x)".
    if (!entry.config) return entry.file_name + " (error)";
    const std::string_view name = entry.config->discovery.name.view();
    if (name.empty()) return entry.file_name;
    return fmt::format("{} ({})", name, entry.file_name);
}

Status status_text(bool lan_discovery, std::uint16_t port) {
    // LAN discovery and the preferred port decide which of the four messages is used; only the
    // case with both counts as a full success.
    const bool default_port = port == net::server::hosted::PREFERRED_PORT;
    if (lan_discovery && default_port) return {"Success! ", true, "Server has been successfully created!"};
    if (lan_discovery) {
        return {"Partial Success! ", false,
                fmt::format("Server created on non-default port of {}. If players need to enter the address, make "
                            "sure they use this port.",
                            port)};
    }
    // The leading space lets this phrase follow "but" and "and" in the two messages below.
    constexpr std::string_view no_lan = " failed creating LAN discovery server. Players need to manually enter the address";
    if (default_port) return {"Partial Success! ", false, fmt::format("Server has been created, but{}.", no_lan)};
    return {"Partial Success! ", false,
            fmt::format("Server has been created with non-default port, and{}, and they must set the port to {}.", no_lan,
                        port)};
}

std::string manual_instructions(const std::vector<std::string>& addresses, std::uint16_t port) {
    std::string out =
        "To manually enter the server's address, from the title screen click \"Play\" and then click \"Enter "
        "Address\" under the \"Multiplayer\" section.\n\n";
    if (addresses.empty()) {
        out += fmt::format(
            "You don't seem to be connected to the network. Once you do get connected, set the host to your private "
            "IP address and the port to {}.\n\n",
            port);
    } else {
        out += "Set the host to ";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            // Separators give lists such as "a", "a or b" and "a, b or c".
            if (i > 0) out += i + 1 == addresses.size() ? " or " : ", ";
            out += addresses[i];
        }
        // "whichever works" is added only when there are at least two addresses to choose from.
        if (addresses.size() >= 2) out += ", whichever works,";
        out += fmt::format(" and set the port to {}.\n\n", port);
    }
    out += "The game id can be anything.";
    return out;
}

PsCreateLocal::PsCreateLocal(shell::GameContext& ctx, fs::path root, net::server::hosted::Options options)
    : config_task_(create_config_task(ctx.executor, root)), root_(std::move(root)), options_(options) {}

ConfigTask PsCreateLocal::create_config_task(const asio::any_io_executor& executor, const fs::path& root) {
    return ConfigTask::run(executor, load_configs({root / "configs"}));
}

void PsCreateLocal::refresh(shell::GameContext& ctx) {
    // The page goes back to pending first so the old list disappears, then the old task is dropped
    // before a new one starts.
    configs_ = Pending{};
    config_task_.reset();
    config_task_.emplace(create_config_task(ctx.executor, root_));
}

bool PsCreateLocal::select(const fs::path& path) {
    auto* listed = std::get_if<Configs>(&configs_);
    if (!listed) return false;
    auto it = listed->entries.find(path);
    // Entries whose config failed to load cannot be selected.
    if (it == listed->entries.end() || !it->second.config) return false;
    listed->selected = path;
    return true;
}

void PsCreateLocal::create(shell::GameContext& ctx) {
    auto* listed = std::get_if<Configs>(&configs_);
    // Creating needs a listing, a selection and no start already in flight; otherwise a click does
    // nothing.
    if (!listed || !listed->selected || start_task_) return;
    const ConfigEntry& entry = listed->entries.at(*listed->selected);
    // A copy is handed over so that the listed entry keeps its config.
    rules::config::Config copy = *entry.config;
    auto job = net::server::hosted::run(std::move(copy), utils::ArcStr(listed->selected->string()), options_);
    start_task_.emplace(StartTask::run(ctx.executor, std::move(job)));
}

void PsCreateLocal::join(shell::GameContext& ctx, const settings::Config& settings) {
    if (!hosted_server_) return;
    auto starter = common_.starter();
    if (!starter) return;
    // The game id is empty and the spectate flag comes from the settings.
    wire::PlayRequest request = common::play_request(settings, "", settings.gui.spectate);
    // The join goes through the hosted server's connection sender instead of over the network.
    auto job = net::client::Client::local_gui(hosted_server_->connection_sender, std::move(request));
    starter->start(common::JoinTask::run(ctx.executor, std::move(job)));
}

void PsCreateLocal::poll_tasks(shell::GameContext& ctx) {
    if (config_task_) {
        // An empty result means the task is still running; it is polled again next frame.
        if (auto outcome = config_task_->get()) {
            config_task_.reset();
            if (*outcome) {
                std::string labels;
                // The labels are joined with " | " for the debug log only.
                for (const auto& [path, entry] : **outcome) labels += (labels.empty() ? "" : " | ") + entry_label(entry);
                log::debug(TARGET, "{} config file(s) listed: {}", (*outcome)->size(), labels);
                // A new listing starts with nothing selected.
                configs_ = Configs{std::nullopt, std::move(**outcome)};
            } else {
                // On failure the list is hidden, and the error window shows the reason.
                configs_ = Failed{};
                common_.set_error(std::move(outcome->error()));
            }
        }
    }
    if (start_task_) {
        if (auto outcome = start_task_->get()) {
            start_task_.reset();
            if (*outcome) {
                hosted_server_.emplace(std::move((*outcome)->handle));
                log::info(TARGET, "hosting a server on port {}, LAN discovery {}", hosted_server_->port,
                          hosted_server_->lan_discovery ? "on" : "off");
                // The client's exit waits for the endpoint to finish closing.
                ctx.final_tasks.push(shell::JoinHandle::spawn(
                    ctx.executor, net::server::hosted::AcceptLoopEnd::wait(std::move((*outcome)->accept_loop))));
            } else {
                common_.set_error(std::move(outcome->error()));
            }
        }
    }
}

void PsCreateLocal::stop_server() {
    if (!hosted_server_) return;
    // Dropping the handle makes the page show the config list again on the next pass.
    hosted_server_.reset();
    log::info(TARGET, "hosted server stopped");
}

bool PsCreateLocal::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    // Polling before drawing lets this frame already show finished tasks.
    poll_tasks(ctx);
    common::run_menu(common_, ctx, frame, "ps-create-local", [&] {
        // The settings are borrowed mutably for the whole pass so the spectate checkbox can change
        // them.
        auto settings = ctx.settings->borrow_mut();
        if (hosted_server_) hosted_contents(ctx, *settings);
        else contents(ctx, *settings);
        // The Wait pointer shows only while configs are being listed; a join's own Wait is applied
        // inside finish_update.
        common_.finish_update(config_task_ ? std::optional(common::CursorIcon::Wait) : std::nullopt);
    });
    // Returning true while either task runs makes `after_pass` keep the menu redrawing until they
    // finish.
    return config_task_.has_value() || start_task_.has_value();
}

void PsCreateLocal::contents(shell::GameContext& ctx, settings::Config&) {
    title();
    if (gui::style::button("Refresh Servers", !config_task_ && !start_task_, 24.0f)) refresh(ctx);
    gui::style::vertical_space(30.0f);
    // After a failed listing, only the title and Refresh remain; the error window explains why.
    if (std::holds_alternative<Failed>(configs_)) return;

    auto* listed = std::get_if<Configs>(&configs_);
    const bool enabled = listed && !start_task_;
    std::string preview = "Select a Config";
    if (listed && listed->selected) preview = listed->entries.at(*listed->selected).file_name;
    if (!enabled) ImGui::BeginDisabled();
    ImGui::PushID("create-local-config");
    gui::style::next_item_beside_label("Config");
    if (ImGui::BeginCombo("Config", preview.c_str())) {
        // With no listing, an empty map is iterated, so the combo opens empty; it is disabled in
        // that case anyway.
        for (const auto& [path, entry] : listed ? listed->entries : ConfigMap{}) {
            const std::string label = entry_label(entry);
            // `listed` is non-null here because an empty map gives no iterations.
            const bool is_selected = listed->selected == path;
            ImGui::PushID(path.c_str());
            // Broken entries can be clicked without being chosen, and hovering them shows the load
            // error.
            if (ImGui::Selectable(label.c_str(), is_selected) && entry.config) listed->selected = path;
            if (!entry.config && ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(("error: " + entry.config.error()).c_str());
                ImGui::EndTooltip();
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    if (!enabled) ImGui::EndDisabled();

    if (!listed || !listed->selected) return;
    // A selection only ever points at an entry whose config loaded, so dereferencing it here is
    // sound.
    const auto& config = *listed->entries.at(*listed->selected).config;
    discovery::name_and_desc(config.discovery.name.view(), config.discovery.desc.view(), true);
    if (gui::style::button("Create", !start_task_, 24.0f)) create(ctx);
}

void PsCreateLocal::hosted_contents(shell::GameContext& ctx, settings::Config& settings) {
    const auto& server = *hosted_server_;
    title();
    const Status status = status_text(server.lan_discovery, server.port);
    gui::layout_job_helper::LayoutJobHelper line{
        .size = 20.0f, .wrap_width = ImGui::GetContentRegionAvail().x, .centred = true};
    line.add_ref(status.first, status.success ? gui::style::Rgba{0x7f, 0xff, 0x7f} : gui::style::Rgba{0xff, 0xff, 0x7f});
    line.add_ref(status.rest, gui::style::Rgba{0xff, 0xff, 0xff});
    line.show();
    gui::style::vertical_space(30.0f);

    {
        ImFont* f = gui::font(gui::Family::Proportional, 20.0f);
        if (f) ImGui::PushFont(f);
        // Without LAN discovery, the manual instructions are forced open, since players must type
        // the address.
        if (!server.lan_discovery) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        const bool open = ImGui::CollapsingHeader("If searching the LAN fails");
        if (f) ImGui::PopFont();
        if (open) gui::style::label(manual_instructions(server.addresses, server.port), 15.0f);
    }

    discovery::name_and_desc(server.name.view(), server.desc.view(), true);
    // The join button is disabled while a connection is being made.
    const bool join_clicked = spectate_and_join(settings, !common_.connection.has_value());
    gui::style::vertical_space(30.0f);
    const bool stop_clicked = gui::style::button("Stop Server", true, 24.0f);
    // The clicks are acted on only after every widget is drawn. `server` refers into
    // hosted_server_, so stopping the server earlier would leave it dangling for the rest of the
    // pass.
    if (join_clicked) join(ctx, settings);
    if (stop_clicked) stop_server();
}

}  // namespace skarvelons::client::menus::play_selection::create_local
