#pragma once
// The GUI's two fonts, "normal" (Inter) for everything and "scores" (Press
// Start 2P) for the HUD's scores. ImGui bakes one size per font into its
// atlas, so every size in use is baked at that size times the pixels per
// point; a size asked for the first time stands in with the nearest baked one
// and is baked before the next pass (which the menu pass redoes at once).
//
// Each font holds every character of the basic multilingual plane that its
// file holds, except at sizes of more than `full_set_limit` pixels: there the
// atlas would grow by megapixels for glyphs hardly ever shown, so those sizes
// hold Latin-1, the interface's symbols and the characters texts drawn through
// `note_text` showed. Every font also holds one replacement glyph, an
// outlined box drawn for U+FFFD and for every character it lacks.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/gui/backend/gl_painter.hpp"

struct ImFont;
struct ImFontAtlas;

namespace skarvelons::client::gui {

enum class Family : std::uint8_t { Proportional, Scores };

// Whether `data` looks like a TrueType or OpenType font whose table
// directory and required tables lie inside it; ImGui's font reader trusts
// its input.
bool plausible_font(const std::vector<std::uint8_t>& data);

class Fonts {
public:
    // Reads "fonts/inter.otf" and "fonts/press_start_2p.ttf" under `data_dir`
    // whole. The error names the file.
    static std::expected<Fonts, std::string> load(const std::filesystem::path& data_dir);

    // The font of a family at a size in points (never null once built).
    ImFont* get(Family family, float size);
    // Whether the atlas must be rebuilt for these pixels per point or for
    // sizes asked for since the last build.
    bool needs_rebuild(float pixels_per_point) const;
    // Rebuilds the atlas at `pixels_per_point` and returns its image, which
    // must fit a texture of `max_texture_side`.
    std::expected<gui::backend::FontImage, std::string> rebuild(ImFontAtlas& atlas, float pixels_per_point,
                                                            std::uint32_t max_texture_side);
    float baked_pixels_per_point() const { return baked_ppp_; }
    // Characters of `text` shown in `family` at `size` points: those of them
    // that the font's file holds are baked from the next rebuild on at the
    // sizes that hold only the characters shown; a rebuild is due when the
    // font at this size lacks one.
    void note(Family family, float size, std::string_view text);

    // Pixel size up to which a font holds every character of its file.
    static constexpr float full_set_limit = 32.0f;

private:
    using Key = std::pair<Family, int>;  // size in quarter points
    static int key_size(float size);
    bool full_set(const Key& key, float ppp) const;
    std::vector<std::uint8_t> data_[2];
    // Per family: the characters its file holds and those shown, one flag
    // per code point of the basic multilingual plane.
    std::vector<bool> held_[2], shown_[2];
    std::size_t held_count_[2] = {0, 0};
    std::set<Key> wanted_;
    std::map<Key, ImFont*> baked_;
    float baked_ppp_ = 0.0f;
    bool dirty_ = true;
};

// The font of the GUI whose context is current.
ImFont* font(Family family, float size);
// `Fonts::note` on the fonts of the GUI whose context is current.
void note_text(Family family, float size, std::string_view text);

}  // namespace skarvelons::client::gui
