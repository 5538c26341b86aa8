// The GUI's font atlas without a window: which characters each baked font
// holds, the replacement glyph of the rest, the characters baked on demand
// at the largest sizes, and the atlas's size.

#include <gtest/gtest.h>

#include <imgui/imgui.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "client/gui/fonts.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"

namespace skarvelons::client::gui {
namespace {

namespace fs = std::filesystem;

fs::path data_dir() { return fs::path(test::exe_path()).parent_path() / "data"; }

// The code points a font file holds, as ImGui itself finds them when asked
// for the whole basic multilingual plane.
std::vector<ImWchar> held_by(const fs::path& file) {
    std::string bytes = test::read_file(file.string());
    ImFontAtlas oracle;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    static const ImWchar everything[] = {0x0020, 0xFFFF, 0};
    ImFont* f = oracle.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), 8.0f, &cfg, everything);
    std::vector<ImWchar> out;
    if (!f || !oracle.Build()) return out;
    for (const ImFontGlyph& g : f->Glyphs)
        if (g.Codepoint != 0xFFFD) out.push_back(static_cast<ImWchar>(g.Codepoint));
    return out;
}

struct Sized {
    Family family;
    float size;
    const char* file;
};
// Every size the screens and the HUD use.
const std::vector<Sized> gui_sizes = {
    {Family::Proportional, 11.0f, "inter.otf"}, {Family::Proportional, 12.0f, "inter.otf"},
    {Family::Proportional, 14.0f, "inter.otf"}, {Family::Proportional, 15.0f, "inter.otf"},
    {Family::Proportional, 16.0f, "inter.otf"}, {Family::Proportional, 20.0f, "inter.otf"},
    {Family::Proportional, 24.0f, "inter.otf"}, {Family::Proportional, 30.0f, "inter.otf"},
    {Family::Proportional, 60.0f, "inter.otf"}, {Family::Scores, 14.0f, "press_start_2p.ttf"},
    {Family::Scores, 16.0f, "press_start_2p.ttf"}, {Family::Scores, 20.0f, "press_start_2p.ttf"},
};

class GuiFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        auto loaded = Fonts::load(data_dir());
        ASSERT_TRUE(loaded) << loaded.error();
        fonts_.emplace(std::move(*loaded));
    }
    void TearDown() override { ImGui::DestroyContext(); }

    backend::FontImage rebuild(float ppp) {
        auto image = fonts_->rebuild(*ImGui::GetIO().Fonts, ppp, 16384);
        EXPECT_TRUE(image) << (image ? "" : image.error());
        return image ? std::move(*image) : backend::FontImage{};
    }
    ImFont* get(const Sized& s) {
        ImFont* f = fonts_->get(s.family, s.size);
        EXPECT_NE(f, nullptr);
        return f;
    }

    std::optional<Fonts> fonts_;
};

TEST_F(GuiFonts, EverySizeHoldsWhatItsFileHoldsAndOneBoxForTheRest) {
    for (const Sized& s : gui_sizes) fonts_->get(s.family, s.size);
    const backend::FontImage image = rebuild(1.0f);
    const std::vector<ImWchar> inter = held_by(data_dir() / "fonts" / "inter.otf");
    const std::vector<ImWchar> scores = held_by(data_dir() / "fonts" / "press_start_2p.ttf");
    // Inter holds Latin Extended, Greek and Cyrillic; Press Start 2P a few
    // hundred characters past ASCII, not Cyrillic.
    EXPECT_GT(inter.size(), 2000u);
    EXPECT_GT(scores.size(), 200u);
    EXPECT_EQ(std::count(scores.begin(), scores.end(), 0x0416), 0);  // Ж

    for (const Sized& s : gui_sizes) {
        SCOPED_TRACE(std::to_string(s.size) + " " + s.file);
        ImFont* f = get(s);
        ASSERT_NE(f, nullptr);
        if (s.size * 1.0f <= Fonts::full_set_limit) {
            int missing = 0;
            for (ImWchar c : s.family == Family::Proportional ? inter : scores)
                if (!f->FindGlyphNoFallback(c) && ++missing < 5) ADD_FAILURE() << "no glyph for U+" << std::hex << c;
            EXPECT_EQ(missing, 0);
        } else {
            // The largest size holds Latin-1 until other characters are shown.
            for (ImWchar c : {ImWchar{'A'}, ImWchar{0x00E9}, ImWchar{0x00DF}}) EXPECT_TRUE(f->FindGlyphNoFallback(c));
        }
        // One box for every character the font lacks, the same shape
        // relative to the size in every font.
        const ImFontGlyph* box = f->FindGlyphNoFallback(0xFFFD);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(f->FallbackChar, 0xFFFD);
        EXPECT_TRUE(box->Visible);
        for (unsigned int lacking : {0x4E2Du /* 中 */, 0x0E01u /* Thai */, 0xFFFFu})
            EXPECT_EQ(f->FindGlyph(static_cast<ImWchar>(lacking)), box);
        if (s.family == Family::Scores) {
            EXPECT_EQ(f->FindGlyph(0x0416), box);
        }
        EXPECT_NE(f->FindGlyph('?'), box);
        // Seven tenths of an em tall, half an em wide with a tenth either
        // side, to the pixel.
        EXPECT_NEAR(box->Y1 - box->Y0, 0.7f * f->FontSize, 1.0f);
        EXPECT_NEAR(box->X1 - box->X0, 0.5f * f->FontSize, 1.0f);
        EXPECT_NEAR(box->AdvanceX, 0.7f * f->FontSize, 2.0f);
        // It stands on the baseline.
        EXPECT_EQ(box->Y1, std::round(f->Ascent));
    }
    // The box in the atlas: an outline, its middle empty.
    ImFont* body = get(gui_sizes[1]);
    ASSERT_NE(body, nullptr);
    const std::uint8_t* pixels = image.coverage.data();
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    ASSERT_GT(w * h, 0);
    const ImFontGlyph* box = body->FindGlyphNoFallback(0xFFFD);
    const int x0 = static_cast<int>(box->U0 * static_cast<float>(w) + 0.5f), y0 = static_cast<int>(box->V0 * static_cast<float>(h) + 0.5f);
    const int x1 = static_cast<int>(box->U1 * static_cast<float>(w) + 0.5f), y1 = static_cast<int>(box->V1 * static_cast<float>(h) + 0.5f);
    ASSERT_GT(x1 - x0, 2);
    ASSERT_GT(y1 - y0, 3);
    EXPECT_EQ(pixels[y0 * w + x0], 255);
    EXPECT_EQ(pixels[(y1 - 1) * w + x1 - 1], 255);
    EXPECT_EQ(pixels[(y0 + y1) / 2 * w + (x0 + x1) / 2], 0);
}

TEST_F(GuiFonts, TheLargestSizesBakeTheCharactersShownOnce) {
    rebuild(1.0f);
    EXPECT_FALSE(fonts_->needs_rebuild(1.0f));
    const Sized title{Family::Proportional, 60.0f, "inter.otf"};
    ImFont* f = get(title);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->FindGlyphNoFallback(0x0410));  // А
    // Latin-1, characters no font holds and text at sizes holding everything
    // ask for nothing.
    fonts_->note(Family::Proportional, 60.0f, "Skarvelons é ß 中文");
    fonts_->note(Family::Proportional, 12.0f, "Ж");
    EXPECT_FALSE(fonts_->needs_rebuild(1.0f));
    fonts_->note(Family::Proportional, 60.0f, "Арена Ω — Łódź");
    EXPECT_TRUE(fonts_->needs_rebuild(1.0f));
    rebuild(1.0f);
    f = get(title);
    ASSERT_NE(f, nullptr);
    for (ImWchar c : {0x0410, 0x0440, 0x03A9, 0x2014, 0x0141, 0x017A}) EXPECT_TRUE(f->FindGlyphNoFallback(c)) << c;
    // "Ж" was shown at 12 points before: baked at 60 along with the rest.
    EXPECT_TRUE(f->FindGlyphNoFallback(0x0416));
    EXPECT_FALSE(f->FindGlyphNoFallback(0x4E2D));
    fonts_->note(Family::Proportional, 60.0f, "Арена Ω — Łódź");
    EXPECT_FALSE(fonts_->needs_rebuild(1.0f));
}

// The atlas of every size the GUI uses stays within a 4096-pixel-wide
// texture of moderate height, at one and at two pixels per point.
TEST_F(GuiFonts, TheAtlasOfEverySizeStaysModest) {
    for (const Sized& s : gui_sizes) fonts_->get(s.family, s.size);
    for (float ppp : {1.0f, 2.0f}) {
        SCOPED_TRACE(ppp);
        backend::FontImage image = rebuild(ppp);
        EXPECT_LE(image.width, 4096u);
        EXPECT_LE(static_cast<double>(image.width) * image.height, 4096.0 * 4096.0 / 2.0);
        EXPECT_EQ(image.coverage.size(), static_cast<std::size_t>(image.width) * image.height);
        std::cerr << "atlas at " << ppp << " pixels per point: " << image.width << " x " << image.height << "\n";
    }
}

}  // namespace
}  // namespace skarvelons::client::gui
