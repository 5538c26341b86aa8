// Baking the GUI's font atlas: the sizes baked at start-up (the menus) and
// every size the menus and the match HUD use, at 1 and 2 pixels per
// point. The time is one whole rebuild; the counters give the atlas's side
// lengths and its glyph count. Reads data/fonts beside the client, one level
// above bench/ (or under SKARVELONS_DATA_ROOT).

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "client/gui/fonts.hpp"

namespace {
using skarvelons::client::gui::Family;
using skarvelons::client::gui::Fonts;

std::filesystem::path data_root() {
    if (const char* root = std::getenv("SKARVELONS_DATA_ROOT")) return root;
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
}

// Sizes the HUD asks for besides those of the start.
constexpr float later_normal_sizes[] = {11.0f};
constexpr float later_scores_sizes[] = {14.0f, 20.0f};

void BM_FontAtlas(benchmark::State& state) {
    const float ppp = static_cast<float>(state.range(0));
    const bool all_sizes = state.range(1) != 0;
    auto fonts = Fonts::load(data_root() / "data");
    if (!fonts) {
        state.SkipWithError(fonts.error().c_str());
        return;
    }
    ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (all_sizes) {
        for (float s : later_normal_sizes) fonts->get(Family::Proportional, s);
        for (float s : later_scores_sizes) fonts->get(Family::Scores, s);
    }
    std::uint32_t width = 0, height = 0;
    for (auto _ : state) {
        auto image = fonts->rebuild(atlas, ppp, 16384);
        if (!image) {
            state.SkipWithError(image.error().c_str());
            break;
        }
        width = image->width;
        height = image->height;
    }
    int glyphs = 0;
    for (ImFont* f : atlas.Fonts) glyphs += f->Glyphs.Size;
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["megapixels"] = static_cast<double>(width) * height / 1e6;
    state.counters["glyphs"] = glyphs;
    ImGui::DestroyContext();
}
// Arguments: pixels per point, whether the later sizes are baked too.
BENCHMARK(BM_FontAtlas)->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);

}  // namespace
