/*
 * Checks that World::clone gives an equal copy whose positions are independent, while name strings
 * share storage and the RNG continues the same sequence. Also checks how InputState packs movement
 * and two button flags into bits.
 */
#include "world/world.hpp"

#include <gtest/gtest.h>

namespace {
using namespace skarvelons::world;

TEST(World, CloneIsDeepButSharesNames) {
    World w;
    w.config.size = {100.0f, 100.0f};
    w.rng = Rng::from_state({1, 2, 3, 4});
    Player p;
    p.style.name = *player::style::PlayerName::try_new("ann");
    w.players.emplace(PlayerId(7), p);
    w.teams.push_back(Team{skarvelons::utils::ArcStr("red team"), Colour(255, 0, 0)});
    w.flags.push_back(Flag{flag::Fixed{{1.0f, 2.0f}}, ColourAlpha(1, 2, 3, 4)});

    World c = w.clone();
    EXPECT_EQ(c, w);
    EXPECT_TRUE(c.players.at(PlayerId(7)).style.name.arc().shares_with(w.players.at(PlayerId(7)).style.name.arc()));
    EXPECT_TRUE(c.teams[0].name.shares_with(w.teams[0].name));
    // The copy continues the same random sequence.
    EXPECT_EQ(c.rng.next_u32(), w.rng.next_u32());
    EXPECT_EQ(c.rng.next_u32(), w.rng.next_u32());
    // Changing the copy's position must leave the original at its default 0, which shows the
    // player data was copied.
    c.players.at(PlayerId(7)).pos.x = 5.0f;
    EXPECT_EQ(w.players.at(PlayerId(7)).pos.x, 0.0f);
}

TEST(InputState, MovementCodeAndBits) {
    EXPECT_EQ(InputState().movement(), 4);
    EXPECT_EQ(InputState::from_parts(-1, -1, false, false).bits, 0);
    // These cases fit a movement code of (x+1)+3*(y+1): (-1,-1) gives 0, (1,1) gives 8 and (0,0)
    // gives the default 4.
    EXPECT_EQ(InputState::from_parts(1, 1, false, false).bits, 8);
    EXPECT_EQ(InputState::from_parts(0, -1, true, true).bits, 1 | 16 | 32);
    // 0x3F sets the low four movement bits, giving code 15, plus both flag bits 16 and 32.
    const InputState s(0x3F);
    EXPECT_EQ(s.movement(), 15);
    EXPECT_TRUE(s.shoot());
    EXPECT_TRUE(s.drop_flag());
}
}  // namespace
