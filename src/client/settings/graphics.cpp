/*
 * Builds the full sky settings of each built-in preset and picks the sky that a Graphics record
 * shows. Each preset is two Bezier colour gradients plus five star and cloud values, passed
 * through two small helpers. to_config rebuilds the preset on every call. chosen_sky and
 * default_graphics both rely on it, so a preset never lives in the settings record itself.
 */
#include "client/settings/graphics.hpp"

namespace skarvelons::client::settings {
namespace {

using sky::Vec3;

// Every call in this file passes two to four points, so the list that is dereferenced here is
// always built from a non-empty vector.
sky::Gradient gradient(float pre_power, std::vector<Vec3> points, float post_power) {
    auto list = utils::NonEmpty<Vec3>::from_vector(std::move(points));
    return sky::gradient::Bezier{sky::Bezier{pre_power, std::move(*list), post_power}};
}

// The five scalar values of SkyConfig that follow the two gradients. sky_config passes them by
// position, so reordering these fields changes which SkyConfig value each one fills.
struct Stars {
    float cloud_brightness;
    float density;
    float intensity;
    float colour_brightness;
    float colour_offset;
};

sky::SkyConfig sky_config(sky::Gradient g0, sky::Gradient g1, Stars s) {
    return sky::SkyConfig{
        {std::move(g0), std::move(g1)}, s.cloud_brightness, s.density, s.intensity, s.colour_brightness,
        s.colour_offset,
    };
}

}  // namespace

// Each call returns a newly built config. A value outside the five enumerators falls out of the
// switch and stops the program at the trap below.
sky::SkyConfig to_config(SkyPreset preset) {
    switch (preset) {
        case SkyPreset::Night:
            return sky_config(
                gradient(0.9375f, {{0, 0, 0}, {0.125f, 0, 0.5f}, {0.375f, 0.125f, 0.75f}, {0.625f, 0.1875f, 1}}, 1),
                gradient(0.9375f, {{0, 0, 0}, {0.375f, 0.125f, 1}}, 1), {0.109375f, 600, 1.5f, 0.5f, 0.625f});
        case SkyPreset::Galaxy:
            return sky_config(
                gradient(1, {{0, 0, 0}, {0.75f, 0.0625f, 0.375f}, {1, 0.125f, 0.5f}, {1, 0.25f, 1}}, 1),
                gradient(1, {{0, 0, 0}, {0.375f, 0.0625f, 0.75f}, {0.5f, 0.125f, 1}, {1, 0.25f, 1}}, 1),
                {0.25f, 600, 1.5f, 0.5f, 0.5f});
        // Fire's two gradients share one point list and differ only in pre_power: 1.5 against
        // 1.25.
        case SkyPreset::Fire: {
            const std::vector<Vec3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0.375f}};
            return sky_config(gradient(1.5f, points, 1), gradient(1.25f, points, 1), {0.375f, 1500, 1.5f, 0.5f, 0.5f});
        }
        case SkyPreset::Forest:
            return sky_config(
                gradient(1.125f, {{0, 0, 0}, {0.0625f, 0.5f, 0.125f}, {0.125f, 0.75f, 0.25f}, {0.25f, 1, 0.5f}}, 1),
                gradient(1.125f, {{0, 0, 0}, {0.125f, 0.5f, 0.0625f}, {0.25f, 0.75f, 0.125f}, {0.5f, 1, 0.25f}}, 1),
                {0.25f, 600, 1.5f, 0.5f, 0.5f});
        case SkyPreset::Ocean:
            return sky_config(gradient(1, {{0, 0, 0.25f}, {0.0625f, 0.03125f, 0.5f}, {0.25f, 0.125f, 1}}, 0.875f),
                              gradient(1, {{0, 0, 0}, {0, 0.25f, 1}, {0, 1, 1}}, 1), {0.375f, 300, 2, 1, 0.5f});
    }
    __builtin_trap();
}

// A Preset choice ignores custom_sky and rebuilds that preset's config on each call. A Custom
// choice returns custom_sky.
sky::SkyConfig Graphics::chosen_sky() const {
    if (const auto* preset = std::get_if<sky_choice::Preset>(&sky)) return to_config(preset->preset);
    return custom_sky;
}

Graphics default_graphics() {
    Graphics g;
    g.sky = sky_choice::Preset{SkyPreset::Night};
    // Switching the choice to Custom later starts from the Night sky's values.
    g.custom_sky = to_config(SkyPreset::Night);
    return g;
}

}  // namespace skarvelons::client::settings
