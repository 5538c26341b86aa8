#pragma once
// The client's settings record and its file. The record is read once at
// start-up from data/config.ron beside the executable (created with the
// defaults when missing; file.hpp), then written back whole, only after
// something changed, through the background save task (save_task.hpp).
//
// Text form: the notation's pretty layout (utils/notation/writer.hpp) behind
// a warning comment line, read in the notation's settings mode: keys a
// record does not know are skipped, a missing key takes the default of its
// member below unless it is required.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "client/settings/action_manager.hpp"
#include "client/settings/graphics.hpp"
#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "utils/notation/error.hpp"
#include "world/colour.hpp"

namespace skarvelons::client::settings {

inline constexpr std::uint16_t DEFAULT_PORT = 4080;
inline constexpr std::string_view DEFAULT_DISCOVERY_HOST = "127.0.0.1";
inline constexpr std::string_view WARNING_LINE =
    "// Warning: All comments made will be automatically overwritten when changing these in the GUI";
// A settings file is a few kilobytes; a larger one is refused unread rather
// than taken into memory whole.
inline constexpr std::size_t MAX_FILE_SIZE = 1 << 20;
// The longest wait for another program's lock on the settings file.
inline constexpr std::chrono::seconds LOCK_WAIT_LIMIT{10};
// The clock that ends that wait: the steady clock, or a test's own that it
// moves instead of waiting.
using LockClock = std::chrono::steady_clock::time_point (*)();
// Bounds of the GUI scale where it is used; the file may hold anything.
inline constexpr float MIN_GUI_SCALE = 0.25f;
inline constexpr float MAX_GUI_SCALE = 4.0f;

// The values last used on the enter-address screen.
struct Gui {
    bool spectate = false;
    std::string host;
    std::uint16_t port = DEFAULT_PORT;
    std::string game_id;

    friend bool operator==(const Gui&, const Gui&) = default;

    static constexpr std::string_view type_name = "Gui";
    static constexpr auto fields = std::tuple{
        utils::fields::required("spectate", &Gui::spectate),
        utils::fields::required("host", &Gui::host),
        utils::fields::required("port", &Gui::port),
        utils::fields::required("game_id", &Gui::game_id),
    };
};

struct Sound {
    float amplitude = 1.0f;
    bool mute = false;

    friend bool operator==(const Sound&, const Sound&) = default;

    static constexpr std::string_view type_name = "Sound";
    static constexpr auto fields = std::tuple{
        utils::fields::required("amplitude", &Sound::amplitude),
        utils::fields::required("mute", &Sound::mute),
    };
};

// The server asked for the list of online games.
struct OnlineDiscovery {
    std::string host{DEFAULT_DISCOVERY_HOST};
    std::uint16_t port = DEFAULT_PORT;

    friend bool operator==(const OnlineDiscovery&, const OnlineDiscovery&) = default;

    static constexpr std::string_view type_name = "OnlineDiscovery";
    static constexpr auto fields = std::tuple{
        utils::fields::required("host", &OnlineDiscovery::host),
        utils::fields::required("port", &OnlineDiscovery::port),
    };
};

struct Accessibility {
    float scale_factor = 1.0f;
    bool powerup_labels = false;
    bool powerup_labels_hud_hidden = false;

    // The GUI scale to use: `scale_factor` clamped to MIN_GUI_SCALE to
    // MAX_GUI_SCALE, 1 when it is not a number.
    float gui_scale() const;

    friend bool operator==(const Accessibility&, const Accessibility&) = default;

    static constexpr std::string_view type_name = "Accessibility";
    static constexpr auto fields = std::tuple{
        utils::fields::required("scale_factor", &Accessibility::scale_factor),
        utils::fields::required("powerup_labels", &Accessibility::powerup_labels),
        utils::fields::field("powerup_labels_hud_hidden", &Accessibility::powerup_labels_hud_hidden),
    };
};

// The complete content of the settings file, ready to be written as it is.
struct SerialisedConfig {
    std::string text;
    // The file on disk failed to load: keep a copy of it as config.ron.bak
    // before this text replaces it.
    bool backup_first = false;

    friend bool operator==(const SerialisedConfig&, const SerialisedConfig&) = default;

    // Replaces the settings file under its exclusive lock: the text goes to
    // a temporary file in data/ that is flushed and renamed over the
    // settings file, so a failed save leaves the old file whole. Blocks;
    // file.hpp has the form for the async runtime.
    static std::expected<void, std::string> save_sync(const SerialisedConfig& config,
                                                      const std::filesystem::path& data_root,
                                                      LockClock clock = std::chrono::steady_clock::now);
};

struct Config;

// A record read, none when the file does not exist, or an error text.
using LoadResult = std::expected<std::optional<Config>, std::string>;

struct Config {
    utils::max_len::MaxLenString<100> name = utils::max_len::MaxLenString<100>::new_truncate("Player");
    world::Colour colour{255, 63, 31};
    ActionManager input_bindings;
    Gui gui;
    Graphics graphics;
    Sound sound;
    OnlineDiscovery online_discovery;
    Accessibility accessibility;

    // Set by the screens that change a setting; cleared when the record is
    // serialised for saving. Never written.
    bool changed = false;
    // The settings file failed to load; the first save keeps a copy of it.
    bool backup_on_save = false;

    // The record of a new settings file: the defaults above with the
    // default bindings and graphics.
    static Config defaults();

    // The record text alone, as the notation's settings mode reads it.
    static std::expected<Config, utils::notation::Error> from_text(std::string_view text);
    // The record text alone (no warning line, no final line feed).
    std::expected<std::string, std::string> to_text() const;

    // The whole file content: the warning line, the record, a line feed.
    // Error: "cannot serialise: " and the writer's text.
    std::expected<SerialisedConfig, std::string> serialise() const;
    // The file content when `changed` was set (which it clears first), else
    // nothing. A failure is logged and gives nothing.
    std::optional<SerialisedConfig> serialise_if_changed();

    // data/config.ron under the data root.
    static std::filesystem::path path_in(const std::filesystem::path& data_root);

    // Reads the file under a shared lock. Blocks; file.hpp has the form for
    // the async runtime.
    static LoadResult load_sync(const std::filesystem::path& path, LockClock clock = std::chrono::steady_clock::now);

    static constexpr std::string_view type_name = "Config";
    static constexpr auto fields = std::tuple{
        utils::fields::field("name", &Config::name),
        utils::fields::field("colour", &Config::colour),
        utils::fields::required("input_bindings", &Config::input_bindings),
        utils::fields::field("gui", &Config::gui),
        utils::fields::required("graphics", &Config::graphics),
        utils::fields::field("sound", &Config::sound),
        utils::fields::field("online_discovery", &Config::online_discovery),
        utils::fields::field("accessibility", &Config::accessibility),
    };
};

}  // namespace skarvelons::client::settings
