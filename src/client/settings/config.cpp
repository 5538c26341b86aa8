/*
 * Gives the settings record its defaults, its bounded GUI scale and its text form. from_text and
 * to_text hand the record to the notation reader and writer. serialise adds the warning line
 * before the record and a line feed after it, making the whole file content. The file's path under
 * the data root is built here too.
 */
#include "client/settings/config.hpp"

#include <algorithm>
#include <cmath>

#include "utils/notation/reader.hpp"
#include "utils/notation/writer.hpp"

namespace skarvelons::client::settings {

float Accessibility::gui_scale() const {
    // The NaN check comes first because std::clamp passes a NaN through unchanged.
    if (std::isnan(scale_factor)) return 1.0f;
    // Example: 10 gives 4, and 0.1 gives 0.25.
    return std::clamp(scale_factor, MIN_GUI_SCALE, MAX_GUI_SCALE);
}

Config Config::defaults() {
    Config c;
    c.input_bindings = ActionManager::from(default_bindings());
    c.graphics = default_graphics();
    return c;
}

std::expected<Config, utils::notation::Error> Config::from_text(std::string_view text) {
    return utils::notation::from_bytes<Config>(text, utils::notation::Options::settings());
}

std::expected<std::string, std::string> Config::to_text() const { return utils::notation::to_pretty_string(*this); }

std::expected<SerialisedConfig, std::string> Config::serialise() const {
    auto record = to_text();
    if (!record) return std::unexpected("cannot serialise: " + record.error());
    std::string text;
    // The extra 2 covers the two line feeds added below.
    text.reserve(WARNING_LINE.size() + record->size() + 2);
    text.append(WARNING_LINE);
    text += '\n';
    text += *record;
    text += '\n';
    // The backup flag travels with the text so that the save knows to keep a copy of the old file
    // first.
    return SerialisedConfig{std::move(text), backup_on_save};
}

std::filesystem::path Config::path_in(const std::filesystem::path& data_root) {
    // Example: a data root of /opt/game gives /opt/game/data/config.ron.
    return data_root / "data" / "config.ron";
}

}  // namespace skarvelons::client::settings
