#pragma once
// The server's bookkeeping of what each ship's effect slots should hold:
// power-ups taken, effect zones touched and the player's own handicap,
// combined once per step into PlayerEffect events sent only where a slot
// would otherwise drift from the wanted value.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/event/event.hpp"
#include "world/event/config.hpp"
#include "world/powerup/active_effects.hpp"
#include "world/world.hpp"

namespace skarvelons::world::event::effect_controller {

using powerup::active_effects::Effect;
using powerup::active_effects::EFFECT_COUNT;

struct TimedPower {
    float time = 0.0f;
    float power = 0.0f;

    friend bool operator==(const TimedPower&, const TimedPower&) = default;
};

// The state of one effect of one player. Under Extend the pick-ups are one
// pair (`extend`), under Stack a list oldest first (`stack`).
struct ControllerInfo {
    TimedPower extend;
    std::vector<TimedPower> stack;
    std::optional<float> underpower;  // the handicap; set through EffectController::set_underpower
    TimedPower zone;                  // the last zone touched: linger time and power
    bool in_zone = false;
    float sent_time = 0.0f;
    float sent_power = 0.0f;
    float sent_base_power = 0.0f;

    friend bool operator==(const ControllerInfo&, const ControllerInfo&) = default;
};

using ControllerInfos = std::array<ControllerInfo, EFFECT_COUNT>;

namespace underpower {
// The four effects a handicap can weaken, numbered as in Effect.
enum class UnderpowerEffect : std::uint8_t { Speed = 0, Reload = 1, Regeneration = 2, Damage = 3 };

// "speed", "reload", "regen" or "regeneration", "damage"; exact and
// case-sensitive. None for any other text.
std::optional<UnderpowerEffect> try_from(std::string_view text);
// "speed", "reload", "regen", "damage".
std::string_view name(UnderpowerEffect e);
}  // namespace underpower

class EffectController {
public:
    explicit EffectController(EffectReduction reduction) : reduction_(reduction) {}

    EffectReduction reduction() const { return reduction_; }
    const std::map<PlayerId, ControllerInfos>& infos() const { return infos_; }

    // The player's five records, a fresh set inserted when it has none.
    ControllerInfos& get_all_controller_info(PlayerId id) { return infos_[id]; }

    // A power-up taken: Extend adds the time to what is left (never below
    // 0) and takes the new power; Stack appends the pair.
    void take_powerup(PlayerId id, Effect effect, float time, float power);
    // A zone of this effect touched in this step.
    void touch_zone(PlayerId id, Effect effect, float time, float power);
    // Sets (or, with none, removes) a handicap. A power that is not a finite
    // number is refused and changes nothing.
    std::expected<void, std::string> set_underpower(PlayerId id, underpower::UnderpowerEffect effect,
                                                    std::optional<float> power);

    // A death: the pick-ups and the zone time go, the handicap stays.
    void clear_player(PlayerId id);
    // A reset: the same for every player.
    void clear_all();

    // The per-step rule: the PlayerEffect events to send, in player and
    // effect order; entries of players that left or have nothing running go.
    std::vector<WorldEvent> update(const World& world);

private:
    EffectReduction reduction_;
    std::map<PlayerId, ControllerInfos> infos_;
};

}  // namespace skarvelons::world::event::effect_controller
