// The scores window's rows and the frame's labels and health bars.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/match/view/hud/colours.hpp"
#include "client/match/view/hud/health_bar.hpp"
#include "client/match/view/hud/hud.hpp"
#include "client/match/view/hud/scores.hpp"
#include "support/world_builder.hpp"

namespace skarvelons::client::match::view::hud {
namespace {

using wire::scores::ScoreOrdering;
using wire::scores::ScoreTable;
using world::TeamId;

// Team i scores 100 - i, so the own team 16 ranks seventeenth. The expected result keeps sixteen
// rows on top, sets more so an ellipsis shows, and adds the own team after it as its own row:
// {TeamId(16), 84, true}, with 84 = 100 - 16 and the indent set. No top row is indented.
TEST(HudScores, SeventeenthOwnTeamComesAfterTheEllipsis) {
    ScoreTable<TeamId> table;
    for (std::uint32_t i = 0; i < 17; ++i) table.scores[TeamId(i)] = 100 - static_cast<int>(i);
    const auto r = scores::rows(table, std::optional<TeamId>(TeamId(16)));
    ASSERT_EQ(r.top.size(), 16u);
    EXPECT_EQ(r.top.front().id, TeamId(0));
    EXPECT_EQ(r.top.back().id, TeamId(15));
    EXPECT_TRUE(r.more);
    ASSERT_TRUE(r.own);
    EXPECT_EQ(*r.own, (scores::Row<TeamId>{TeamId(16), 84, true}));
    for (const auto& row : r.top) EXPECT_FALSE(row.indent);

    // Own team among the first 16: indented in place, nothing after.
    const auto in_top = scores::rows(table, std::optional<TeamId>(TeamId(3)));
    // Team 3 is fourth in descending order, so its row at index 3 is indented in place and no
    // separate own row follows.
    EXPECT_TRUE(in_top.top[3].indent);
    EXPECT_FALSE(in_top.own);
    // Without an own team nothing follows the ellipsis.
    EXPECT_FALSE(scores::rows(table, std::optional<TeamId>()).own);
}

// Players 1 and 3 tie at 5. In both orderings the expected ids keep 1 before 3, and only the
// untied scores 9 and -2 change ends.
TEST(HudScores, OrderingIsStableOnEqualScores) {
    ScoreTable<world::PlayerId> table;
    table.scores = {{test::pid(1), 5}, {test::pid(2), 9}, {test::pid(3), 5}, {test::pid(4), -2}};
    auto ids = [&](ScoreOrdering o) {
        table.ordering = o;
        std::vector<std::uint32_t> out;
        for (const auto& row : scores::rows(table, std::optional<world::PlayerId>()).top) out.push_back(row.id.value);
        return out;
    };
    EXPECT_EQ(ids(ScoreOrdering::Descending), (std::vector<std::uint32_t>{2, 1, 3, 4}));
    EXPECT_EQ(ids(ScoreOrdering::Ascending), (std::vector<std::uint32_t>{4, 1, 3, 2}));
    // Four rows are fewer than sixteen, so no ellipsis is wanted.
    EXPECT_FALSE(scores::rows(table, std::optional<world::PlayerId>()).more);
}

// With 1 as the second argument the heading is plain "Scores" either way. With 2, the first
// argument chooses between "Team" and "Player".
TEST(HudScores, HeadingsAndRowTexts) {
    EXPECT_EQ(scores::heading(true, 2), "Team Scores");
    EXPECT_EQ(scores::heading(false, 2), "Player Scores");
    EXPECT_EQ(scores::heading(false, 1), "Scores");
    EXPECT_EQ(scores::heading(true, 1), "Scores");

    // An owner of std::nullopt is drawn as "?", with both sections white. Without the indent the
    // score section has no leading space.
    const auto unknown = scores::row_text(-12, std::nullopt, false);
    EXPECT_EQ(unknown.text, "-12 ?");
    ASSERT_EQ(unknown.sections.size(), 2u);
    EXPECT_EQ(unknown.sections[0].colour, colours::white);
    EXPECT_EQ(unknown.sections[1].colour, colours::white);
    EXPECT_EQ(unknown.sections[0].leading_space, 0.0f);

    // The newline is dropped and the name is cut to "Blueteam with a long" plus an ellipsis. Pure
    // blue (0, 0, 255) comes out as (111, 111, 255), used for the score, with its light form for
    // the name. The indent gives 8 points of leading space.
    const auto own = scores::row_text(7, scores::OwnerStyle{"Blue\nteam with a long name!", {0, 0, 255}}, true);
    EXPECT_EQ(own.text, "7 Blueteam with a long\u2026");
    EXPECT_EQ(own.family, client::gui::Family::Scores);
    EXPECT_EQ(own.size, 14.0f);
    EXPECT_EQ(own.sections[0].colour, (colours::Rgba{111, 111, 255, 255}));
    EXPECT_EQ(own.sections[1].colour, colours::light(colours::Rgba{111, 111, 255, 255}));
    EXPECT_EQ(own.sections[0].leading_space, 8.0f);
}

// Team 0 is the one team pushed and player 4 the one ship added. TeamId(1) and player 5 have no
// entry, so both give no style.
TEST(HudScores, OwnersComeFromTheWorldOrAreUnknown) {
    auto world = test::world_of_size(100, 100);
    world.teams.push_back(world::Team{utils::ArcStr("Red"), {255, 0, 0}});
    world.players[test::pid(4)] = test::ship_at({0, 0});
    ASSERT_TRUE(scores::team_style(world, TeamId(0)));
    EXPECT_EQ(scores::team_style(world, TeamId(0))->name, "Red");
    EXPECT_FALSE(scores::team_style(world, TeamId(1)));
    ASSERT_TRUE(scores::player_style(world, test::pid(4)));
    EXPECT_EQ(scores::player_style(world, test::pid(4))->name, "ship");
    EXPECT_FALSE(scores::player_style(world, test::pid(5)));
}

// Up to full health the fill equals the level, and the colour runs from red at 0 through yellow at
// 0.5 to green at 1: 0.25 gives (1, 0.5, 0). Above full, 1.5 gives a blue colour (0, 0.75, 1) and
// a fill of 0.5, which is the part above 1.
TEST(HudHealthBars, ColourAndFillByHealthLevel) {
    struct Case {
        float health;
        health_bar::Bar bar;
    };
    for (const Case& c : {Case{0.25f, {{1.0f, 0.5f, 0.0f}, 0.25f}}, {0.75f, {{0.5f, 1.0f, 0.0f}, 0.75f}},
                          {1.5f, {{0.0f, 0.75f, 1.0f}, 0.5f}}, {0.0f, {{1.0f, 0.0f, 0.0f}, 0.0f}},
                          {0.5f, {{1.0f, 1.0f, 0.0f}, 0.5f}}, {1.0f, {{0.0f, 1.0f, 0.0f}, 1.0f}}})
        EXPECT_EQ(health_bar::bar(c.health), c.bar) << c.health;
}

// A clip-space point back in world units under `p`.
Vec2 hud_world_of(const world_label::Placement& p, float cx, float cy) {
    // Clip space -1..1 spans view_size around centre. With centre (10, 5) and size (40, 20), cx =
    // 0.1 maps to 10 + 0.1 * 20 = 12.
    return Vec2{p.centre.x + cx * p.view_size.x / 2.0f, p.centre.y + cy * p.view_size.y / 2.0f};
}

TEST(HudHealthBars, ShipBarSitsAboveTheShipAndTheFollowedBarAtTheBottom) {
    const world_label::Placement place{{10.0f, 5.0f}, {40.0f, 20.0f}, {1280.0f, 720.0f}};
    // For a ship at (12, -3) the bar is one unit wide, centred on x 12 (11.5..12.5). It spans 1.25
    // to 1.375 units above the ship (y -1.75..-1.625), filled to 0.75.
    const auto i = health_bar::ship_instance(place, Vec2{12.0f, -3.0f}, 0.75f);
    const Vec2 low = hud_world_of(place, i.i_pos[0], i.i_pos[1]);
    const Vec2 high = hud_world_of(place, i.i_pos[0] + i.i_size[0], i.i_pos[1] + i.i_size[1]);
    EXPECT_NEAR(low.x, 11.5f, 1e-4f);
    EXPECT_NEAR(low.y, -1.75f, 1e-4f);
    EXPECT_NEAR(high.x, 12.5f, 1e-4f);
    EXPECT_NEAR(high.y, -1.625f, 1e-4f);
    EXPECT_EQ(i.i_t, 0.75f);

    struct Case {
        Vec2 screen;
        float left, width;  // points
    };
    // The bar is min(200, screen - 30) points wide, never below 0, and centred. At 1280: 200 wide
    // from 640 - 100 = 540. At 100: 70 wide from 15. At 20: 0 wide at 10.
    for (const Case& c : {Case{{1280.0f, 720.0f}, 540.0f, 200.0f}, {{100.0f, 50.0f}, 15.0f, 70.0f},
                          {{20.0f, 50.0f}, 10.0f, 0.0f}}) {
        const auto f = health_bar::followed_instance(c.screen, 1.5f);
        // Clip x is turned back into points with (clip + 1) / 2 * screen width.
        EXPECT_NEAR((f.i_pos[0] + 1.0f) / 2.0f * c.screen.x, c.left, 1e-3f);
        EXPECT_NEAR(f.i_size[0] / 2.0f * c.screen.x, c.width, 1e-3f);
        // 15 to 30 points above the bottom edge
        EXPECT_NEAR((f.i_pos[1] + 1.0f) / 2.0f * c.screen.y, 15.0f, 1e-3f);
        EXPECT_NEAR((f.i_pos[1] + f.i_size[1] + 1.0f) / 2.0f * c.screen.y, 30.0f, 1e-3f);
        // Health 1.5 gives the over-full case: fill 0.5 and a blue component of 1.
        EXPECT_EQ(f.i_t, 0.5f);
        EXPECT_EQ(f.i_colour[2], 1.0f);
    }
}

// Ships are added in the order 3, 1, 2. Each sits at x = 4 * id, moves at (2, 0), and has health
// 0.25 * id, ammo 100 + id and green component id. The Forcefield at (0, 6) takes its colour from
// slot 4.
struct HudOverlayScene {
    world::World world = test::world_of_size(200, 200);
    world::smooth::SmoothWorld smooth;
    Camera camera;
    FrameInput in;

    HudOverlayScene() {
        for (std::uint32_t id : {3u, 1u, 2u}) {
            world::smooth::LocalPlayer lp;
            lp.ship = test::ship_at({static_cast<float>(id) * 4.0f, 0.0f}, {2.0f, 0.0f});
            lp.ship.style.name = *world::player::style::PlayerName::try_new("ship " + std::to_string(id));
            lp.ship.style.colour = world::colour::Colour(10, static_cast<std::uint8_t>(id), 0);
            lp.ship.ammo = world::player::AmmoCount(100 + id);
            lp.health_level = 0.25f * static_cast<float>(id);
            smooth.local_players.emplace(test::pid(id), lp);
        }
        world::Powerup p;
        p.pos = {0.0f, 6.0f};
        p.typ = world::PowerupType::Forcefield;
        world.powerups.push_back(p);
        camera.centre = {0.0f, 0.0f};
        camera.view_size = {40.0f, 20.0f};
        in.world = &world;
        in.smooth = &smooth;
        in.camera = &camera;
        // A tick phase of -0.5 moves each ship half a second back along its velocity: ship 1 goes
        // from x 4 to x 3.
        in.tick_phase = -0.5f;
        in.powerup_colours[4] = world::colour::Colour(1, 2, 3);
    }
    std::vector<std::string> texts(const Overlay& o) const {
        std::vector<std::string> out;
        for (const auto& l : o.labels) out.push_back(l.text);
        return out;
    }
};

TEST(HudOverlay, FollowedShipHasTheBottomBarAndTheOthersTheirLabels) {
    HudOverlayScene s;
    s.smooth.follow = test::pid(2);
    const Overlay o = overlay(s.in, Vec2{1280.0f, 720.0f});
    // Labels come in id order even though ships were added 3, 1, 2. The followed ship 2 has no
    // label, its bar comes last with fill 0.25 * 2 = 0.5, and the ammunition is its 100 + 2.
    EXPECT_EQ(s.texts(o), (std::vector<std::string>{"ship 1", "ship 3"}));
    ASSERT_EQ(o.bars.size(), 3u);
    EXPECT_EQ(o.bars[2].i_t, 0.5f);  // the followed ship's, last
    EXPECT_NEAR((o.bars[2].i_pos[1] + 1.0f) / 2.0f * 720.0f, 15.0f, 1e-3f);
    ASSERT_TRUE(o.ammunition);
    EXPECT_EQ(*o.ammunition, 102u);
    // Ship 1 at x = 4 moving at 2 units/s, shown half a second earlier: x = 3;
    // its label 1.75 above it and 18 points higher.
    const world_label::Placement place = placement(s.camera, Vec2{1280.0f, 720.0f});
    const Vec2 want = place.anchor(Vec2{3.0f, 1.75f});
    EXPECT_FLOAT_EQ(o.labels[0].anchor.x, want.x);
    EXPECT_FLOAT_EQ(o.labels[0].anchor.y, want.y);
    // Worked numbers: x = (0.075 + 0.5) * 1280 = 736 and y = (0.5 - 0.0875) * 720 - 18 = 297 - 18
    // = 279.
    EXPECT_FLOAT_EQ(want.x, (3.0f / 40.0f + 0.5f) * 1280.0f);
    EXPECT_FLOAT_EQ(want.y, (0.5f - 1.75f / 20.0f) * 720.0f - 18.0f);
    EXPECT_EQ(o.labels[0].colour, world::colour::Colour(10, 1, 0));

    // Free camera: every ship has its bar and label, no ammunition.
    s.smooth.follow.reset();
    const Overlay free = overlay(s.in, Vec2{1280.0f, 720.0f});
    EXPECT_EQ(s.texts(free), (std::vector<std::string>{"ship 1", "ship 2", "ship 3"}));
    EXPECT_EQ(free.bars.size(), 3u);
    EXPECT_FALSE(free.ammunition);
}

TEST(HudOverlay, PowerupLabelsFollowTheirTwoSettings) {
    struct Case {
        bool hud_shown, labels, labels_hud_hidden;
        std::vector<std::string> texts;
        std::size_t bars;
    };
    // From the cases, the power-up label shows with the HUD shown and labels on, or with the HUD
    // hidden and both settings on. Bars show only while the HUD is shown.
    const Case cases[] = {
        {true, true, false, {"Forcefield", "ship 1", "ship 2", "ship 3"}, 3},
        {true, false, true, {"ship 1", "ship 2", "ship 3"}, 3},
        {false, true, true, {"Forcefield"}, 0},
        {false, true, false, {}, 0},
        {false, false, true, {}, 0},
    };
    for (const Case& c : cases) {
        HudOverlayScene s;
        s.in.hud_shown = c.hud_shown;
        s.in.powerup_labels = c.labels;
        s.in.powerup_labels_hud_hidden = c.labels_hud_hidden;
        const Overlay o = overlay(s.in, Vec2{1280.0f, 720.0f});
        EXPECT_EQ(s.texts(o), c.texts) << c.hud_shown << c.labels << c.labels_hud_hidden;
        EXPECT_EQ(o.bars.size(), c.bars);
        if (!o.labels.empty() && o.labels[0].text == "Forcefield") {
            EXPECT_EQ(o.labels[0].colour, world::colour::Colour(1, 2, 3));
            // The Forcefield label is anchored 2/3 of a unit above the power-up at (0, 6).
            const Vec2 want = placement(s.camera, Vec2{1280.0f, 720.0f}).anchor(Vec2{0.0f, 6.0f + 2.0f / 3.0f});
            EXPECT_FLOAT_EQ(o.labels[0].anchor.y, want.y);
        }
    }
}

}  // namespace
}  // namespace skarvelons::client::match::view::hud
