// The step's results pinned to the bit: busy scenes (many ships, bullets,
// forcefields near and far, blocks of a power-of-two size and of another)
// are stepped a few hundred times and everything they produce is folded
// into one hash. A faster step must give exactly these numbers; a changed
// rule changes them on purpose, and then the new values are written here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/world_builder.hpp"
#include "world/binary.hpp"
#include "world/player/collision.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;

struct Scene {
    std::uint32_t ships = 0;
    std::uint32_t bullets = 0;
    std::uint32_t field_every = 0;  // every n-th ship runs a forcefield
    std::uint32_t grid = 0;         // cells per side
    std::uint32_t block_size = 1;
    std::uint32_t steps = 0;
    std::uint64_t expected = 0;
};

class Hash {
public:
    void bytes(const std::vector<std::uint8_t>& v) {
        for (std::uint8_t b : v) byte(b);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::uint64_t value() const { return h_; }

private:
    void byte(std::uint8_t b) { h_ = (h_ ^ b) * 0x100000001b3ull; }
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

struct Built {
    World world;
    blocks::Blocks blocks;
    Rng rng = Rng::seed_from_u64(0);
};

Built build(const Scene& s) {
    Built b;
    b.rng = Rng::seed_from_u64(s.ships * 131u + s.bullets + s.block_size);
    auto& rng = b.rng;
    auto uniform = [&] { return static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f; };
    b.blocks = test::empty_grid(s.grid, s.grid, s.block_size);
    for (auto& c : b.blocks.cells) c = rng.next_u32() % 100 < 10 ? 1 : 0;
    const float side = static_cast<float>(s.grid * s.block_size);
    b.world = test::world_of_size(side, side);
    b.world.rng = Rng::seed_from_u64(3);
    b.world.teams.resize(4);
    auto free_place = [&] {
        for (;;) {
            const Vec2 p{(uniform() - 0.5f) * (side - 4.0f), (uniform() - 0.5f) * (side - 4.0f)};
            if (!player::collision::colliding(b.blocks, p)) return p;
        }
    };
    for (std::uint32_t i = 0; i < s.ships; ++i) {
        Player p = test::ship_at(free_place(), {(uniform() - 0.5f) * 20.0f, (uniform() - 0.5f) * 20.0f});
        p.health = i % 2 == 0 ? 20.0f : player::FULL_HEALTH;
        p.ammo = AmmoCount(i % 5 == 0 ? AmmoCount::INFINITE : 400);
        if (i % 7 != 3) p.team = TeamId(i % 4);
        const PlayerId id(i * 3 + 1);
        b.world.players[id] = p;
        if (s.field_every != 0 && i % s.field_every == 0) b.world.effects.effects[id][4] = {6.0f, 250.0f};
        if (i % 9 == 0) b.world.effects.effects[id][0] = {4.0f, 1.375f};
    }
    for (std::uint32_t i = 0; i < s.bullets; ++i) {
        bullet::Bullet bl;
        bl.pos = free_place();
        bl.dir = Direction(static_cast<std::uint16_t>(rng.next_u32() % 4096)).to_vec2();
        bl.vel = bl.dir * 30.0f;
        bl.damage = 30.0f;
        bl.time = uniform() * 5.0f;
        if (i % 11 != 0) bl.player_owner = PlayerId((rng.next_u32() % s.ships) * 3 + 1);
        if (i % 13 != 0) bl.team_owner = TeamId(rng.next_u32() % 4);
        b.world.bullets.bullets.push_back(bl);
    }
    // Bullets far out and without a place: they fly on, touching nothing.
    bullet::Bullet far;
    far.pos = {2e5f, -3e5f};
    far.dir = {1.0f, 0.0f};
    far.vel = {30.0f, 0.0f};
    b.world.bullets.bullets.push_back(far);
    far.pos = {std::nanf(""), 1.0f};
    b.world.bullets.bullets.push_back(far);
    for (int i = 0; i < 12; ++i) b.world.ammo_crates.push_back({free_place(), 1.0f, 10.0f});
    for (int i = 0; i < 8; ++i) b.world.powerups.push_back({free_place(), 1.0f, 10.0f, PowerupType::Speed});
    return b;
}

InputMap inputs_for(const World& world, Rng& rng) {
    InputMap inputs;
    for (const auto& [id, _] : world.players) {
        const auto r = rng.next_u32();
        inputs[id] = PlayerUpdate{Direction(static_cast<std::uint16_t>(r % 4096)),
                                  InputState(static_cast<std::uint8_t>((r >> 12) % 9 | ((r >> 20) % 4 != 0 ? 0x10 : 0)))};
    }
    return inputs;
}

std::uint64_t run_server(const Scene& s, std::size_t& kills) {
    Built b = build(s);
    Hash h;
    std::vector<std::uint8_t> form;
    for (std::uint32_t step = 0; step < s.steps; ++step) {
        changes::ServerChanges ch;
        update(b.world, b.blocks, inputs_for(b.world, b.rng), ch);
        kills += ch.kills.size();
        for (const auto& k : ch.kills) {
            h.u32(k.killer.has_value() ? k.killer->value : 0xffffffffu);
            h.u32(k.victim.value);
        }
        for (const auto& id : ch.ammo_pickups) h.u32(id.value);
        for (const auto& [id, typ] : ch.powerup_pickups) h.u32(id.value * 8 + static_cast<std::uint32_t>(typ));
        for (const auto& [id, reset] : ch.resets) h.u32(id.value * 2 + static_cast<std::uint32_t>(reset.reason));
        h.u32(static_cast<std::uint32_t>(b.world.bullets.bullets.size()));
        if (step % 10 == 9) {
            form.clear();
            encode_world_into(form, b.world);
            h.bytes(form);
        }
    }
    form.clear();
    encode_world_into(form, b.world);
    h.bytes(form);
    return h.value();
}

std::uint64_t run_client(const Scene& s) {
    Built b = build(s);
    Hash h;
    for (std::uint32_t step = 0; step < s.steps; ++step) {
        changes::ClientChanges ch;
        update(b.world, b.blocks, inputs_for(b.world, b.rng), ch);
        for (const auto& hit : ch.hits) {
            h.u32(hit.player.value * 2 + (hit.killing ? 1 : 0));
            h.u32(std::bit_cast<std::uint32_t>(hit.bullet.pos.x));
        }
        for (const auto& b2 : ch.impacts) h.u32(std::bit_cast<std::uint32_t>(b2.pos.y));
        for (const auto& e : ch.pickup_effects) h.u32(e.player.value);
    }
    h.bytes(encode_world(b.world));
    return h.value();
}

TEST(PinnedStep, BusyScenesGiveTheseVeryBits) {
    const Scene scenes[] = {
        // ships, bullets, field every, grid, block size, steps, hash
        {64, 2000, 8, 64, 1, 300, 3499359864126151338ull},     // few forcefields: each bullet looks at all
        {96, 3000, 3, 64, 1, 200, 2569881340260931529ull},     // many: bullets look through the index
        {40, 1200, 2, 22, 3, 300, 1324886926705298338ull},     // blocks of a size that is not a power of two
        {5, 300, 1, 16, 2, 300, 10010634492918498278ull},     // few ships: no ship grid
    };
    for (const Scene& s : scenes) {
        std::size_t kills = 0;
        EXPECT_EQ(run_server(s, kills), s.expected) << s.ships << " ships, " << s.bullets << " bullets (server)";
        // The scenes really shoot ships down.
        EXPECT_GT(kills, 0u) << s.ships << " ships";
    }
}

TEST(PinnedStep, TheClientStepGivesTheseVeryBits) {
    const Scene s{64, 2000, 3, 64, 1, 200, 7948780274060054063ull};
    EXPECT_EQ(run_client(s), s.expected);
}

}  // namespace
