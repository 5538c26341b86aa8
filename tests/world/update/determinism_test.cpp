/*
 * Runs a scripted server beside a client replica and checks that both keep identical worlds.
 * Server seeds its own generator, builds blocks and eight players, and on each tick decides
 * pre-events, inputs and post-events. It applies every event to its world as soon as the event is
 * pushed, so the WorldUpdate it returns matches the server's state. The first test sends each
 * update through encode and decode, applies it to a world cloned from the server's after setup,
 * and compares binary forms every tick. The second test periodically reads the server world back
 * from its binary form and steps it beside a clone and a copy of the whole Server.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/world_builder.hpp"
#include "utils/encoding/encoding.hpp"
#include "world/binary.hpp"
#include "world/event/apply.hpp"
#include "world/player/collision.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using test::pid;
namespace ev = world::event;

// A small game server: it decides inputs and events with its own generator,
// steps its world, and hands out each step's update as a client receives it.
class Server {
public:
    World world = test::world_of_size(40, 40);
    blocks::Blocks blocks;

    Server() {
        blocks = test::empty_grid(20, 20, 2);
        // About 8 in 100 cells become blocks; these draws come before any join, so the join
        // positions that follow depend on them.
        for (auto& c : blocks.cells) c = next() % 100 < 8 ? 1 : 0;
        // Two teams, matching join_in, which gives TeamId 0, TeamId 1 or no team.
        world.teams.resize(2);
        // Flag 0 is the one the periodic FlagState pre-event hands to a carrier.
        world.flags.push_back({flag::Fixed{{0, 0}}, {}});
        // Setup joins discard their events and changes, because the client later starts from a
        // clone of this world rather than from replayed events.
        for (std::uint32_t id = 1; id <= 8; ++id) join(id);
    }

    WorldUpdate step(std::uint32_t tick) {
        WorldUpdate u;
        changes::ServerChanges ch;
        // Pre-events: items now and then, a join, a flag pick-up.
        if (tick % 240 == 0) push(u.pre_events, ev::NewAmmoCrate{free_place()}, ch);
        if (tick % 360 == 0) {
            // The type is next() % 6 cast to PowerupType, so raw values 0 through 5.
            push(u.pre_events, ev::NewPowerup{free_place(), static_cast<PowerupType>(next() % 6)}, ch);
        }
        // Joins happen at ticks 500, 1500, 2500 and so on; tick 2500 gives id 100 + 2 = 102, so
        // late ids never meet the initial 1 to 8.
        if (tick % 1000 == 500) join_in(u.pre_events, 100 + tick / 1000, ch);
        if (tick % 2000 == 1000 && !world.players.empty()) {
            // The first entry of the players map carries the flag at ticks 1000, 3000, 5000 and so
            // on.
            const PlayerId carrier = world.players.begin()->first;
            push(u.pre_events, ev::FlagState{0, flag::Following{carrier, {{0.5f, -0.5f}, 0.0f}}}, ch);
        }
        // Inputs: everyone present takes part, except one who leaves now and then.
        for (const auto& [id, p] : world.players) {
            // At ticks 1499, 2999 and so on, the last player in the map sends no input, so
            // remove_absent_players drops it below.
            if (tick % 1500 == 1499 && id == world.players.rbegin()->first) continue;
            // One draw per player gives both parts: the low 12 bits pick one of 4096 directions,
            // bits 12 and up mod 9 give the state, and 0x10 is added when bits 20 and up mod 3 is
            // zero.
            const auto r = next();
            u.players[id] = PlayerUpdate{Direction(static_cast<std::uint16_t>(r % 4096)),
                                         InputState(static_cast<std::uint8_t>((r >> 12) % 9 | ((r >> 20) % 3 == 0 ? 0x10 : 0)))};
        }
        // Removal comes before update so a leaver neither moves nor fires on this tick; its
        // removal is recorded in ch.
        remove_absent_players(world, u.players, ch);
        update(world, blocks, u.players, ch);
        // Post-events: place the dead and the teleported, refill, hand out effects.
        for (const auto& [id, reset] : ch.resets) {
            // Each reset gets a fresh free place, as Spawn after a death and Teleport otherwise;
            // push applies it at once, so later events here see the moved ship.
            push(u.post_events,
                 ev::PlayerPos{id, free_place(),
                               reset.reason == changes::ResetReason::Died ? ev::MoveKind::Spawn : ev::MoveKind::Teleport},
                 ch);
        }
        for (const PlayerId& id : ch.deaths) {
            push(u.post_events, ev::PlayerVel{id, {0, 0}}, ch);
            push(u.post_events, ev::PlayerAmmo{id, AmmoCount(40)}, ch);
        }
        for (const PlayerId& id : ch.ammo_pickups) push(u.post_events, ev::PlayerAmmo{id, AmmoCount(60)}, ch);
        // Refills and weakened ships keep the shooting and the kills going.
        if (tick % 240 == 120) {
            for (const auto& [id, p] : world.players) push(u.post_events, ev::PlayerAmmo{id, AmmoCount(100)}, ch);
        }
        // At ticks 25, 75, 125 and so on, one player chosen by next() modulo the player count
        // drops to 2 health; with 9 players, a draw of 23 picks the sixth.
        if (tick % 50 == 25 && !world.players.empty()) {
            auto it = world.players.begin();
            std::advance(it, next() % world.players.size());
            push(u.post_events, ev::PlayerHealth{it->first, 2.0f}, ch);
        }
        for (const auto& [id, typ] : ch.powerup_pickups) {
            // Forcefield gets power 250 and every other type gets 1.5; the effect is the powerup
            // type cast by its numeric value.
            const float power = typ == PowerupType::Forcefield ? 250.0f : 1.5f;
            push(u.post_events, ev::PlayerEffect{id, static_cast<Effect>(typ), {5.0f, power}, true}, ch);
        }
        return u;
    }

private:
    // This generator is separate from world.rng, so the server's own choices never move the
    // world's generator that the first test watches.
    utils::rng::Xoshiro128StarStar rng_ = utils::rng::Xoshiro128StarStar::seed_from_u64(2024);

    std::uint32_t next() { return rng_.next_u32(); }
    // The top 24 bits times 2^-24 give a float in [0, 1).
    float uniform() { return static_cast<float>(next() >> 8) * 5.9604645e-08f; }
    Vec2 free_place() {
        for (;;) {
            // Each axis lands in [-18, 18), inside the 40 by 40 world; draws repeat until the
            // point does not collide with a block.
            const Vec2 p{(uniform() - 0.5f) * 36.0f, (uniform() - 0.5f) * 36.0f};
            if (!player::collision::colliding(blocks, p)) return p;
        }
    }
    void push(std::vector<WorldEvent>& list, WorldEvent e, changes::ServerChanges& ch) {
        // Applying before storing keeps the server world and the event list in step; e is moved
        // only after apply_event has used it.
        apply_event(world, e, ch);
        list.push_back(std::move(e));
    }
    void join_in(std::vector<WorldEvent>& list, std::uint32_t id, changes::ServerChanges& ch) {
        // An id with id % 3 equal to 2 gets no team, so id 5 has none, id 4 gets TeamId 1 and id 3
        // gets TeamId 0.
        const std::optional<TeamId> team = id % 3 == 2 ? std::nullopt : std::optional(TeamId(id % 3));
        // NewPlayer comes first because the position and ammo events that follow name this player.
        push(list, ev::NewPlayer{pid(id), {*player::style::PlayerName::try_new("p"), {1, 2, 3}}, team}, ch);
        push(list, ev::PlayerPos{pid(id), free_place(), ev::MoveKind::Spawn}, ch);
        // Ids divisible by 4, such as 4, 8, 100 and 104, get infinite ammo.
        push(list, ev::PlayerAmmo{pid(id), AmmoCount(id % 4 == 0 ? AmmoCount::INFINITE : 50)}, ch);
    }
    void join(std::uint32_t id) {
        std::vector<WorldEvent> ignored;
        changes::ServerChanges ch;
        join_in(ignored, id, ch);
    }
};

TEST(Determinism, ClientRepeatsTheServerForTenThousandSteps) {
    Server server;
    // The client starts from the server world after setup; from here on it only learns what the
    // updates carry.
    World client = server.world.clone();
    std::size_t fired = 0, kills = 0;
    std::vector<std::uint8_t> client_form, server_form;
    for (std::uint32_t tick = 0; tick < 10000; ++tick) {
        // If world.rng changes during a step, the tick counts as one that used the world's
        // generator.
        const auto before = server.world.rng;
        const WorldUpdate sent = server.step(tick);
        if (server.world.rng != before) ++fired;
        // The client gets the update as bytes, as over the wire.
        auto received = utils::encoding::decode<WorldUpdate>(utils::encoding::encode(sent));
        ASSERT_TRUE(received.has_value()) << received.error().message;
        ASSERT_EQ(*received, sent);
        changes::ClientChanges ch;
        // Blocks are never sent, so both sides share the server's grid.
        auto r = apply_update(client, server.blocks, *received, ch);
        ASSERT_TRUE(r.has_value()) << r.error();
        for (const auto& h : ch.hits) kills += h.killing ? 1 : 0;
        // The buffers are reused across ticks; clearing them leaves only this tick's form in each.
        client_form.clear();
        server_form.clear();
        encode_world_into(client_form, client);
        encode_world_into(server_form, server.world);
        ASSERT_EQ(client_form, server_form) << "tick " << tick;
    }
    EXPECT_EQ(client, server.world);  // ages too, which the binary form leaves out
    // The scenario really exercises firing, kills and the world's generator.
    EXPECT_GT(fired, 3000u) << fired;
    EXPECT_GT(kills, 50u) << kills;
}

TEST(Determinism, AWorldReadBackFromItsBinaryFormStepsLikeTheOriginal) {
    Server server;
    for (std::uint32_t tick = 0; tick < 3000; ++tick) {
        const WorldUpdate u = server.step(tick);
        // Checks run at ticks 250, 750, 1250 and so on.
        if (tick % 500 != 250) continue;
        // A client joining now gets the world's binary form; ten more steps
        // later both hold the same world.
        auto joined = decode_world(encode_world(server.world));
        ASSERT_TRUE(joined.has_value()) << joined.error().message;
        // The clone keeps the in-memory world, ages included, as a second reference.
        World original = server.world.clone();
        // Stepping a copy of the Server, generator included, leaves the outer loop's server
        // untouched for its next tick.
        Server copy = server;
        for (std::uint32_t k = 1; k <= 10; ++k) {
            const WorldUpdate next = copy.step(tick + k);
            changes::ClientChanges a, b;
            ASSERT_TRUE(apply_update(*joined, copy.blocks, next, a).has_value());
            ASSERT_TRUE(apply_update(original, copy.blocks, next, b).has_value());
            // The joined world must match both the clone and the copy's world after each of the
            // ten steps.
            ASSERT_EQ(encode_world(*joined), encode_world(original)) << tick << " + " << k;
            ASSERT_EQ(encode_world(*joined), encode_world(copy.world)) << tick << " + " << k;
        }
    }
}

}  // namespace
