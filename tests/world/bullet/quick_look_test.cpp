// The bullets' quick looks taken four at a time must answer exactly as the
// one-place looks do, and the look after the flight must list every bullet
// that ends, hits a ship or touches a block.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/world_builder.hpp"
#include "world/bullet/step.hpp"
#include "world/player/collision.hpp"
#include "world/ship_index.hpp"
#include "world/time_step.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;

struct LookRng {
    utils::rng::Xoshiro128StarStar rng = utils::rng::Xoshiro128StarStar::seed_from_u64(41);
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng.next_u32() >> 8) * 5.9604645e-08f;
    }
};

// Places around a grid of the given extent: inside, on its edges, beyond it,
// far beyond every limit, and not numbers.
std::vector<Vec2> look_places(LookRng& r, float extent) {
    std::vector<Vec2> out;
    for (int i = 0; i < 2000; ++i) out.push_back({r.uniform(-extent, extent), r.uniform(-extent, extent)});
    // Exactly on cell borders and near the grid's corners.
    for (int i = 0; i < 200; ++i) {
        out.push_back({std::round(r.uniform(-extent, extent)), std::round(r.uniform(-extent, extent))});
        out.push_back({r.uniform(-extent, extent) + 0.125f, std::round(r.uniform(-extent, extent)) - 0.125f});
    }
    const float nan = std::nanf("");
    for (Vec2 p : {Vec2{nan, 0.0f}, Vec2{0.0f, nan}, Vec2{3e9f, 0.0f}, Vec2{-3e9f, -3e9f}, Vec2{2e5f, 1.0f},
                   Vec2{INFINITY, 0.0f}, Vec2{0.0f, -INFINITY}, Vec2{extent * 0.5f, extent * 0.5f}}) {
        out.push_back(p);
    }
    while (out.size() % 4 != 0) out.push_back({0.0f, 0.0f});
    return out;
}

#if defined(__SSE2__)
__m128 lane_xs(const Vec2* p) { return _mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x); }
__m128 lane_ys(const Vec2* p) { return _mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y); }
#endif

// A set of ships or forcefields: `count` spread around the origin, then the
// `extra` places.
struct PlaceSetCase {
    const char* name;
    int count;
    float spread;
    std::vector<Vec2> extra;
};

TEST(QuickLooks, FourPlacesAtOnceAnswerAsOneByOne) {
#if !defined(__SSE2__)
    GTEST_SKIP() << "four-at-once looks are built only with SSE2";
#else
    LookRng r;
    // Grids: block sizes that are and are not powers of two, odd shapes, no
    // cells at all, and cells that do not match the size.
    struct GridCase {
        std::uint32_t w, h, block_size;
        bool mismatched = false;
    };
    const std::vector<GridCase> grids{{13, 9, 1}, {13, 9, 2}, {13, 9, 3}, {7, 30, 7}, {64, 64, 16},
                                      {1, 1, 1},  {0, 0, 1},  {5, 0, 1},  {6, 6, 1, true}};
    for (const GridCase& g : grids) {
        blocks::Blocks b = test::empty_grid(g.w, g.h, g.block_size);
        for (auto& c : b.cells) c = r.rng.next_u32() % 3 == 0 ? 1 : 0;
        if (g.mismatched) b.cells.pop_back();
        const player::collision::GridView view(b);
        const float extent = static_cast<float>(std::max(g.w, g.h) * g.block_size) * 0.7f + 2.0f;
        const std::vector<Vec2> places = look_places(r, extent);
        for (float radius : {0.125f, 0.6f, 2.5f}) {
            for (std::size_t k = 0; k < places.size(); k += 4) {
                const int four = view.clear_around4(lane_xs(&places[k]), lane_ys(&places[k]), radius);
                for (std::size_t i = 0; i < 4; ++i) {
                    const int one = view.clear_around(places[k + i], radius) ? 1 : 0;
                    // A bullet's range (at most 2 x 2 cells) gets the same answer;
                    // a wider one may be left unsure, never called clear wrongly.
                    if (radius == bullet::RADIUS) {
                        ASSERT_EQ((four >> i) & 1, one) << g.w << "x" << g.h << "/" << g.block_size << " at "
                                                        << places[k + i].x << ", " << places[k + i].y;
                    } else {
                        ASSERT_LE((four >> i) & 1, one) << g.w << "x" << g.h << "/" << g.block_size << " r "
                                                        << radius << " at " << places[k + i].x << ", "
                                                        << places[k + i].y;
                    }
                }
            }
        }
    }

    // Ship sets: few (no grid), many close or spread, one not a number (the
    // grid gives way), one too far for the grid.
    const std::vector<PlaceSetCase> ship_cases{
        {"few", 5, 10.0f, {}},
        {"close", 40, 8.0f, {}},
        {"spread", 64, 120.0f, {}},
        {"one without a place", 30, 20.0f, {{std::nanf(""), 0.0f}}},
        {"one too far", 30, 20.0f, {{2e5f, 0.0f}}},
        {"wide box", 30, 20.0f, {{9e4f, -9e4f}, {-9e4f, 9e4f}}},
    };
    for (const PlaceSetCase& c : ship_cases) {
        std::map<PlayerId, Player> players;
        for (int i = 0; i < c.count; ++i) {
            players[test::pid(static_cast<std::uint32_t>(i))] =
                test::ship_at({r.uniform(-c.spread, c.spread), r.uniform(-c.spread, c.spread)});
        }
        for (std::size_t i = 0; i < c.extra.size(); ++i) {
            players[test::pid(static_cast<std::uint32_t>(1000 + i))] = test::ship_at(c.extra[i]);
        }
        ShipIndex index;
        index.build(players);
        const std::vector<Vec2> places = look_places(r, c.spread + 4.0f);
        for (std::size_t k = 0; k < places.size(); k += 4) {
            const int four = index.none_near4(lane_xs(&places[k]), lane_ys(&places[k]));
            for (std::size_t i = 0; i < 4; ++i) {
                ASSERT_EQ((four >> i) & 1, index.none_near(places[k + i]) ? 1 : 0)
                    << c.name << " at " << places[k + i].x << ", " << places[k + i].y;
            }
        }
    }

    // Forcefield lists: none, one, many, none with a place, one beyond the
    // limit (every bullet looks at all).
    const std::vector<PlaceSetCase> field_cases{
        {"none", 0, 10.0f, {}},
        {"one", 1, 10.0f, {}},
        {"many", 40, 60.0f, {}},
        {"none with a place", 0, 10.0f, {{std::nanf(""), 0.0f}}},
        {"one beyond the limit", 10, 20.0f, {{2e5f, 0.0f}}},
    };
    for (const PlaceSetCase& c : field_cases) {
        std::vector<bullet::ActiveForcefield> ff;
        for (int i = 0; i < c.count; ++i) {
            ff.push_back({std::nullopt, test::pid(static_cast<std::uint32_t>(i)),
                          {r.uniform(-c.spread, c.spread), r.uniform(-c.spread, c.spread)},
                          100.0f});
        }
        for (std::size_t i = 0; i < c.extra.size(); ++i) {
            ff.push_back({std::nullopt, test::pid(static_cast<std::uint32_t>(100 + i)), c.extra[i], 100.0f});
        }
        const bullet::ForcefieldIndex index(ff);
        const std::vector<Vec2> places = look_places(r, c.spread + 8.0f);
        for (std::size_t k = 0; k < places.size(); k += 4) {
            const int four = index.lanes_to_look(lane_xs(&places[k]), lane_ys(&places[k]));
            for (std::size_t i = 0; i < 4; ++i) {
                ASSERT_EQ((four >> i) & 1, index.candidates(places[k + i]).empty() ? 0 : 1)
                    << c.name << " at " << places[k + i].x << ", " << places[k + i].y;
            }
        }
    }
#endif
}

// Ships, forcefields and a block grid in a 40 x 40 square, and bullets
// among them: near their end of life, next to ships, without a place, far
// out and at infinite speed.
struct LookScene {
    LookRng r;
    blocks::Blocks grid = test::empty_grid(40, 40, 1);
    std::map<PlayerId, Player> players;
    ShipIndex ships;
    std::vector<bullet::ActiveForcefield> ff;
    bullet::ForcefieldIndex fields;

    LookScene() {
        for (auto& c : grid.cells) c = r.rng.next_u32() % 100 < 12 ? 1 : 0;
        for (std::uint32_t i = 0; i < 24; ++i) {
            players[test::pid(i)] = test::ship_at({r.uniform(-20.0f, 20.0f), r.uniform(-20.0f, 20.0f)});
            if (i % 4 != 0) players[test::pid(i)].team = TeamId(i % 3);
        }
        ships.build(players);
        for (std::uint32_t i = 0; i < 6; ++i) {
            ff.push_back({std::nullopt, test::pid(i), players[test::pid(i)].pos, 150.0f});
        }
        fields.build(ff);
    }

    std::vector<bullet::Bullet> bullets(std::size_t count) {
        std::vector<bullet::Bullet> out;
        for (std::size_t k = 0; k < count; ++k) {
            bullet::Bullet b;
            // Every third one starts next to a ship.
            const Vec2 near_ship = players[test::pid(static_cast<std::uint32_t>(k % 24))].pos;
            b.pos = k % 3 == 0 ? near_ship + Vec2{r.uniform(-0.8f, 0.8f), r.uniform(-0.8f, 0.8f)}
                               : Vec2{r.uniform(-22.0f, 22.0f), r.uniform(-22.0f, 22.0f)};
            b.dir = Direction(static_cast<std::uint16_t>(r.rng.next_u32() % 4096)).to_vec2();
            b.vel = b.dir * r.uniform(0.0f, 40.0f);
            b.damage = static_cast<float>(k);  // tells the bullets apart
            b.time = k % 7 == 0 ? r.uniform(5.97f, 6.0f) : r.uniform(0.0f, 5.0f);
            if (k % 5 != 0) b.player_owner = test::pid(static_cast<std::uint32_t>(k % 30));
            if (k % 4 != 1) b.team_owner = TeamId(static_cast<std::uint32_t>(k % 3));
            out.push_back(b);
        }
        if (count > 400) {
            out[17].pos = {std::nanf(""), 1.0f};
            out[18].pos = {3e5f, 0.0f};
            out[19].vel = {INFINITY, 0.0f};
        }
        return out;
    }
};

// After the flight, the listed bullets are exactly those the one-place looks
// leave unsure of, and every bullet left out surely lives on: it is not past
// its lifetime, within a ship's reach, or touching a block. The flight
// itself is the flight without the look, to the bit.
TEST(BulletLook, EveryBulletThatEndsOrHitsIsListed) {
    LookScene scene;
    const player::collision::GridView view(scene.grid);
    auto& players = scene.players;
    const ShipIndex& ships = scene.ships;
    const auto& ff = scene.ff;
    const bullet::ForcefieldIndex& fields = scene.fields;

    for (std::size_t count : {0u, 3u, 4u, 401u, 1002u}) {
        std::vector<bullet::Bullet> flown = scene.bullets(count);
        std::vector<bullet::Bullet> plain = flown;
        bullet::fly_all(plain, ff, fields, DT);
        std::vector<std::uint32_t> unsure{7, 7, 7};  // what it held before does not matter
        bullet::fly_all(flown, ff, fields, DT, ships, view, unsure);

        std::vector<std::uint32_t> expected;
        for (std::size_t k = 0; k < flown.size(); ++k) {
            const bullet::Bullet& b = flown[k];
            ASSERT_EQ(std::bit_cast<std::uint64_t>(b.pos), std::bit_cast<std::uint64_t>(plain[k].pos)) << k;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(b.vel), std::bit_cast<std::uint64_t>(plain[k].vel)) << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(b.time), std::bit_cast<std::uint32_t>(plain[k].time)) << k;
            ASSERT_EQ(b.dir, plain[k].dir) << k;
            ASSERT_EQ(b.damage, plain[k].damage) << k;
            ASSERT_EQ(b.player_owner, plain[k].player_owner) << k;
            const bool look_again = !(b.time <= bullet::LIFETIME) || !ships.none_near(b.pos) ||
                                    !view.clear_around(b.pos, bullet::RADIUS);
            if (look_again) expected.push_back(static_cast<std::uint32_t>(k));
            if (look_again) continue;
            EXPECT_LE(b.time, bullet::LIFETIME) << k;
            EXPECT_FALSE(bullet::hits_blocks(b, view)) << k;
            for (const auto& [id, ship] : players) {
                EXPECT_FALSE(bullet::hits_ship(b, ship, PlayerId(999), true)) << k << " ship " << id.value;
            }
        }
        EXPECT_EQ(unsure, expected) << count << " bullets";
        if (count > 400) {
            // The scene does produce every kind of bullet to look at again.
            EXPECT_GT(expected.size(), count / 10);
            EXPECT_LT(expected.size(), count);
        }
    }
}

bool same_bullet(const bullet::Bullet& a, const bullet::Bullet& b) {
    return std::bit_cast<std::uint64_t>(a.pos) == std::bit_cast<std::uint64_t>(b.pos) &&
           std::bit_cast<std::uint64_t>(a.vel) == std::bit_cast<std::uint64_t>(b.vel) && a.dir == b.dir &&
           a.damage == b.damage && std::bit_cast<std::uint32_t>(a.time) == std::bit_cast<std::uint32_t>(b.time) &&
           a.player_owner == b.player_owner && a.team_owner == b.team_owner;
}

// Flight and hits in one pass give what the plain flight and then the full
// tests bullet by bullet give: the same bullets stay, in their order; the
// hits go to the lowest-id ship hit, in bullet order; impacts are listed only
// when asked for.
TEST(BulletLook, FlightAndHitsInOnePassSettleAsTheFullTests) {
    LookScene scene;
    const player::collision::GridView view(scene.grid);
    for (bool friendly_fire : {false, true}) {
        for (std::size_t count : {0u, 3u, 4u, 5u, 401u, 1002u}) {
            const std::vector<bullet::Bullet> start = scene.bullets(count);
            std::vector<bullet::Bullet> expected_kept = start;
            bullet::fly_all(expected_kept, scene.ff, scene.fields, DT);
            std::vector<std::pair<int, bullet::Bullet>> expected_hits;
            std::vector<bullet::Bullet> expected_impacts;
            std::erase_if(expected_kept, [&](const bullet::Bullet& b) {
                if (!(b.time <= bullet::LIFETIME)) return true;
                const auto ships = scene.ships.ships();
                for (std::size_t i = 0; i < ships.size(); ++i) {
                    if (bullet::hits_ship(b, *ships[i].ship, ships[i].id, friendly_fire)) {
                        expected_hits.emplace_back(static_cast<int>(i), b);
                        return true;
                    }
                }
                if (!bullet::hits_blocks(b, view)) return false;
                expected_impacts.push_back(b);
                return true;
            });

            for (bool with_impacts : {false, true}) {
                std::vector<bullet::Bullet> kept = start;
                std::vector<std::pair<int, bullet::Bullet>> hits;
                std::vector<bullet::Bullet> impacts;
                bullet::fly_and_hit(kept, scene.ff, scene.fields, DT, scene.ships, view, friendly_fire, hits,
                                    with_impacts ? &impacts : nullptr);
                const std::string at = std::to_string(count) + " bullets, friendly fire " +
                                       std::to_string(friendly_fire) + ", impacts " + std::to_string(with_impacts);
                ASSERT_EQ(kept.size(), expected_kept.size()) << at;
                for (std::size_t k = 0; k < kept.size(); ++k) {
                    ASSERT_TRUE(same_bullet(kept[k], expected_kept[k])) << at << ": kept " << k;
                }
                ASSERT_EQ(hits.size(), expected_hits.size()) << at;
                for (std::size_t k = 0; k < hits.size(); ++k) {
                    EXPECT_EQ(hits[k].first, expected_hits[k].first) << at << ": hit " << k;
                    EXPECT_TRUE(same_bullet(hits[k].second, expected_hits[k].second)) << at << ": hit " << k;
                }
                ASSERT_EQ(impacts.size(), with_impacts ? expected_impacts.size() : 0u) << at;
                for (std::size_t k = 0; k < impacts.size(); ++k) {
                    EXPECT_TRUE(same_bullet(impacts[k], expected_impacts[k])) << at << ": impact " << k;
                }
                if (count > 400) {
                    // The scene has every outcome, so the closing up is exercised.
                    EXPECT_GT(hits.size(), 5u) << at;
                    EXPECT_GT(expected_impacts.size(), 5u) << at;
                    EXPECT_LT(kept.size(), count - 20) << at;
                }
            }
        }
    }
}

}  // namespace
