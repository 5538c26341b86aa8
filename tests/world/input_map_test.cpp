/*
 * Checks that an InputMap encodes to the same bytes as a std::map holding the same player updates,
 * both after a change made once the map has been encoded and when copies are encoded on several
 * threads at once. Each test fills the map from a std::map reference through map_of and compares
 * utils::encoding::encode outputs byte for byte, so the reference's encoding is the expected
 * value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "utils/encoding/encoding.hpp"
#include "world/input_map.hpp"

namespace {
using namespace skarvelons;
using world::InputMap;
using world::player::PlayerUpdate;
using world::player::id::PlayerId;
using Reference = std::map<PlayerId, PlayerUpdate>;

// Builds an update from a raw direction value and raw input-state bits on top of a default
// PlayerUpdate, so the reference and the map under test receive equal values.
PlayerUpdate steer(std::uint16_t dir, std::uint8_t bits) {
    PlayerUpdate u;
    u.dir = world::player::direction::Direction(dir);
    u.input_state = world::player::input_state::InputState(bits);
    return u;
}

// Emplaces each reference entry in the std::map's ascending id order; the keys are unique, so
// every emplace inserts and the result holds exactly the reference's entries.
InputMap map_of(const Reference& entries) {
    InputMap m;
    for (const auto& [id, input] : entries) m.emplace(id, input);
    return m;
}

// A change made after the map was encoded, alone or with a copy: the map
// encodes as the map it replaces with the same change, and the copy keeps the
// old bytes.
TEST(InputMap, AChangeAfterEncodingIsEncodedAndCopiesKeepTheirBytes) {
    // Ids 1, 4 and 9 are present and 2 and 12 are not, so the cases below can add entries as well
    // as overwrite, replace or drop existing ones.
    const Reference start{{PlayerId(1), steer(10, 1)}, {PlayerId(4), steer(20, 2)}, {PlayerId(9), steer(30, 3)}};
    struct Case {
        std::string name;
        std::function<void(InputMap&)> change;
        std::function<void(Reference&)> same_change;
    };
    // Each change is paired with the same edit on a std::map whose encoding is the expected
    // result. In "add through []" the missing entry is default-constructed by [] before only its
    // dir is set.
    const std::vector<Case> cases{
        {"write through []", [](InputMap& m) { m[PlayerId(4)] = steer(99, 5); },
         [](Reference& r) { r[PlayerId(4)] = steer(99, 5); }},
        {"add through []", [](InputMap& m) { m[PlayerId(2)].dir = world::player::direction::Direction(7); },
         [](Reference& r) { r[PlayerId(2)].dir = world::player::direction::Direction(7); }},
        {"emplace", [](InputMap& m) { m.emplace(PlayerId(12), steer(1, 1)); },
         [](Reference& r) { r.emplace(PlayerId(12), steer(1, 1)); }},
        {"insert_or_assign", [](InputMap& m) { m.insert_or_assign(PlayerId(1), steer(2, 0)); },
         [](Reference& r) { r.insert_or_assign(PlayerId(1), steer(2, 0)); }},
        {"erase", [](InputMap& m) { m.erase(PlayerId(9)); }, [](Reference& r) { r.erase(PlayerId(9)); }},
        {"clear", [](InputMap& m) { m.clear(); }, [](Reference& r) { r.clear(); }},
    };
    // The map is encoded once before the change and checked against these bytes, so the later
    // comparison shows whether the change reaches the output of an already encoded map.
    const std::vector<std::uint8_t> before = utils::encoding::encode(start);
    for (const Case& c : cases) {
        for (const bool with_copy : {false, true}) {
            InputMap m = map_of(start);
            std::optional<InputMap> copy;
            // The copy is taken before anything is encoded, and the check after the change
            // requires a change to m to leave the copy's encoding at the starting bytes.
            if (with_copy) copy = m;
            EXPECT_EQ(utils::encoding::encode(m), before) << c.name;
            c.change(m);
            Reference want = start;
            c.same_change(want);
            EXPECT_EQ(utils::encoding::encode(m), utils::encoding::encode(want)) << c.name << " " << with_copy;
            if (copy) {
                EXPECT_EQ(utils::encoding::encode(*copy), before) << c.name;
            }
        }
    }
}

// Copies handed to several threads are encoded by whichever comes first; every
// thread reads the same bytes.
TEST(InputMap, CopiesEncodedOnSeveralThreadsAtOnceGiveTheSameBytes) {
    Reference entries;
    // 64 entries with ids 0 to 63 and directions 0, 9, ..., 567, all within uint16_t.
    for (std::uint32_t id = 0; id < 64; ++id) entries[PlayerId(id)] = steer(static_cast<std::uint16_t>(id * 9), 3);
    const std::vector<std::uint8_t> want = utils::encoding::encode(entries);
    // Each of the 20 rounds starts from a fresh map that has never been encoded, so every round
    // has four threads encoding copies of it at about the same time.
    for (int round = 0; round < 20; ++round) {
        const InputMap shared = map_of(entries);
        std::vector<std::vector<std::uint8_t>> got(4);
        std::vector<std::thread> threads;
        // Each lambda captures its own copy of shared by value and writes only its own slot of
        // got, so the threads share no output; all are joined before the bytes are checked.
        for (auto& out : got) threads.emplace_back([copy = shared, &out] { out = utils::encoding::encode(copy); });
        for (auto& t : threads) t.join();
        for (const auto& bytes : got) EXPECT_EQ(bytes, want);
    }
}

}  // namespace
