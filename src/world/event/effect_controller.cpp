/*
 * Keeps, for each player and each effect, the power-ups taken, the zone last touched and the
 * handicap, and once per step turns them into a wanted time and power. update compares these with
 * what it last sent, emits a PlayerEffect only on a change, then counts the timers down by DT.
 * touch_zone must be called each step before update, which clears in_zone. Touching, taking or
 * setting a handicap creates a player's entry, and update drops it once nothing runs.
 */
#include "world/event/effect_controller.hpp"

#include <cmath>
#include <limits>

#include "world/time_step.hpp"

namespace skarvelons::world::event::effect_controller {

namespace underpower {
// Both "regen" and "regeneration" parse, but name gives back only "regen".
std::optional<UnderpowerEffect> try_from(std::string_view text) {
    if (text == "speed") return UnderpowerEffect::Speed;
    if (text == "reload") return UnderpowerEffect::Reload;
    if (text == "regen" || text == "regeneration") return UnderpowerEffect::Regeneration;
    if (text == "damage") return UnderpowerEffect::Damage;
    return std::nullopt;
}

std::string_view name(UnderpowerEffect e) {
    switch (e) {
        case UnderpowerEffect::Speed: return "speed";
        case UnderpowerEffect::Reload: return "reload";
        case UnderpowerEffect::Regeneration: return "regen";
        // Among the four values, only Damage reaches this branch.
        default: return "damage";
    }
}
}  // namespace underpower

namespace {
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// The larger of two floats; a NaN gives way to the other value.
float larger(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? b : a;
}

// Powers of one effect combine by product, the forcefield's by sum.
struct Combination {
    bool additive;
    bool any = false;
    float value = 0.0f;

    void add(float p) {
        if (!any) {
            value = p;
            any = true;
        } else {
            value = additive ? value + p : value * p;
        }
    }
};
}  // namespace

void EffectController::take_powerup(PlayerId id, Effect effect, float time, float power) {
    // The slot is indexed by the effect number; operator[] inserts a default entry for a new
    // player.
    ControllerInfo& info = infos_[id][static_cast<std::size_t>(effect)];
    if (reduction_ == EffectReduction::Extend) {
        // After expiry the DT countdown leaves the time negative, so a negative time counts as 0.
        // For example, 12 s left plus 30 gives 42, but -0.5 plus 30 gives 30.
        info.extend.time = larger(info.extend.time, 0.0f) + time;
        info.extend.power = power;
    } else {
        info.stack.push_back({time, power});
    }
}

void EffectController::touch_zone(PlayerId id, Effect effect, float time, float power) {
    ControllerInfo& info = infos_[id][static_cast<std::size_t>(effect)];
    // The last zone touched in a step sets the linger time and power, replacing any earlier one.
    info.zone = {time, power};
    info.in_zone = true;
}

std::expected<void, std::string> EffectController::set_underpower(PlayerId id, underpower::UnderpowerEffect effect,
                                                                   std::optional<float> power) {
    // NaN and infinities are refused, while an empty value clears the handicap.
    if (power.has_value() && !std::isfinite(*power)) {
        return std::unexpected(std::string("underpower must be a finite number"));
    }
    // Like take_powerup and touch_zone, this inserts an entry for the player, even when it clears
    // the handicap.
    infos_[id][static_cast<std::size_t>(effect)].underpower = power;
    return {};
}

void EffectController::clear_player(PlayerId id) {
    auto it = infos_.find(id);
    if (it == infos_.end()) return;
    // The handicap and the sent values stay, so the next update sees the drop and sends it.
    for (ControllerInfo& info : it->second) {
        info.extend.time = 0.0f;
        info.stack.clear();
        info.zone.time = 0.0f;
        info.in_zone = false;
    }
}

void EffectController::clear_all() {
    for (auto& [id, _] : infos_) clear_player(id);
}

std::vector<WorldEvent> EffectController::update(const World& world) {
    std::vector<WorldEvent> gathered;
    for (auto it = infos_.begin(); it != infos_.end();) {
        const PlayerId id = it->first;
        // A player no longer in the world loses its entry and gets no events.
        if (!world.players.contains(id)) {
            it = infos_.erase(it);
            continue;
        }
        bool running = false;
        for (std::size_t i = 0; i < EFFECT_COUNT; ++i) {
            ControllerInfo& info = it->second[i];
            const auto effect = static_cast<Effect>(i);

            float wanted_time = 0.0f;
            // A zone touched this step, or a handicap, holds the effect open with infinite time.
            if (info.in_zone || info.underpower.has_value()) {
                wanted_time = INFINITE;
            } else {
                float longest = 0.0f;
                if (reduction_ == EffectReduction::Extend) {
                    longest = info.extend.time;
                } else {
                    for (std::size_t k = 0; k < info.stack.size(); ++k) {
                        longest = k == 0 ? info.stack[k].time : larger(longest, info.stack[k].time);
                    }
                }
                // Otherwise the wanted time is the longer of the zone's linger and the longest
                // pick-up; a negative or NaN result becomes 0.
                wanted_time = larger(info.zone.time, longest);
                if (!(wanted_time > 0.0f)) wanted_time = 0.0f;
            }

            const bool additive = effect == Effect::Forcefield;
            Combination pickups{additive};
            if (reduction_ == EffectReduction::Extend) {
                if (info.extend.time > 0.0f) pickups.add(info.extend.power);
            } else {
                for (const TimedPower& p : info.stack) {
                    if (p.time > 0.0f) pickups.add(p.power);
                }
            }
            Combination base{additive};
            if (pickups.any) base.add(pickups.value);
            // The zone's power counts while the zone is touched or while its linger time lasts.
            if (info.in_zone || info.zone.time > 0.0f) base.add(info.zone.power);
            Combination wanted = base;
            // The handicap enters only the wanted power, not base_power, so changing the handicap
            // alone sends show=false.
            if (info.underpower.has_value()) wanted.add(*info.underpower);
            const float wanted_power = wanted.any ? wanted.value : 0.0f;
            const float base_power = base.any ? base.value : 0.0f;

            // sent_time is kept one DT ahead, so a timer counting down unchanged matches and sends
            // nothing. Example: a 30 s pick-up sends {30, p} and stores 30-DT; the next step wants
            // 30-DT, so nothing is sent. Infinite time minus DT stays infinite. Power changes
            // matter only while the effect runs.
            if (!(wanted_time == info.sent_time) || (wanted_time > 0.0f && !(wanted_power == info.sent_power))) {
                gathered.push_back(PlayerEffect{id, effect, {wanted_time, wanted_power},
                                                !(base_power == info.sent_base_power)});
            }

            if (reduction_ == EffectReduction::Extend) {
                info.extend.time -= DT;
            } else {
                for (TimedPower& p : info.stack) p.time -= DT;
                std::erase_if(info.stack, [](const TimedPower& p) { return !(p.time > 0.0f); });
            }
            // The zone timer starts counting down only after the ship leaves the zone.
            if (!info.in_zone) info.zone.time -= DT;

            const float next = wanted_time - DT;
            info.sent_time = next > 0.0f ? next : 0.0f;
            info.sent_power = wanted_power;
            info.sent_base_power = base_power;
            // in_zone is cleared so the zone must be touched again next step to stay active.
            info.in_zone = false;
            running = running || wanted_time > 0.0f;
        }
        // An entry with nothing running is dropped, after its final zero-time event has gone out.
        it = running ? std::next(it) : infos_.erase(it);
    }
    return gathered;
}

}  // namespace skarvelons::world::event::effect_controller
