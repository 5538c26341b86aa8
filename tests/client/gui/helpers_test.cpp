// The GUI's layout helpers that need no window: page margins, the port
// field's parse, section colours, the redraw rule, font checks.

#include <gtest/gtest.h>

#include <filesystem>

#include "client/gui/fonts.hpp"
#include "client/gui/gui.hpp"
#include "client/gui/layout_job_helper.hpp"
#include "client/gui/port_edit.hpp"
#include "client/gui/style.hpp"
#include "client/menus/about.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"

namespace skarvelons::client::gui {
namespace {

TEST(GuiHelpers, MenuPageMarginsCentreAColumnOfAtMost1000Points) {
    struct Case {
        float width, margin;
    };
    // The margin is 60 up to a width of 1120 and half the excess over 1000 above it: 1280 gives
    // (1280 - 1000) / 2 = 140, 1600 gives 300.
    for (auto [width, margin] : std::vector<Case>{{300, 60}, {1119, 60}, {1120, 60}, {1280, 140}, {1600, 300}}) {
        EXPECT_EQ(style::side_margin(width), margin) << width;
        if (width >= 1120) {
            EXPECT_EQ(width - 2 * margin, 1000) << width;
        }
    }
    // Just below the threshold the column is one point narrower than 1000: 1119 - 2 * 60 = 999.
    EXPECT_EQ(1119 - 2 * style::side_margin(1119), 999);
}

TEST(GuiHelpers, PortEditAcceptsOnlyPlainDecimalPorts) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> want;
    };
    // Only ASCII digits with at most one leading "+" pass; leading zeros are allowed ("00080" is
    // 80), and a value over 65535, a twenty-digit string, any blank or newline, and the
    // Arabic-Indic digits are all rejected.
    const std::vector<Case> cases = {
        {"+4080", 4080}, {"4080", 4080}, {"0", 0},       {"65535", 65535}, {"00080", 80},
        {"65536", {}},   {"", {}},       {"+", {}},      {"-", {}},        {"-1", {}},
        {" 4080", {}},   {"4080 ", {}},  {"40a0", {}},   {"++4080", {}},   {"99999999999999999999", {}},
        {"4080\n", {}},  {"٤٠٨٠", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(port_edit::parse_port(c.text), c.want) << '"' << c.text << '"';
    // from_value fills both the shown text and the parsed value, so they agree from the start.
    auto edit = port_edit::PortEdit::from_value(4080);
    EXPECT_EQ(edit.text, "4080");
    EXPECT_EQ(edit.value, 4080);
}

TEST(GuiHelpers, SectionsTakeTheirAlphaScaledByTheOpacity) {
    using layout_job_helper::section_colour;
    using style::Rgba;
    // The alpha is multiplied by the opacity and rounded: 255 * 0.5 = 127.5 becomes 128.
    EXPECT_EQ(section_colour(Rgba{10, 20, 30, 255}, 0.5f), (Rgba{10, 20, 30, 128}));
    EXPECT_EQ(section_colour(Rgba{10, 20, 30, 255}, 0.0f), (Rgba{10, 20, 30, 0}));
    EXPECT_EQ(section_colour(Rgba{10, 20, 30, 255}, 1.0f), (Rgba{10, 20, 30, 255}));
    // The product is clamped rather than the opacity: 100 * 3 = 300 gives 255, and 100 * -1 gives
    // 0.
    EXPECT_EQ(section_colour(Rgba{10, 20, 30, 100}, 3.0f), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(section_colour(Rgba{10, 20, 30, 100}, -1.0f), (Rgba{10, 20, 30, 0}));

    // Each add appends its text and a section covering exactly its bytes, so "red " is [0, 4) and
    // "and blue" [4, 12); every section takes the builder's opacity and leading_space.
    auto job = layout_job_helper::LayoutJobHelper{.opacity = 0.5f, .leading_space = 3.0f}
                   .add("red ", Rgba{255, 0, 0, 255})
                   .add("and blue", Rgba{0, 0, 255, 255});
    EXPECT_EQ(job.text, "red and blue");
    ASSERT_EQ(job.sections.size(), 2u);
    EXPECT_EQ(job.sections[0].begin, 0u);
    EXPECT_EQ(job.sections[0].end, 4u);
    EXPECT_EQ(job.sections[1].begin, 4u);
    EXPECT_EQ(job.sections[1].end, 12u);
    EXPECT_EQ(job.sections[1].colour, (Rgba{0, 0, 255, 128}));
    EXPECT_EQ(job.sections[1].leading_space, 3.0f);
}

TEST(GuiHelpers, MenusRedrawForHalfASecondAfterTheLastActivity) {
    auto t = Clock::now();
    // redraw_due(now, last activity) holds while less than 500 ms have passed, so 499 ms still
    // draws and exactly 500 ms stops.
    EXPECT_TRUE(redraw_due(t, t));
    EXPECT_TRUE(redraw_due(t + std::chrono::milliseconds(499), t));
    EXPECT_FALSE(redraw_due(t + std::chrono::milliseconds(500), t));
    EXPECT_FALSE(redraw_due(t + std::chrono::seconds(10), t));
    // A clock that reads earlier than the activity keeps drawing.
    EXPECT_TRUE(redraw_due(t - std::chrono::seconds(1), t));
}

TEST(GuiHelpers, OnlyWellFormedFontFilesAreHandedToTheFontReader) {
    auto read = [](const std::filesystem::path& path) {
        std::string s = test::read_file(path.string());
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    // The two fonts come from different roots, the built data beside the test binary and the
    // source tree.
    auto inter = read(std::filesystem::path(test::exe_path()).parent_path() / "data" / "fonts" / "inter.otf");
    auto scores = read(std::filesystem::path(test::source_dir()) / "data" / "fonts" / "press_start_2p.ttf");
    ASSERT_FALSE(inter.empty());
    ASSERT_FALSE(scores.empty());
    EXPECT_TRUE(plausible_font(inter));
    EXPECT_TRUE(plausible_font(scores));

    EXPECT_FALSE(plausible_font({}));
    // The first 2000 bytes of a real file keep a valid header but lose the tables it points to.
    EXPECT_FALSE(plausible_font(std::vector<std::uint8_t>(inter.begin(), inter.begin() + 2000)));
    auto bad_tag = scores;
    bad_tag[0] = 'X';
    EXPECT_FALSE(plausible_font(bad_tag));
    // A table directory claiming more tables than the file holds.
    auto many = scores;
    // Byte 4 is the high byte of the table count in the font header, so 0xff claims tens of
    // thousands of tables.
    many[4] = 0xff;
    EXPECT_FALSE(plausible_font(many));
    // A table reaching past the end.
    auto long_table = scores;
    // The 12-byte header is followed by 16-byte table records whose length field starts at byte 12
    // within each, so byte 24 is the high byte of the first table's length; 0x7f makes it far
    // longer than the file.
    long_table[12 + 12] = 0x7f;
    EXPECT_FALSE(plausible_font(long_table));
}

// The about page's build-information rows: "Main URL:" only when the build
// has a main address (this one has none), "Source URL:" always, as plain
// text while it is no web address.
TEST(GuiHelpers, AboutRowsLeaveOutAnAbsentMainAddress) {
    auto labels = [](const wire::info::Info& info) {
        std::vector<std::string> out;
        for (const auto& row : menus::about::info_rows(info)) out.push_back(row.label);
        return out;
    };
    wire::info::Info info = wire::info::Info::this_build();
    // With both commit fields cleared no commit row appears, leaving six rows.
    info.commit_hash.reset();
    info.commit_tag.reset();
    EXPECT_EQ(labels(info), (std::vector<std::string>{
                                "Name:", "Description:", "Version:", "Authors:", "Source URL:", "Build Notes:"}));
    const auto rows = menus::about::info_rows(info);
    // With no main address, row 4 is "Source URL:", shown as the text "none given" and not as an
    // address.
    EXPECT_EQ(rows[4].value, "none given");
    EXPECT_FALSE(rows[4].address);

    // Setting a main address and a tag adds "Main URL:" before "Source URL:" and "Commit Tag:"
    // after it; the hash stays cleared, so it adds no row.
    info.main_url = "https://example.org/";
    info.commit_tag = "v1.4.3";
    const auto full = menus::about::info_rows(info);
    EXPECT_EQ(labels(info), (std::vector<std::string>{"Name:", "Description:", "Version:", "Authors:", "Main URL:",
                                                      "Source URL:", "Commit Tag:", "Build Notes:"}));
    EXPECT_TRUE(full[4].address);
}

}  // namespace
}  // namespace skarvelons::client::gui
