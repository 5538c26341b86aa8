#pragma once
// A client's recent inputs as runs, the record the smoothed world builds for
// the unreliable repeat of its inputs. The wire carries it as it stands.

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "utils/fields.hpp"
#include "world/player/update.hpp"

namespace skarvelons::world::smooth {

// One run of a bulk update: an input and 1 to 255 steps.
struct InputRun {
    player::PlayerUpdate update;
    std::uint8_t count = 1;
    friend bool operator==(const InputRun&, const InputRun&) = default;
    static constexpr std::string_view type_name = "InputRun";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{skarvelons::utils::fields::required("0", &InputRun::update),
                                              skarvelons::utils::fields::required("1", &InputRun::count)};
};

// A client's recent inputs repeated unreliably (only ever from datagrams):
// runs oldest first, the first covering the steps from `first_step` on.
struct BulkUpdate {
    std::uint64_t first_step = 0;
    std::vector<InputRun> runs;
    friend bool operator==(const BulkUpdate&, const BulkUpdate&) = default;
    static constexpr std::string_view type_name = "BulkUpdate";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::required("first_step", &BulkUpdate::first_step),
        skarvelons::utils::fields::required("runs", &BulkUpdate::runs),
    };
};

}  // namespace skarvelons::world::smooth
