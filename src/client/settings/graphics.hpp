#pragma once
// The graphics branch of the settings: which sky the match shows (a
// built-in one or the player's own), the sky's quality switches, the kinds
// of particles and the forcefield lightning.
//
// The defaults of the members are what the reader fills in for a missing
// key; a new settings record starts from `default_graphics()` instead,
// whose custom sky is the Night sky rather than an all-black one.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <variant>

#include "client/settings/sky.hpp"
#include "utils/fields.hpp"

namespace skarvelons::client::settings {

enum class SkyPreset : std::uint8_t { Night, Galaxy, Fire, Forest, Ocean };

// The built-in sky of a preset, freshly built.
sky::SkyConfig to_config(SkyPreset preset);

namespace sky_choice {

struct Preset {
    SkyPreset preset = SkyPreset::Night;

    friend constexpr bool operator==(const Preset&, const Preset&) = default;

    static constexpr std::string_view variant_name = "Preset";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Preset::preset)};
};

struct Custom {
    friend constexpr bool operator==(const Custom&, const Custom&) = default;

    static constexpr std::string_view variant_name = "Custom";
    static constexpr auto fields = std::tuple{};
};

}  // namespace sky_choice

// The settings' choice of sky.
struct Sky : std::variant<sky_choice::Preset, sky_choice::Custom> {
    using variant::variant;
    Sky() = default;

    friend bool operator==(const Sky& a, const Sky& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

struct SkyPerformance {
    // Cloud layers drawn, at most as many as the cloud texture holds.
    std::uint64_t clouds = 3;
    bool stars = true;
    // An off-screen image of the window's size for the clouds, so that the
    // star pass can take them into account.
    bool framebuffer = true;

    // Cloud layers to draw when the cloud texture holds `available`.
    std::uint64_t cloud_layers(std::uint64_t available) const { return clouds < available ? clouds : available; }

    friend bool operator==(const SkyPerformance&, const SkyPerformance&) = default;

    static constexpr std::string_view type_name = "SkyPerformance";
    static constexpr auto fields = std::tuple{
        utils::fields::required("clouds", &SkyPerformance::clouds),
        utils::fields::required("stars", &SkyPerformance::stars),
        utils::fields::required("framebuffer", &SkyPerformance::framebuffer),
    };
};

struct Particles {
    bool thrust = true;
    bool powerup = true;
    bool death = true;
    bool hit = true;
    bool forcefield_deflection = true;

    friend bool operator==(const Particles&, const Particles&) = default;

    static constexpr std::string_view type_name = "Particles";
    static constexpr auto fields = std::tuple{
        utils::fields::required("thrust", &Particles::thrust),
        utils::fields::required("powerup", &Particles::powerup),
        utils::fields::required("death", &Particles::death),
        utils::fields::required("hit", &Particles::hit),
        utils::fields::required("forcefield_deflection", &Particles::forcefield_deflection),
    };
};

struct Graphics {
    Sky sky;
    // Shown when `sky` is Custom.
    sky::SkyConfig custom_sky;
    SkyPerformance sky_perf;
    Particles particles;
    bool forcefield_lightning = true;

    // The sky to show: `custom_sky`, or the chosen preset's.
    sky::SkyConfig chosen_sky() const;

    friend bool operator==(const Graphics&, const Graphics&) = default;

    static constexpr std::string_view type_name = "Graphics";
    static constexpr auto fields = std::tuple{
        utils::fields::field("sky", &Graphics::sky),
        utils::fields::field("custom_sky", &Graphics::custom_sky),
        utils::fields::field("sky_perf", &Graphics::sky_perf),
        utils::fields::required("particles", &Graphics::particles),
        utils::fields::field("forcefield_lightning", &Graphics::forcefield_lightning),
    };
};

// The graphics of a new settings record.
Graphics default_graphics();

}  // namespace skarvelons::client::settings

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::client::settings::SkyPreset> {
    static constexpr std::string_view type_name = "SkyPreset";
    static constexpr std::array<std::string_view, 5> names{"Night", "Galaxy", "Fire", "Forest", "Ocean"};
};

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::client::settings::Sky> {
    static constexpr std::string_view type_name = "Sky";
};
