/*
 * Checks a new Client's defaults: a full chat allowance of 10, not leaving, playing, and an update
 * queue that yields step number 0 with the default step. It also checks the log text of the
 * spectating state and that only the two New join states count as connected this tick.
 */
#include "rules/client.hpp"

#include <gtest/gtest.h>

namespace {
using namespace skarvelons::rules;
using skarvelons::world::player::PlayerUpdate;

TEST(Client, NewClientStartsSilentAndPlayingWithTheNeutralStep) {
    Client c;
    EXPECT_EQ(c.chat_tokens, 10.0f);
    EXPECT_FALSE(c.leaving);
    EXPECT_TRUE(c.playing());
    auto [step, number] = c.update_queue.take();
    EXPECT_EQ(step.dir.value, 0);
    EXPECT_EQ(step.input_state.bits, 4);
    EXPECT_EQ(number, 0u);
}

TEST(Client, SpectatingStateInLogForm) {
    EXPECT_EQ(spectating_text(std::nullopt), "None");
    EXPECT_EQ(spectating_text(SpectatingMode::Manual), "Some(Manual)");
    EXPECT_EQ(spectating_text(SpectatingMode::Automatic), "Some(Automatic)");
}

TEST(Client, OnlyNewConnectionsCountAsConnectedThisTick) {
    EXPECT_TRUE(connected_now(join_state::NewPlaying{}));
    EXPECT_TRUE(connected_now(join_state::NewSpectating{}));
    EXPECT_FALSE(connected_now(join_state::StartsPlaying{}));
}

}  // namespace
