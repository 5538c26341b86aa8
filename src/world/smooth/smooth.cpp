/*
 * Keeps the predicted world. `tick` stages each frame's own input, fades the correction offsets
 * and moves every predicted ship and bullet one step. `reconcile` drops the inputs an
 * acknowledgement covers, replays the rest on a fresh copy of the server's ships and bullets, and
 * turns the gap to the old prediction into offsets. Bullets step through forcefields, then hit
 * ships through the ShipIndex, then blocks. The free helpers handle id wrapping, heading
 * differences, acknowledgement counts and the run encoding of bulk updates.
 */
#include "world/smooth/smooth.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "log/log.hpp"
#include "world/bullet/step.hpp"
#include "world/powerup/effects.hpp"
#include "world/time_step.hpp"

namespace skarvelons::world::smooth {

namespace {
namespace ae = powerup::active_effects;
constexpr std::uint8_t MAX_RUN = 255;
}  // namespace

std::optional<PlayerId> valid_id_at_or_after(const LocalPlayers& players, PlayerId id) {
    if (players.empty()) return std::nullopt;
    // Past the last key it wraps to the smallest: with ids 3 and 7, id 8 gives 3.
    auto it = players.lower_bound(id);
    return it != players.end() ? it->first : players.begin()->first;
}

std::optional<PlayerId> valid_id_before(const LocalPlayers& players, PlayerId id) {
    if (players.empty()) return std::nullopt;
    // At the front it wraps to the largest: with ids 3 and 7, id 3 gives 7.
    auto it = players.lower_bound(id);
    return it != players.begin() ? std::prev(it)->first : players.rbegin()->first;
}

float wrapped_dir_difference(std::uint16_t a, std::uint16_t b) {
    // Headings are compared modulo 4096 steps and the short way round: a=10, b=4090 gives -4080,
    // then 16.
    int d = static_cast<int>(a & 4095u) - static_cast<int>(b & 4095u);
    if (d > 2048) d -= 4096;
    if (d < -2048) d += 4096;
    return static_cast<float>(d);
}

std::size_t acknowledged_count(std::uint64_t ack, std::uint64_t sequence, std::size_t staged) {
    if (ack > sequence) {
        log::warn(TARGET, "server acknowledged update {} which hasn't yet been sent (sequence number of most recent "
                          "update = {})",
                  ack, sequence);
        return staged;
    }
    // Staged updates are numbered sequence-staged+1 to sequence. With sequence 10 and 4 staged (7
    // to 10), ack 8 gives behind 2 and covers 2. Ack 6 gives behind 4 and covers none.
    const std::uint64_t behind = sequence - ack;
    if (behind > staged) {
        log::warn(TARGET, "server acknowledged update {} which is earlier than the oldest staging update ({}), "
                          "staging update count = {}, most recent update's sequence number = {}",
                  ack, sequence - staged + 1, staged, sequence);
        return 0;
    }
    return staged - static_cast<std::size_t>(behind);
}

std::vector<InputRun> to_runs(const std::deque<player::PlayerUpdate>& updates) {
    std::vector<InputRun> runs;
    for (const player::PlayerUpdate& u : updates) {
        // 300 equal updates become runs of 255 and 45.
        if (!runs.empty() && runs.back().update == u && runs.back().count < MAX_RUN) {
            ++runs.back().count;
        } else {
            runs.push_back({u, 1});
        }
    }
    return runs;
}

SmoothWorld::SmoothWorld(std::uint64_t seed) : rng(VisualRng::seed_from_u64(seed)) {}

void SmoothWorld::reset(const World& world, PlayerId own, Sounds& sounds) {
    player_id = own;
    auto me = world.players.find(own);
    own_team = me != world.players.end() ? me->second.team : std::nullopt;
    follow = me != world.players.end() ? std::optional<PlayerId>(own) : std::nullopt;
    follow_from = PlayerId(0);
    local_players.clear();
    for (const auto& [id, p] : world.players) {
        LocalPlayer lp = LocalPlayer::make(id, p, world.effects, rng);
        lp.set_track(sounds);
        local_players.emplace(id, std::move(lp));
    }
    bullets = world.bullets;
    staging.clear();
    staging_average.clear();
    sequence = 0;
    bullet_lead = 0.0f;
}

void SmoothWorld::remove_departed(const World& world) {
    std::erase_if(local_players, [&](const auto& entry) { return !world.players.contains(entry.first); });
}

void SmoothWorld::reconcile(const World& world, const blocks::Blocks& blocks, std::size_t n, std::uint64_t ack,
                            const changes::ClientChanges& changes, Sounds& sounds) {
    const std::size_t dropped = acknowledged_count(ack, sequence, staging.size());
    // The lead grows by one tick for each update acknowledged beyond the number of world updates
    // applied: 3 dropped over n=2 adds one DT.
    if (sequence >= LEAD_START) {
        bullet_lead += (static_cast<float>(dropped) - static_cast<float>(n)) * DT;
    }
    // acknowledged_count never returns more than staging.size(), so the erase stays in range.
    staging.erase(staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(dropped));

    // Predict again from the server copy.
    bullets = world.bullets;
    LocalPlayers fresh;
    for (const auto& [id, p] : world.players) fresh.emplace_hint(fresh.end(), id, LocalPlayer::make(id, p, world.effects, rng));
    float clock = 0.0f;
    // For each staged input, the own ship takes that input and then every ship advances one tick
    // in map order.
    for (const player::PlayerUpdate& u : staging) {
        for (auto& [id, lp] : fresh) {
            if (id == player_id) {
                lp.ship.dir = u.dir;
                lp.ship.input_state = u.input_state;
            }
            if (auto shot = lp.update(world, blocks, id, rng)) bullets.bullets.push_back(std::move(*shot));
        }
        // The same `clock` runs through all replayed steps. The last call moves bullets on by the
        // current lead instead of a tick.
        update_bullets_sync(world, blocks, fresh, clock, changes, DT, sounds);
    }
    update_bullets_sync(world, blocks, fresh, clock, changes, bullet_lead, sounds);

    // Merge: the jump between the old and the new prediction becomes offset.
    auto hint = local_players.begin();
    for (auto& [id, lp] : fresh) {
        hint = local_players.lower_bound(id);
        // A ship new to the prediction gets its track and enters with zero offsets.
        if (hint == local_players.end() || hint->first != id) {
            lp.set_track(sounds);
            hint = local_players.emplace_hint(hint, id, std::move(lp));
            continue;
        }
        LocalPlayer& old = hint->second;
        // A placed ship shows its new place at once instead of gliding there.
        if (changes.placed.contains(id)) {
            old.pos_offset = {};
            old.vel_offset = {};
            old.dir_offset = 0.0f;
        } else {
            // Offset grows by old minus new, so the drawn place holds still and then fades in. An
            // old ship at x=5 predicted anew at 4.5 gains 0.5.
            old.pos_offset += old.ship.pos - lp.ship.pos;
            old.vel_offset += old.ship.vel - lp.ship.vel;
            // The own heading comes straight from local input, so it keeps no heading offset.
            old.dir_offset = id == player_id
                                 ? 0.0f
                                 : old.dir_offset + wrapped_dir_difference(old.ship.dir.value, lp.ship.dir.value);
        }
        // Only the ship is replaced; the track, forcefield animation and timers of the old entry
        // stay.
        old.ship = std::move(lp.ship);
    }
}

std::expected<void, std::string> SmoothWorld::tick(const World& world, const blocks::Blocks& blocks,
                                                   player::PlayerUpdate input, Sounds& sounds) {
    if (auto me = local_players.find(player_id); me != local_players.end()) {
        me->second.ship.dir = input.dir;
        me->second.ship.input_state = input.input_state;
    }
    staging.push_back(input);
    ++sequence;
    // Hitting the limit fails after the input is staged and counted, before anything moves.
    if (staging.size() >= MAX_STAGING) return std::unexpected(std::string(TOO_MANY_STAGING));

    staging_average.push(static_cast<float>(staging.size()));
    // Offsets fade faster when fewer inputs wait. An average of 0 gives k=101; an average of 99
    // gives k=2. Heading offsets fade eight times faster.
    const float k = 100.0f / (staging_average.average() + 1.0f) + 1.0f;
    const float offset_factor = std::exp(-k * DT);
    const float dir_factor = std::exp(-8.0f * k * DT);

    // New shots launch with the lead as it was before decay. Existing bullets step DT less that
    // decay, so they give back the lead that faded.
    const float lead = bullet_lead;
    bullet_lead *= LEAD_DECAY;

    bool have_forcefields = false;
    for (auto& [id, lp] : local_players) {
        lp.pos_offset = lp.pos_offset * offset_factor;
        lp.vel_offset = lp.vel_offset * offset_factor;
        lp.dir_offset *= dir_factor;
        auto shot = lp.update(world, blocks, id, rng);
        if (!shot) continue;
        // Forcefields are gathered only once some ship fires.
        if (!have_forcefields) {
            get_forcefields(world, forcefields_, missing_);
            have_forcefields = true;
        }
        bullet::update(*shot, forcefields_, lead);
        bullets.bullets.push_back(*shot);
        // Shot loudness follows the firing ship's reload power, 1 without it.
        const float power = ae::power_or(ae::find(world.effects, id), ae::Effect::Reload, 1.0f);
        sounds.play_spatial({SoundEvent::Kind::Shot, 0, power}, lp.ship.pos, lp.ship.vel);
    }

    for (const bullet::Bullet& b : update_bullets(world, blocks, local_players, DT + (bullet_lead - lead))) {
        sounds.play_spatial({SoundEvent::Kind::BulletHitsBlock}, b.pos, {});
    }
    return {};
}

BulkUpdate SmoothWorld::create_bulk_update() const {
    BulkUpdate out;
    // The oldest staged update's number: sequence 10 with 4 staged gives 7.
    out.first_step = sequence - staging.size() + 1;
    out.runs = to_runs(staging);
    return out;
}

std::vector<bullet::Bullet> SmoothWorld::update_bullets(const World& world, const blocks::Blocks& blocks,
                                                        LocalPlayers& players, float step) {
    get_forcefields(world, forcefields_, missing_);
    // A bullet whose step returns false is removed before any collision test.
    std::erase_if(bullets.bullets, [&](bullet::Bullet& b) { return !bullet::update(b, forcefields_, step); });
    if (!bullets.bullets.empty() && !players.empty()) collide_ships(world, players);
    return bullet::manager::collide_blocks(bullets, blocks);
}

// Each bullet goes to the lowest-id ship it hits: the same as taking the
// hits out ship by ship in ascending id order, with the damage of each ship
// in bullet order. The index asks only the ships near a bullet.
void SmoothWorld::collide_ships(const World& world, LocalPlayers& players) {
    // Rebuilt each call because ships move between calls. Entries point at ships inside `players`,
    // so damage lands on the prediction.
    ships_.build(players, [](LocalPlayer& lp) -> player::Player& { return lp.ship; });
    const bool friendly_fire = world.config.friendly_fire;
    auto& all = bullets.bullets;
    std::size_t keep = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        bullet::Bullet& b = all[k];
        const int hit = ships_.first(b.pos, bullet::SHIP_REACH, [&](const ShipIndex::Entry& e) {
            return bullet::hits_ship(b, *e.ship, e.id, friendly_fire);
        });
        // A bullet that hits is left out of the kept range, so it is removed.
        if (hit >= 0) {
            ships_.ships()[static_cast<std::size_t>(hit)].ship->health -= b.damage;
            continue;
        }
        // Compacting in place keeps the surviving bullets in their order.
        if (keep != k) all[keep] = std::move(b);
        ++keep;
    }
    all.resize(keep);
}

void SmoothWorld::update_bullets_sync(const World& world, const blocks::Blocks& blocks, LocalPlayers& players,
                                      float& clock, const changes::ClientChanges& changes, float step,
                                      Sounds& sounds) {
    // The clock is advanced first, so it marks the end of this replayed tick.
    clock += DT;
    const float batch_end = clock + changes.batch_time;
    for (const bullet::Bullet& b : update_bullets(world, blocks, players, step)) {
        // Bullets of the own ship, or of ships listed as shooting, stay silent here.
        if (b.player_owner.has_value() &&
            (*b.player_owner == player_id || changes.shooting.contains(*b.player_owner))) {
            continue;
        }
        // Sound only for firing times after this tick's end and no later than batch_time beyond
        // it.
        if (clock < b.time && b.time <= batch_end) sounds.play_spatial({SoundEvent::Kind::BulletHitsBlock}, b.pos, {});
    }
}

}  // namespace skarvelons::world::smooth
