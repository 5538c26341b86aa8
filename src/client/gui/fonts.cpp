#include "client/gui/fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "client/gui/current.hpp"

namespace skarvelons::client::gui {

namespace {

constexpr std::size_t plane = 0x10000;
constexpr ImWchar replacement = 0xFFFD;
// A font file with no more characters than this is baked whole at any size.
constexpr std::size_t small_font = 512;

// What every size holds of its file: Latin-1 and the few symbols the
// interface writes, "…", "−" and "∞".
bool basic(unsigned int c) { return c <= 0xFF || c == 0x2026 || c == 0x2212 || c == 0x221E; }

std::size_t index(Family family) { return family == Family::Proportional ? 0 : 1; }

// Sizes the menus use, baked from the start so that the first screens do
// not bake the whole atlas again: body 12, info lines 14, port fields 15,
// headings 16, buttons 24 and the three heading levels 20, 30 and 60; the
// scores font at 16. The HUD's sizes come with its first frame.
constexpr float initial_normal_sizes[] = {12.0f, 14.0f, 15.0f, 16.0f, 20.0f, 24.0f, 30.0f, 60.0f};
constexpr float initial_scores_sizes[] = {16.0f};

// The code points below U+10000 that a font file maps to a glyph, leaving
// out U+FFFD, which every font draws as the same box instead.
std::vector<bool> held_characters(const std::vector<std::uint8_t>& data) {
    std::vector<bool> held(plane, false);
    stbtt_fontinfo info;
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) return held;
    for (unsigned int c = 0x20; c < plane; ++c) held[c] = c != replacement && stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0;
    return held;
}

// ImGui's glyph ranges (pairs of first and last, then 0) of the code points
// `take` accepts.
template <class Take>
std::vector<ImWchar> glyph_ranges(Take take) {
    std::vector<ImWchar> ranges;
    for (unsigned int c = 0x20; c < plane; ++c) {
        if (!take(c)) continue;
        if (!ranges.empty() && ranges.back() == c - 1) {
            ranges.back() = static_cast<ImWchar>(c);
        } else {
            ranges.push_back(static_cast<ImWchar>(c));
            ranges.push_back(static_cast<ImWchar>(c));
        }
    }
    ranges.push_back(0);
    return ranges;
}

// The replacement glyph: an outlined box standing on the baseline, half an
// em wide and seven tenths of an em tall, in pixels of a font of `px`.
struct BoxShape {
    int width, height, stroke, side;
};
BoxShape box_shape(float px) {
    auto at_least = [](float v, int low) { return std::max(low, static_cast<int>(std::lround(v))); };
    return BoxShape{at_least(px * 0.5f, 3), at_least(px * 0.7f, 4), at_least(px / 16.0f, 1), at_least(px * 0.1f, 1)};
}

void draw_box(std::uint8_t* pixels, int atlas_width, const ImFontAtlasCustomRect& rect, const BoxShape& box) {
    for (int y = 0; y < rect.Height; ++y)
        for (int x = 0; x < rect.Width; ++x) {
            const bool edge = x < box.stroke || y < box.stroke || x >= rect.Width - box.stroke ||
                              y >= rect.Height - box.stroke;
            pixels[static_cast<std::size_t>(rect.Y + y) * static_cast<std::size_t>(atlas_width) + rect.X + x] =
                edge ? 255 : 0;
        }
}

std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::unexpected("cannot read font file " + path.string() + ": " + std::strerror(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read font file " + path.string() + ": " + std::strerror(errno));
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("cannot read font file " + path.string() + ": " + std::strerror(errno));
    if (!plausible_font(data))
        return std::unexpected("cannot read font file " + path.string() + ": not a TrueType or OpenType font");
    return data;
}

}  // namespace

bool plausible_font(const std::vector<std::uint8_t>& d) {
    if (d.size() < 12) return false;
    std::uint32_t tag = be32(d, 0);
    // TrueType 1.0, "OTTO" (CFF) and "true"; collections are not used.
    if (tag != 0x00010000u && tag != 0x4F54544Fu && tag != 0x74727565u) return false;
    std::size_t tables = (std::size_t{d[4]} << 8) | d[5];
    if (12 + tables * 16 > d.size()) return false;
    int required = 0;
    for (std::size_t i = 0; i < tables; ++i) {
        std::size_t rec = 12 + i * 16;
        std::uint32_t t = be32(d, rec);
        std::uint64_t offset = be32(d, rec + 8), length = be32(d, rec + 12);
        if (offset + length > d.size()) return false;
        for (std::uint32_t need : {0x636D6170u /*cmap*/, 0x68656164u /*head*/, 0x68686561u /*hhea*/,
                                   0x686D7478u /*hmtx*/})
            if (t == need) ++required;
    }
    return required == 4;
}

std::expected<Fonts, std::string> Fonts::load(const std::filesystem::path& data_dir) {
    Fonts f;
    auto normal = read_file(data_dir / "fonts" / "inter.otf");
    if (!normal) return std::unexpected(normal.error());
    auto scores = read_file(data_dir / "fonts" / "press_start_2p.ttf");
    if (!scores) return std::unexpected(scores.error());
    f.data_[0] = std::move(*normal);
    f.data_[1] = std::move(*scores);
    for (std::size_t i = 0; i < 2; ++i) {
        f.held_[i] = held_characters(f.data_[i]);
        f.held_count_[i] = static_cast<std::size_t>(std::count(f.held_[i].begin(), f.held_[i].end(), true));
        f.shown_[i].assign(plane, false);
    }
    for (float s : initial_normal_sizes) f.wanted_.insert({Family::Proportional, key_size(s)});
    for (float s : initial_scores_sizes) f.wanted_.insert({Family::Scores, key_size(s)});
    return f;
}

int Fonts::key_size(float size) {
    float q = std::round(std::clamp(size, 1.0f, 1000.0f) * 4.0f);
    return static_cast<int>(q);
}

ImFont* Fonts::get(Family family, float size) {
    Key key{family, key_size(size)};
    if (auto it = baked_.find(key); it != baked_.end()) return it->second;
    if (wanted_.insert(key).second) dirty_ = true;
    // The nearest baked size of the family stands in for this pass.
    ImFont* best = nullptr;
    int best_diff = std::numeric_limits<int>::max();
    for (const auto& [k, f] : baked_) {
        if (k.first != family) continue;
        int diff = std::abs(k.second - key.second);
        if (diff < best_diff) best_diff = diff, best = f;
    }
    return best;
}

bool Fonts::needs_rebuild(float ppp) const { return dirty_ || ppp != baked_ppp_; }

bool Fonts::full_set(const Key& key, float ppp) const {
    if (held_count_[index(key.first)] <= small_font) return true;
    return static_cast<float>(key.second) / 4.0f * ppp <= full_set_limit;
}

void Fonts::note(Family family, float size, std::string_view text) {
    const std::size_t i = index(family);
    if (held_[i].empty()) return;
    const Key key{family, key_size(size)};
    const bool partial = baked_.contains(key) && !full_set(key, baked_ppp_);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        if (basic(c) || c >= plane || !held_[i][c] || shown_[i][c]) continue;
        shown_[i][c] = true;
        if (partial) dirty_ = true;
    }
}

std::expected<gui::backend::FontImage, std::string> Fonts::rebuild(ImFontAtlas& atlas, float ppp,
                                                              std::uint32_t max_texture_side) {
    atlas.Clear();
    // ImGui widens the atlas up to 4096 pixels by itself; keep it within
    // what the graphics card takes.
    atlas.TexDesiredWidth = static_cast<int>(std::min<std::uint32_t>(max_texture_side, 4096));
    // The atlas is as tall as its glyphs, not the next power of two.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    baked_.clear();
    std::vector<std::vector<ImWchar>> ranges;  // read by Build
    struct Box {
        ImFont* font;
        int rect;
        BoxShape shape;
    };
    std::vector<Box> boxes;
    for (const Key& key : wanted_) {
        const std::size_t i = index(key.first);
        const auto& data = data_[i];
        const auto& held = held_[i];
        const auto& shown = shown_[i];
        const bool full = full_set(key, ppp);
        ranges.push_back(glyph_ranges([&](unsigned int c) { return held[c] && basic(c); }));
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the bytes stay ours for the next rebuild
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        const float px = static_cast<float>(key.second) / 4.0f * ppp;
        auto* bytes = const_cast<std::uint8_t*>(data.data());
        const int length = static_cast<int>(data.size());
        ImFont* f = atlas.AddFontFromMemoryTTF(bytes, length, px, &cfg, ranges.back().data());
        if (!f) return std::unexpected(std::string("cannot add a font to the GUI's atlas"));
        // The other scripts are merged in without horizontal oversampling,
        // which would double their share of the atlas.
        ranges.push_back(glyph_ranges([&](unsigned int c) { return held[c] && !basic(c) && (full || shown[c]); }));
        if (ranges.back().size() > 1) {
            ImFontConfig more = cfg;
            more.MergeMode = true;
            more.OversampleH = 1;
            if (!atlas.AddFontFromMemoryTTF(bytes, length, px, &more, ranges.back().data()))
                return std::unexpected(std::string("cannot add a font to the GUI's atlas"));
        }
        baked_[key] = f;
        const BoxShape shape = box_shape(px);
        const int rect = atlas.AddCustomRectFontGlyph(f, replacement, shape.width, shape.height,
                                                      static_cast<float>(shape.width + 2 * shape.side),
                                                      ImVec2(static_cast<float>(shape.side), 0.0f));
        boxes.push_back(Box{f, rect, shape});
    }
    if (!atlas.Build()) return std::unexpected(std::string("cannot build the GUI's font atlas"));
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    // The box in the atlas, and its glyph moved onto the font's baseline;
    // ImGui draws it for every character the font lacks.
    for (const Box& box : boxes) {
        draw_box(pixels, w, *atlas.GetCustomRectByIndex(box.rect), box.shape);
        auto* glyph = const_cast<ImFontGlyph*>(box.font->FindGlyphNoFallback(replacement));
        if (!glyph || box.font->FallbackChar != replacement)
            return std::unexpected(std::string("cannot add the replacement glyph to the GUI's font atlas"));
        const float baseline = std::round(box.font->Ascent);
        glyph->Y0 = baseline - static_cast<float>(box.shape.height);
        glyph->Y1 = baseline;
    }
    // Glyphs are baked in pixels and laid out in points.
    for (auto& [key, f] : baked_) f->Scale = 1.0f / ppp;
    if (static_cast<std::uint32_t>(w) > max_texture_side || static_cast<std::uint32_t>(h) > max_texture_side)
        return std::unexpected("the GUI's font atlas of " + std::to_string(w) + " by " + std::to_string(h) +
                               " pixels exceeds the largest texture side " + std::to_string(max_texture_side));
    gui::backend::FontImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.coverage.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    atlas.ClearTexData();
    baked_ppp_ = ppp;
    dirty_ = false;
    return image;
}

Current current() {
    if (!ImGui::GetCurrentContext()) return {};
    auto* c = static_cast<Current*>(ImGui::GetIO().UserData);
    return c ? *c : Current{};
}

ImFont* font(Family family, float size) {
    Current c = current();
    return c.fonts ? c.fonts->get(family, size) : nullptr;
}

void note_text(Family family, float size, std::string_view text) {
    if (Current c = current(); c.fonts) c.fonts->note(family, size, text);
}

}  // namespace skarvelons::client::gui
