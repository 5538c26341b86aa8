// Feeds arbitrary bytes to the world-configuration reader, once as a world
// configuration is read and once with unknown keys skipped (as the client
// settings file is read). Every refusal must be a positioned reading error;
// a configuration that reads has its conditions evaluated once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "net/server/deserialise_config.hpp"
#include "utils/notation/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvelons;
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto config = net::server::deserialise_config(text);
    if (!config) {
        if (!config.error().starts_with("invalid config file: ")) std::abort();
    } else {
        using net::server::scoring::condition::any::Player;
        using net::server::scoring::condition::any::Team;
        const std::map<world::player::id::PlayerId, net::scores::Score> players{
            {world::player::id::PlayerId(1), 0}, {world::player::id::PlayerId(2), 5}};
        const std::map<world::team::TeamId, net::scores::Score> teams{{world::team::TeamId(0), -1}};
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
    auto skipped = utils::notation::from_bytes<net::server::config::Config>(text, lenient);
    if (!skipped && skipped.error().message.empty()) std::abort();
    return 0;
}
