#pragma once
// The match timer: the clock every player sees during a match, configured as
// the root key `timer`. The game server copies the configured record at each
// match start and advances the copy with the world steps.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/time_step.hpp"

namespace skarvelons::wire::timer {

enum class Counting : std::uint8_t { Up, Down };
enum class Format : std::uint8_t { Hmmss, Mss, S };
enum class Precision : std::uint8_t { Integer, Deci, Centi, Milli };

struct Timer {
    double now = 0.0;
    double limit = 0.0;
    Counting counting = Counting::Up;
    bool paused = false;
    Format format = Format::Hmmss;
    Precision precision = Precision::Centi;

    // One world step as a 32-bit float widened to 64 bits, not exactly 1/240.
    static constexpr double STEP = static_cast<double>(world::DT);

    // Moves a running clock by one world step; `now` is not held at `limit`.
    void step() {
        if (paused) return;
        now = counting == Counting::Up ? now + STEP : now - STEP;
    }

    // The value the Timer conditions compare: a paused clock's `now`; a
    // running clock's `now` held at `limit` (`limit` when `now` is NaN).
    double value() const;

    friend bool operator==(const Timer&, const Timer&) = default;

    static constexpr std::string_view type_name = "Timer";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::required("now", &Timer::now),
        skarvelons::utils::fields::required("limit", &Timer::limit),
        skarvelons::utils::fields::required("counting", &Timer::counting),
        skarvelons::utils::fields::field("paused", &Timer::paused),
        skarvelons::utils::fields::field("format", &Timer::format),
        skarvelons::utils::fields::field("precision", &Timer::precision),
    };
};

}  // namespace skarvelons::wire::timer

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::wire::timer::Counting> {
    static constexpr std::string_view type_name = "Counting";
    static constexpr std::array<std::string_view, 2> names{"Up", "Down"};
};

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::wire::timer::Format> {
    static constexpr std::string_view type_name = "Format";
    static constexpr std::array<std::string_view, 3> names{"Hmmss", "Mss", "S"};
};

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::wire::timer::Precision> {
    static constexpr std::string_view type_name = "Precision";
    static constexpr std::array<std::string_view, 4> names{"Integer", "Deci", "Centi", "Milli"};
};
