// Feeds arbitrary bytes to the notation reader: as a world configuration,
// as a world configuration with unknown keys skipped, and as the client
// settings file (settings mode). Every refusal must be a positioned reading
// error; a world configuration that reads has its conditions evaluated
// once; settings that read must write to a text that reads back to the
// same settings and writes to the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "client/settings/config.hpp"
#include "rules/deserialise_config.hpp"
#include "utils/notation/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvelons;
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto config = skarvelons::rules::deserialise_config(text);
    if (!config) {
        if (!config.error().starts_with("invalid config file: ")) std::abort();
    } else {
        using skarvelons::rules::scoring::condition::any::Player;
        using skarvelons::rules::scoring::condition::any::Team;
        const std::map<world::player::id::PlayerId, skarvelons::wire::scores::Score> players{
            {world::player::id::PlayerId(1), 0}, {world::player::id::PlayerId(2), 5}};
        const std::map<world::team::TeamId, skarvelons::wire::scores::Score> teams{{world::team::TeamId(0), -1}};
        for (auto* c : {&config->scoring.win, &config->scoring.elimination}) {
            if (auto* p = std::get_if<Player>(c)) {
                (void)p->cond.satisfying(players, 10.0);
                (void)p->cond.satisfying(players, std::nullopt);
            } else {
                (void)std::get<Team>(*c).cond.satisfying(teams, 10.0);
            }
            c->reset();
        }
    }

    utils::notation::Options lenient;
    lenient.allow_unknown_keys = true;
    auto skipped = utils::notation::from_bytes<skarvelons::rules::config::Config>(text, lenient);
    if (!skipped && skipped.error().message.empty()) std::abort();

    auto settings = skarvelons::client::settings::Config::from_text(text);
    if (!settings) {
        if (settings.error().message.empty()) std::abort();
        return 0;
    }
    auto written = settings->to_text();
    if (!written) std::abort();
    auto again = skarvelons::client::settings::Config::from_text(*written);
    if (!again) std::abort();
    auto rewritten = again->to_text();
    if (!rewritten || *rewritten != *written) std::abort();
    // The values used are bounded whatever the file holds.
    const float scale = again->accessibility.gui_scale();
    if (!(scale >= skarvelons::client::settings::MIN_GUI_SCALE && scale <= skarvelons::client::settings::MAX_GUI_SCALE)) std::abort();
    if (again->graphics.chosen_sky().star_count(4096, 4096) > 4096ull * 4096ull) std::abort();
    return 0;
}
