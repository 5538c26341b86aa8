#include "client/gui/fonts.hpp"

#include <imgui.h>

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

// Latin-1 and the few symbols the interface writes: "…", "−", "∞".
const ImWchar glyph_ranges[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0x2212, 0x2212, 0x221E, 0x221E, 0};

// Sizes every screen uses, baked from the start: body 12, port fields 15,
// buttons and headings 16, and the three heading levels 20, 30 and 60.
constexpr float initial_normal_sizes[] = {12.0f, 15.0f, 16.0f, 20.0f, 30.0f, 60.0f};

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
    for (float s : initial_normal_sizes) f.wanted_.insert({Family::Proportional, key_size(s)});
    f.wanted_.insert({Family::Scores, key_size(16.0f)});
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

std::expected<gui::backend::FontImage, std::string> Fonts::rebuild(ImFontAtlas& atlas, float ppp,
                                                              std::uint32_t max_texture_side) {
    atlas.Clear();
    // ImGui widens the atlas up to 4096 pixels by itself; keep it within
    // what the graphics card takes.
    atlas.TexDesiredWidth = static_cast<int>(std::min<std::uint32_t>(max_texture_side, 4096));
    baked_.clear();
    for (const Key& key : wanted_) {
        const auto& data = data_[key.first == Family::Proportional ? 0 : 1];
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the bytes stay ours for the next rebuild
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        float points = static_cast<float>(key.second) / 4.0f;
        ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                               points * ppp, &cfg, glyph_ranges);
        if (!f) return std::unexpected(std::string("cannot add a font to the GUI's atlas"));
        baked_[key] = f;
    }
    if (!atlas.Build()) return std::unexpected(std::string("cannot build the GUI's font atlas"));
    // Glyphs are baked in pixels and laid out in points.
    for (auto& [key, f] : baked_) f->Scale = 1.0f / ppp;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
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

}  // namespace skarvelons::client::gui
