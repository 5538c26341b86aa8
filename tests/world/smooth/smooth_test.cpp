#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/log_capture.hpp"
#include "support/world_builder.hpp"
#include "utils/rng.hpp"
#include "world/powerup/effects.hpp"
#include "world/smooth/smooth.hpp"
#include "world/time_step.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using smooth::LocalPlayer;
using smooth::SmoothWorld;
using test::pid;

PlayerUpdate staged_input(std::uint16_t dir, std::uint8_t bits) { return {Direction(dir), InputState(bits)}; }

smooth::LocalPlayers players_with(std::initializer_list<std::uint32_t> ids) {
    smooth::LocalPlayers out;
    for (auto id : ids) out.emplace(pid(id), smooth::LocalPlayer{});
    return out;
}

TEST(SmoothFollowIds, NextAndPreviousWrapAround) {
    const auto three = players_with({3, 7, 9});
    struct Case {
        std::uint32_t from;
        std::uint32_t at_or_after;
        std::uint32_t before;
    };
    for (const Case& c : std::vector<Case>{{7, 7, 3}, {8, 9, 7}, {10, 3, 9}, {0, 3, 9}, {3, 3, 9}, {9, 9, 7}}) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(smooth::valid_id_at_or_after(three, pid(c.from)), pid(c.at_or_after));
        EXPECT_EQ(smooth::valid_id_before(three, pid(c.from)), pid(c.before));
    }
    EXPECT_EQ(smooth::valid_id_at_or_after({}, pid(5)), std::nullopt);
    EXPECT_EQ(smooth::valid_id_before({}, pid(5)), std::nullopt);
}

TEST(SmoothHeadingOffset, DifferencesWrapIntoHalfATurn) {
    struct Case {
        std::uint16_t old_dir, new_dir;
        float expected;
    };
    for (const Case& c : std::vector<Case>{{4090, 5, -11}, {5, 4090, 11}, {4000, 0, -96}, {2048, 0, 2048},
                                           {0, 2048, -2048}, {2049, 0, -2047}, {0, 2049, 2047}, {100, 100, 0}}) {
        SCOPED_TRACE(std::to_string(c.old_dir) + " -> " + std::to_string(c.new_dir));
        EXPECT_EQ(smooth::wrapped_dir_difference(c.old_dir, c.new_dir), c.expected);
    }
}

TEST(SmoothBulkUpdate, RunsOfAtMost255AndTheOldestSequenceNumber) {
    struct Case {
        std::vector<std::pair<PlayerUpdate, int>> stretches;
        std::vector<int> counts;
    };
    const PlayerUpdate a = staged_input(10, 4), b = staged_input(10, 20), c = staged_input(11, 4);
    for (const Case& k : std::vector<Case>{
             {{{a, 600}}, {255, 255, 90}},
             {{{a, 256}}, {255, 1}},
             {{{a, 300}}, {255, 45}},
             {{{a, 255}}, {255}},
             {{{a, 2}, {b, 1}, {a, 3}, {c, 1}}, {2, 1, 3, 1}},
             {{}, {}},
         }) {
        SmoothWorld s;
        for (const auto& [u, n] : k.stretches) {
            for (int i = 0; i < n; ++i) s.staging.push_back(u);
        }
        s.sequence = 1000;
        auto bulk = s.create_bulk_update();
        std::vector<int> counts;
        std::size_t total = 0;
        for (const auto& run : bulk.runs) {
            counts.push_back(run.count);
            total += run.count;
            // Each run repeats the staged update it stands for.
            EXPECT_EQ(run.update, s.staging[total - 1]);
        }
        EXPECT_EQ(counts, k.counts);
        EXPECT_EQ(bulk.first_step, 1000 - s.staging.size() + 1);
    }
    SmoothWorld three;
    three.staging = {a, a, b};
    three.sequence = 10;
    EXPECT_EQ(three.create_bulk_update().first_step, 8u);
}

TEST(SmoothAcknowledgement, CountsWithinTheQueueAndWarnsOutsideIt) {
    struct Case {
        std::uint64_t ack, sequence;
        std::size_t staged, dropped;
        std::string warning;
    };
    for (const Case& c : std::vector<Case>{
             {10, 10, 3, 3, ""},
             {7, 10, 3, 0, ""},
             {8, 10, 3, 1, ""},
             {11, 10, 3, 3,
              "server acknowledged update 11 which hasn't yet been sent (sequence number of most recent update = 10)"},
             {6, 10, 3, 0,
              "server acknowledged update 6 which is earlier than the oldest staging update (8), staging update "
              "count = 3, most recent update's sequence number = 10"},
             {0, 0, 0, 0, ""},
         }) {
        SCOPED_TRACE(c.ack);
        skarvelons::test::LogCapture logged;
        EXPECT_EQ(smooth::acknowledged_count(c.ack, c.sequence, c.staged), c.dropped);
        const std::string log = logged.take();
        if (c.warning.empty()) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_NE(log.find(c.warning), std::string::npos) << log;
            EXPECT_NE(log.find("skarvelons::world::smooth"), std::string::npos) << log;
        }
    }
}

// One ship (id 1, the own one) in an open world, and its server-side twin.
struct OneShipSmooth {
    World world = test::world_of_size(200, 200);
    blocks::Blocks blocks = test::empty_grid();
    SmoothWorld smooth;
    smooth::SilentSounds sounds;

    OneShipSmooth() {
        world.players.emplace(pid(1), test::ship_at({0, 0}));
        smooth.reset(world, pid(1), sounds);
    }
    std::expected<void, std::string> tick(PlayerUpdate u) { return smooth.tick(world, blocks, u, sounds); }
    // The server applies the first `k` staged inputs, then the client
    // reconciles with an acknowledgement of `ack`.
    void serve(std::size_t k, std::uint64_t ack, changes::ClientChanges ch = {}) {
        for (std::size_t i = 0; i < k; ++i) {
            WorldUpdate u;
            u.players[pid(1)] = smooth.staging[i];
            ASSERT_TRUE(apply_update(world, blocks, u, ch).has_value());
        }
        smooth.reconcile(world, blocks, k, ack, ch, sounds);
    }
};

TEST(SmoothPrediction, ReplayingUnacknowledgedInputsMatchesTheServerStep) {
    OneShipSmooth s;
    // Thrust up-right, then down, turning.
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(s.tick(staged_input(static_cast<std::uint16_t>(i * 40), i < 50 ? 2 : 7)));
    // The server has applied 30 of them so far.
    s.serve(30, 30);
    ASSERT_EQ(s.smooth.staging.size(), 60u);
    World ahead = s.world;
    for (std::size_t i = 0; i < 60; ++i) {
        WorldUpdate u;
        u.players[pid(1)] = s.smooth.staging[i];
        changes::ClientChanges ch;
        ASSERT_TRUE(apply_update(ahead, s.blocks, u, ch).has_value());
    }
    const LocalPlayer& own = s.smooth.local_players.at(pid(1));
    EXPECT_EQ(own.ship.pos, ahead.players.at(pid(1)).pos);
    EXPECT_EQ(own.ship.vel, ahead.players.at(pid(1)).vel);
    // The prediction ticked ahead exactly as the replay does: no correction.
    EXPECT_EQ(own.pos_offset, Vec2{});
    EXPECT_EQ(own.vel_offset, Vec2{});
}

TEST(SmoothPrediction, AcknowledgementDropsStagedInputsAndLeadFollowsOnlyAfter240) {
    {
        OneShipSmooth s;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.tick(staged_input(0, 4)));
        s.serve(2, 5);  // ack = sequence: everything acknowledged
        EXPECT_TRUE(s.smooth.staging.empty());
        EXPECT_EQ(s.smooth.bullet_lead, 0.0f);  // sequence below 240
    }
    {
        OneShipSmooth s;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.tick(staged_input(0, 4)));
        s.serve(1, 0);  // ack = sequence - length: nothing acknowledged
        EXPECT_EQ(s.smooth.staging.size(), 5u);
    }
    {
        OneShipSmooth s;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.tick(staged_input(0, 4)));
        skarvelons::test::LogCapture logged;
        s.serve(1, 9);  // not yet sent
        const std::string log = logged.take();
        EXPECT_TRUE(s.smooth.staging.empty());
        EXPECT_NE(log.find("hasn't yet been sent"), std::string::npos);
    }
    {
        OneShipSmooth s;
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(s.tick(staged_input(0, 4)));
        const float lead = s.smooth.bullet_lead;
        s.serve(3, 10);  // 10 acknowledged over 3 steps: 7 ticks more caught up
        EXPECT_FLOAT_EQ(s.smooth.bullet_lead, lead + 7 * DT);
        EXPECT_EQ(s.smooth.staging.size(), 290u);
    }
}

TEST(SmoothPrediction, OffsetsFadeByTheStagingAverage) {
    struct Case {
        std::size_t staged_before;  // the tick makes it one more
        float k;
    };
    for (const Case& c : std::vector<Case>{{23, 5.0f}, {0, 51.0f}, {98, 2.0f}}) {
        SCOPED_TRACE(c.staged_before);
        OneShipSmooth s;
        for (std::size_t i = 0; i < c.staged_before; ++i) s.smooth.staging.push_back(staged_input(0, 4));
        LocalPlayer& own = s.smooth.local_players.at(pid(1));
        own.pos_offset = {1.0f, -2.0f};
        own.vel_offset = {4.0f, 0.0f};
        own.dir_offset = 100.0f;
        ASSERT_TRUE(s.tick(staged_input(0, 4)));
        const float f = std::exp(-c.k * DT);
        EXPECT_FLOAT_EQ(own.pos_offset.x, f);
        EXPECT_FLOAT_EQ(own.pos_offset.y, -2.0f * f);
        EXPECT_FLOAT_EQ(own.vel_offset.x, 4.0f * f);
        EXPECT_FLOAT_EQ(own.dir_offset, 100.0f * std::exp(-8.0f * c.k * DT));
    }
    // An average of 24 halves a correction in about 33 ticks.
    OneShipSmooth s;
    for (int i = 0; i < 24; ++i) s.smooth.staging.push_back(staged_input(0, 4));
    s.smooth.staging_average.clear();
    for (int i = 0; i < 256; ++i) s.smooth.staging_average.push(24.0f);
    s.smooth.local_players.at(pid(1)).pos_offset = {1.0f, 0.0f};
    int ticks = 0;
    while (s.smooth.local_players.at(pid(1)).pos_offset.x > 0.5f) {
        s.smooth.staging.pop_front();  // hold the queue at 24 after each tick
        ASSERT_TRUE(s.tick(staged_input(0, 4)));
        ++ticks;
    }
    EXPECT_EQ(ticks, 34);  // 0.97938^33 = 0.503
}

TEST(SmoothPrediction, CorrectionsBecomeOffsetsExceptForPlacedShipsAndTheOwnHeading) {
    OneShipSmooth s;
    s.world.players.emplace(pid(2), test::ship_at({5, 5}));
    s.smooth.reset(s.world, pid(1), s.sounds);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(s.tick(staged_input(100, 5)));
    const Vec2 shown2 = s.smooth.local_players.at(pid(2)).displayed_pos(0.0f);

    // The server saw other inputs: ship 2 turned and thrust, ship 1 was
    // moved by a portal.
    changes::ClientChanges ch;
    ch.placed.insert(pid(1));
    for (int i = 0; i < 10; ++i) {
        WorldUpdate u;
        u.players[pid(1)] = staged_input(900, 1);
        u.players[pid(2)] = staged_input(4090, 1);
        ASSERT_TRUE(apply_update(s.world, s.blocks, u, ch).has_value());
    }
    s.smooth.local_players.at(pid(2)).ship.dir = Direction(4090);
    s.smooth.local_players.at(pid(2)).dir_offset = 0.0f;
    s.world.players.at(pid(2)).dir = Direction(5);
    s.smooth.reconcile(s.world, s.blocks, 10, 20, ch, s.sounds);

    const LocalPlayer& one = s.smooth.local_players.at(pid(1));
    const LocalPlayer& two = s.smooth.local_players.at(pid(2));
    // The placed ship shows at its new place at once.
    EXPECT_EQ(one.pos_offset, Vec2{});
    EXPECT_EQ(one.dir_offset, 0.0f);
    EXPECT_EQ(one.displayed_pos(0.0f), s.world.players.at(pid(1)).pos);
    // The other ship does not move on screen at the correction.
    EXPECT_FLOAT_EQ(two.displayed_pos(0.0f).x, shown2.x);
    EXPECT_FLOAT_EQ(two.displayed_pos(0.0f).y, shown2.y);
    EXPECT_EQ(two.dir_offset, -11.0f);

    // An own ship whose prediction was corrected keeps no heading offset.
    ch = {};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.tick(staged_input(100, 5)));
    s.smooth.local_players.at(pid(1)).ship.dir = Direction(3000);
    s.smooth.reconcile(s.world, s.blocks, 1, 20, ch, s.sounds);
    EXPECT_EQ(s.smooth.local_players.at(pid(1)).dir_offset, 0.0f);
}

TEST(SmoothPrediction, WithoutUpdatesStagingGrowsAndTheLimitEndsTheMatchAt14400) {
    OneShipSmooth s;
    for (std::size_t i = 1; i < smooth::MAX_STAGING; ++i) {
        auto r = s.tick(staged_input(0, 4));
        ASSERT_TRUE(r.has_value()) << i;
    }
    EXPECT_EQ(s.smooth.staging.size(), 14399u);
    EXPECT_EQ(s.smooth.sequence, 14399u);
    auto r = s.tick(staged_input(0, 4));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "too many staging updates accumulated by client");
}

TEST(SmoothPrediction, ShotsAreAheadByTheLeadAndSoundWithTheReloadPower) {
    struct Case {
        float lead;
        float reload_power;
    };
    for (const Case& c : std::vector<Case>{{0.0f, 1.0f}, {0.05f, 1.0f}, {0.05f, 3.0f}}) {
        SCOPED_TRACE(c.lead);
        OneShipSmooth s;
        struct Heard final : smooth::Sounds {
            std::vector<std::pair<smooth::SoundEvent, Vec2>> heard;
            void play_spatial(const smooth::SoundEvent& e, Vec2 pos, Vec2) override { heard.emplace_back(e, pos); }
            void play_origin(std::size_t, float) override {}
            std::shared_ptr<smooth::ShipTrack> ship_track(Vec2, Vec2) override { return nullptr; }
        } heard;
        if (c.reload_power != 1.0f) {
            powerup::active_effects::EffectSlots slots{};
            slots[1] = {10.0f, c.reload_power};
            s.world.effects.effects[pid(1)] = slots;
        }
        s.world.players.at(pid(1)).ammo = AmmoCount(5);
        s.smooth.reset(s.world, pid(1), heard);
        s.smooth.bullet_lead = c.lead;
        ASSERT_TRUE(s.smooth.tick(s.world, s.blocks, staged_input(0, 16 | 4), heard));
        ASSERT_EQ(s.smooth.bullets.bullets.size(), 1u);
        const bullet::Bullet& b = s.smooth.bullets.bullets[0];
        // Fired along +x at 30 units/s, flown for its lead and one tick more
        // (drag slows it a little).
        const float flown = b.pos.x - s.smooth.local_players.at(pid(1)).ship.pos.x;
        EXPECT_GT(flown, 29.0f * (c.lead * smooth::LEAD_DECAY + DT) - 0.01f);
        EXPECT_LT(flown, 30.0f * (c.lead + DT) + 0.01f);
        EXPECT_EQ(s.smooth.local_players.at(pid(1)).ship.ammo.value, 4u);
        ASSERT_EQ(heard.heard.size(), 1u);
        EXPECT_EQ(heard.heard[0].first.kind, smooth::SoundEvent::Kind::Shot);
        EXPECT_EQ(heard.heard[0].first.power, c.reload_power);
        EXPECT_EQ(heard.heard[0].first.rate(), c.reload_power > 1 ? 2.0f : 1.0f);
    }
}

// The world step turns each shot by a spread drawn from the world's
// generator; the prediction fires along the heading and draws nothing. A
// generator whose next draw is the middle of the spread's range (low 24 bits
// 0x800000) makes the world's shot the unturned one. xoshiro128** draws
// rotl(s[1] * 5, 7) * 9: s[1] comes from the wanted draw by the inverses of
// 9 and 5 modulo 2^32 and a rotation back.
constexpr utils::rng::Xoshiro128StarStar centred_spread_draw() {
    constexpr std::uint32_t inverse_of_9 = 0x38E38E39u;
    constexpr std::uint32_t inverse_of_5 = 0xCCCCCCCDu;
    const std::uint32_t rotated = 0x00800000u * inverse_of_9;
    const std::uint32_t s1 = utils::rng::Xoshiro128StarStar::rotl(rotated, 25) * inverse_of_5;
    return utils::rng::Xoshiro128StarStar::from_state({1u, s1, 2u, 3u});
}
static_assert((centred_spread_draw().next_u32() & 0xFFFFFFu) == 0x800000u);

std::string xy(Vec2 v) { return fmt::format("({}, {})", v.x, v.y); }

// A new shot as one line; floats in their shortest exact form, so that equal
// lines are equal bits.
std::string shot_line(const bullet::Bullet& b) {
    return fmt::format("pos {} vel {} dir {} damage {}", xy(b.pos), xy(b.vel), xy(b.dir), b.damage);
}

// The shots of one side: the steps they appeared in and each as a line.
struct Shots {
    std::vector<int> steps;
    std::vector<std::string> lines;

    // Takes the bullets past the first `before` as fired in `step`.
    void add(int step, const std::vector<bullet::Bullet>& bullets, std::size_t before) {
        for (std::size_t k = before; k < bullets.size(); ++k) {
            steps.push_back(step);
            lines.push_back(shot_line(bullets[k]));
        }
    }
};

// With the trigger held, the own ship's predicted shots are the world step's:
// on the same steps (the cooldown falls by the Reload power each step and
// rises by the reload time with each shot) and with the same direction and
// velocity, bit for bit. The ship turns every step and thrusts now and then,
// so that each shot leaves along another heading at another speed.
TEST(SmoothPrediction, OwnShotsWhileTheTriggerIsHeldAreTheWorldStepsShots) {
    // Slower than the base rate, the base rate (24 steps a shot), and faster,
    // some giving shots at uneven step counts (9.6 and 3.43 steps).
    for (const float power : {0.5f, 1.0f, 1.5f, 2.5f, 7.0f}) {
        SCOPED_TRACE(fmt::format("Reload {}", power));
        World start = test::world_of_size(1000, 1000);
        Player ship = test::ship_at({0, 0});
        ship.ammo = AmmoCount::infinite();
        start.players.emplace(pid(1), ship);
        powerup::active_effects::EffectSlots slots{};
        slots[static_cast<std::size_t>(powerup::active_effects::Effect::Reload)] = {1000.0f, power};
        start.effects.effects[pid(1)] = slots;
        const blocks::Blocks blocks = test::empty_grid();

        // The client's copy stays at the start: no update arrives meanwhile.
        smooth::SilentSounds sounds;
        SmoothWorld prediction;
        prediction.reset(start, pid(1), sounds);
        World server = start;
        StepScratch scratch;

        Shots predicted, stepped;
        for (int step = 1; step <= 480; ++step) {
            const PlayerUpdate input{Direction(static_cast<std::uint16_t>(step * 37 % 4096)),
                                     InputState::from_parts(step % 3 - 1, step / 60 % 2, true, false)};

            const std::size_t predicted_before = prediction.bullets.bullets.size();
            ASSERT_TRUE(prediction.tick(start, blocks, input, sounds));
            const auto& ours = prediction.bullets.bullets;
            // Nothing hits, and no bullet outlives its 6 s: new shots come last.
            ASSERT_GE(ours.size(), predicted_before);
            predicted.add(step, ours, predicted_before);

            const std::size_t stepped_before = server.bullets.bullets.size();
            server.rng = centred_spread_draw();
            InputMap inputs;
            inputs[pid(1)] = input;
            changes::ServerChanges changes;
            update(server, blocks, inputs, scratch, changes);
            const auto& theirs = server.bullets.bullets;
            ASSERT_GE(theirs.size(), stepped_before);
            for (std::size_t k = stepped_before; k < theirs.size(); ++k) {
                ASSERT_EQ(theirs[k].dir, server.players.at(pid(1)).dir.to_vec2()) << "the world's shot was turned";
            }
            stepped.add(step, theirs, stepped_before);
        }
        EXPECT_GE(stepped.steps.size(), 9u);
        EXPECT_EQ(predicted.steps, stepped.steps) << "the steps of the predicted and the world step's shots";
        if (predicted.steps != stepped.steps) continue;
        for (std::size_t k = 0; k < stepped.lines.size(); ++k) {
            if (predicted.lines[k] == stepped.lines[k]) continue;
            ADD_FAILURE() << "the shot of step " << stepped.steps[k] << "\n  predicted:  " << predicted.lines[k]
                          << "\n  world step: " << stepped.lines[k];
            break;
        }
    }
}

TEST(SmoothBullets, ShipHitsAreThoseOfTakingThemOutShipByShipInIdOrder) {
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(21);
    auto uniform = [&] { return static_cast<float>(rng.next_u32() >> 8) / 16777216.0f; };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        World world = test::world_of_size(60, 60, round % 2 == 0);
        const blocks::Blocks blocks = test::empty_grid();
        smooth::LocalPlayers players;
        // Ships crowd a small area so that bullets often reach several.
        for (std::uint32_t i = 0; i < 12; ++i) {
            Player p = test::ship_at({uniform() * 6 - 3, uniform() * 6 - 3});
            if (i % 3 != 0) p.team = TeamId(i % 2);
            LocalPlayer lp;
            lp.ship = p;
            players.emplace(pid(i * 5 + 1), std::move(lp));
        }
        if (round == 39) players.begin()->second.ship.pos = {1e9f, 0};  // far beyond the grid
        SmoothWorld s;
        for (int i = 0; i < 200; ++i) {
            bullet::Bullet b;
            b.pos = {uniform() * 7 - 3.5f, uniform() * 7 - 3.5f};
            b.damage = 1.0f + uniform();
            if (i % 4 != 0) b.player_owner = pid((rng.next_u32() % 12) * 5 + 1);
            if (i % 3 != 0) b.team_owner = TeamId(rng.next_u32() % 2);
            s.bullets.bullets.push_back(b);
        }
        // The reference: ship by ship, in ascending id order.
        bullet::manager::Manager expected_bullets = s.bullets;
        smooth::LocalPlayers expected_players = players;
        for (auto& [id, lp] : expected_players) {
            for (const auto& hit : bullet::manager::collide_player(expected_bullets, lp.ship, id, world.config.friendly_fire)) {
                lp.ship.health -= hit.damage;
            }
        }
        s.update_bullets(world, blocks, players, 0.0f);
        EXPECT_EQ(s.bullets.bullets, expected_bullets.bullets);
        for (const auto& [id, lp] : expected_players) EXPECT_EQ(players.at(id).ship.health, lp.ship.health);
        EXPECT_LT(s.bullets.bullets.size(), 200u);
    }
}

TEST(SmoothReset, StartsAMatchFollowingTheOwnShipOrNothing) {
    World world = test::world_of_size(50, 50);
    world.teams.resize(2);
    Player p = test::ship_at({1, 2});
    p.team = TeamId(1);
    world.players.emplace(pid(4), p);
    world.players.emplace(pid(9), test::ship_at({3, 4}));
    world.bullets.bullets.push_back({});
    smooth::SilentSounds sounds;
    SmoothWorld s;
    s.staging.push_back({});
    s.sequence = 77;
    s.bullet_lead = 1;
    s.reset(world, pid(4), sounds);
    EXPECT_EQ(s.follow, pid(4));
    EXPECT_EQ(s.own_team, TeamId(1));
    EXPECT_EQ(s.local_players.size(), 2u);
    EXPECT_NE(s.local_players.at(pid(9)).track, nullptr);
    EXPECT_EQ(s.bullets.bullets.size(), 1u);
    EXPECT_TRUE(s.staging.empty());
    EXPECT_EQ(s.sequence, 0u);
    EXPECT_EQ(s.bullet_lead, 0.0f);
    // A spectator starts with a free camera.
    s.reset(world, pid(5), sounds);
    EXPECT_EQ(s.follow, std::nullopt);
    EXPECT_EQ(s.own_team, std::nullopt);
}

}  // namespace
