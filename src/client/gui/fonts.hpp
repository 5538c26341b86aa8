#pragma once
// The GUI's two fonts, "normal" (Inter) for everything and "scores" (Press
// Start 2P) for the HUD's scores. ImGui bakes one size per font into its
// atlas, so every size in use is baked at that size times the pixels per
// point; a size asked for the first time stands in with the nearest baked one
// and is baked before the next pass (which the menu pass redoes at once).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/gui/backend/painter.hpp"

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

private:
    using Key = std::pair<Family, int>;  // size in quarter points
    static int key_size(float size);
    std::vector<std::uint8_t> data_[2];
    std::set<Key> wanted_;
    std::map<Key, ImFont*> baked_;
    float baked_ppp_ = 0.0f;
    bool dirty_ = true;
};

// The font of the GUI whose context is current.
ImFont* font(Family family, float size);

}  // namespace skarvelons::client::gui
