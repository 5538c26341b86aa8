#pragma once
// Hosting a game from the menus: the world configurations of the `configs`
// folder beside the executable, a server started in this process from the
// chosen one, how others reach it, the host's own join, and its stop.

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/menus/play_selection/common.hpp"
#include "net/runtime/task.hpp"
#include "net/server/hosted/hosted.hpp"
#include "rules/config/config.hpp"

namespace skarvelons::client::menus::play_selection::create_local {

inline constexpr std::string_view TARGET = "skarvelons::gui::play_selection::create_local";

// The notation of world-configuration files, by its file extension.
inline constexpr std::string_view CONFIG_EXTENSION = "ron";

struct ConfigEntry {
    std::expected<rules::config::Config, std::string> config;
    std::string file_name;
};

// Ordered by path components, so by file name within one folder.
using ConfigMap = std::map<std::filesystem::path, ConfigEntry>;

// Whether a directory entry's name is listed: valid UTF-8, with the
// notation's extension in any letter case after its last dot (a dot that
// starts the name does not count).
bool listed_name(std::string_view name);

// Lists the folders in order and loads every listed file, one after the
// other; a file that does not load is kept with its error text. Errors:
// "failed opening config directory (path = \"...\"): ...", "failed reading
// directory contents: ...", "duplicate path (path = \"...\") found when
// traversing directory, this shouldn't happen".
asio::awaitable<std::expected<ConfigMap, std::string>> load_configs(std::vector<std::filesystem::path> folders);

// What one line of the combo box says for an entry.
std::string entry_label(const ConfigEntry& entry);

// The coloured status of a running server: the first part and its colour,
// then the white rest.
struct Status {
    std::string first;
    bool success = false;  // green, else yellow
    std::string rest;
};
Status status_text(bool lan_discovery, std::uint16_t port);

// The instructions for entering the address by hand.
std::string manual_instructions(const std::vector<std::string>& addresses, std::uint16_t port);

using ConfigTask = net::runtime::task::Task<ConfigMap>;
using StartTask = net::runtime::task::Task<net::server::hosted::Started>;

class PsCreateLocal final : public common::CommonGs {
public:
    struct Pending {};
    struct Failed {};
    struct Configs {
        std::optional<std::filesystem::path> selected;
        ConfigMap entries;
    };
    using Listing = std::variant<Pending, Configs, Failed>;

    // Starts listing `<root>/configs` at once.
    PsCreateLocal(shell::GameContext& ctx, std::filesystem::path root, net::server::hosted::Options options = {});

    static ConfigTask create_config_task(const asio::any_io_executor& executor, const std::filesystem::path& root);

    common::Common& common() override { return common_; }
    bool loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;

    const Listing& configs() const { return configs_; }
    const std::optional<net::server::hosted::GuiServerHandle>& hosted_server() const { return hosted_server_; }
    bool starting() const { return start_task_.has_value(); }

    // The steps behind the screen's buttons.
    void refresh(shell::GameContext& ctx);
    bool select(const std::filesystem::path& path);
    void create(shell::GameContext& ctx);
    void join(shell::GameContext& ctx, const settings::Config& settings);
    void stop_server();
    // Takes the outcomes of the listing and of a start, once there.
    void poll_tasks(shell::GameContext& ctx);

private:
    void contents(shell::GameContext& ctx, settings::Config& settings);
    void hosted_contents(shell::GameContext& ctx, settings::Config& settings);

    Listing configs_ = Pending{};
    std::optional<net::server::hosted::GuiServerHandle> hosted_server_;
    common::Common common_;
    std::optional<ConfigTask> config_task_;
    std::optional<StartTask> start_task_;
    std::filesystem::path root_;
    net::server::hosted::Options options_;
};

}  // namespace skarvelons::client::menus::play_selection::create_local
