/*
 * Runs one frame of a running match on the client. receive drains the message stream into the
 * client's buffers (pending server steps, timer, scores, game-phase sounds, server text) and stops
 * at the first protocol or limit breach. frame then aims the own ship, replays the buffered steps
 * on the acknowledged world, reconciles the smoothed prediction with it, marks hit ships, moves
 * the camera, plays effects and sounds, predicts the due ticks and sends the input. update wraps
 * frame so that a closed connection is reported as the cause. sanity_check compares a world copy
 * from the server with the local one.
 */
#include "client/match/model/model.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "log/log.hpp"
#include "utils/debug/debug.hpp"
#include "world/time_step.hpp"
#include "world/update.hpp"

namespace skarvelons::client::match::model {

namespace {

namespace msg = wire::message;
using world::PlayerId;
using world::smooth::SoundEvent;

// Log target for the warning about players an update lists but the world lacks.
constexpr std::string_view UPDATE_TARGET = "skarvelons::world::update";
// Log target for dropping a stale sanity copy.
constexpr std::string_view CLIENT_TARGET = "skarvelons::net::client";

// A ship hit noted while replaying, with the ship as the hit found it.
struct HitRecord {
    // The bullet as the hit reported it.
    world::bullet::Bullet bullet;
    PlayerId ship_id;
    // Position, velocity, heading and colour stay default when the hit ship is not in the stepped
    // world.
    Vec2 ship_pos;
    Vec2 ship_vel;
    world::player::Direction ship_dir;
    world::colour::Colour colour;
    // Set from the hit's killing flag.
    bool killed = false;
};

// Combines lambdas into one visitor for std::visit; the deduction guide below lets Overload{...}
// be written without template arguments.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// A disconnection keeps its text optional; every other stream error becomes Stream with an empty
// string when it has no text.
ClientError ClientError::from(const wire::MsError& e) {
    if (e.kind() == wire::MsError::Kind::Disconnected) return {Kind::Disconnected, e.text()};
    return {Kind::Stream, e.text().value_or(std::string())};
}

// A Disconnected error without text gives just "server disconnected"; the final return covers a
// kind value outside the switch.
std::string ClientError::log_line() const {
    const std::string t = text.value_or(std::string());
    switch (kind) {
        case Kind::Disconnected: return text ? "server disconnected: " + t : std::string("server disconnected");
        case Kind::Stream: return "server error and disconnection: " + t;
        case Kind::Protocol: return "disconnecting after server violated protocol: " + t;
        case Kind::Limit: return "disconnecting after client limit violated: " + t;
    }
    return t;
}

Model::Model(net::client::JoinedMatch joined)
    : client(std::move(joined.client)), world(std::move(joined.world)), blocks(std::move(joined.blocks)),
      id(joined.id) {}

// Takes in every message available now, until the stream yields an empty optional; a failing
// receive is a stream error. Messages handled before an error keep their effect.
std::expected<void, ClientError> Model::receive() {
    for (;;) {
        auto next = client.stream->receive();
        if (!next) return std::unexpected(ClientError::from(next.error()));
        if (!*next) return {};
        msg::Message m = std::move(**next);
        std::optional<ClientError> error;
        // Any top-level message other than a world or misc message breaks the protocol.
        std::visit(
            Overload{
                [&](msg::WorldMessage& w) {
                    std::visit(
                        Overload{
                            [&](msg::world_message::InitWorld&) {
                                // A full world is not valid once the match has been joined.
                                error = ClientError::protocol("sending an invalid message");
                            },
                            [&](msg::world_message::Update& u) {
                                // Pushed before the size check, so the error fires at
                                // MAX_PENDING_UPDATES + 1 buffered steps.
                                client.pending_updates.push_back({std::move(u.update), u.acked_steps});
                                if (client.pending_updates.size() > MAX_PENDING_UPDATES) {
                                    error = ClientError::limit("too many steps accumulated");
                                    return;
                                }
                                // A pending sanity copy is dropped once another update arrives, as
                                // the log line states.
                                if (client.sanity_copy) {
                                    client.sanity_copy.reset();
                                    log::debug(CLIENT_TARGET, "ignoring sanity check, received another world event");
                                }
                            },
                            [&](msg::world_message::SanityCheck& s) {
                                // Kept only with sanity checks on; a newer copy replaces an older
                                // one.
                                if (client.sanity_checks) client.sanity_copy = std::move(s.world);
                            },
                            [&](msg::world_message::Timer& t) {
                                // A timer message with a timer starts a client timer from the
                                // server's "now"; one without clears it.
                                if (t.timer) {
                                    client.timer = net::client::ClientTimer{*t.timer, t.timer->now};
                                } else {
                                    client.timer.reset();
                                }
                            },
                            [&](msg::world_message::Scores& s) {
                                // Full scores replace the table, while DScores below applies
                                // changes to it; both are checked against the client's limits
                                // afterwards.
                                client.scores = std::move(s.scores);
                                if (auto r = wire::scores::check_client_limits(client.scores); !r) {
                                    error = ClientError::limit(r.error());
                                }
                            },
                            [&](msg::world_message::DScores& d) {
                                d.changes.apply(client.scores);
                                if (auto r = wire::scores::check_client_limits(client.scores); !r) {
                                    error = ClientError::limit(r.error());
                                }
                            },
                            [&](msg::world_message::GameSound& g) {
                                // Sounds beyond MAX_QUEUED_SOUNDS are dropped without an error,
                                // unlike steps and texts.
                                if (client.queued_sounds.size() < MAX_QUEUED_SOUNDS) {
                                    client.queued_sounds.push_back(
                                        {SoundEvent::Kind::GamePhase, static_cast<std::uint8_t>(g.kind)});
                                }
                            },
                            [&](msg::world_message::Extension&) {},
                        },
                        w);
                },
                [&](msg::MiscMessage& misc) {
                    std::visit(Overload{
                                   [&](msg::misc_message::TextOutput& t) {
                                       client.pending_texts.push_back(std::move(t.output));
                                       // Too much buffered server text ends the match with a limit
                                       // error.
                                       if (client.pending_texts.size() > MAX_PENDING_TEXTS) {
                                           error = ClientError::limit("too much server text output accumulated");
                                       }
                                   },
                                   [&](msg::misc_message::SpectatorCount& c) { client.spectator_count = c.count; },
                                   [&](msg::misc_message::Extension&) {},
                               },
                               misc);
                },
                [&](auto&) { error = ClientError::protocol("sending an invalid message"); },
            },
            m);
        // The first error ends the loop; later messages stay in the stream.
        if (error) return std::unexpected(std::move(*error));
    }
}

// Where the followed ship stood when the frame began, and the input its
// heading went into.
struct Model::Aim {
    // The follow after an id without a ship has been cleared.
    std::optional<PlayerId> follow_at_start;
    // Set only when a ship is followed; used to measure a jump of the followed ship during replay.
    Vec2 p0;
    // Without a followed ship its heading is the previous input.dir.
    world::player::PlayerUpdate own_input;
};

// What replaying the frame's server steps left for reconciliation and the
// effects. No steps: nothing to reconcile, no effects.
struct Model::Replay {
    // Number of server steps replayed this frame.
    std::size_t steps = 0;
    // The ack of the last replayed step.
    std::uint64_t last_ack = 0;
    // Accumulated over all replayed steps.
    world::changes::ClientChanges changes;
    std::vector<HitRecord> hits;
};

std::expected<void, ClientError> Model::update(ModelView& view, MatchInput& input, std::uint32_t steps,
                                               float tick_phase) {
    auto r = frame(view, input, steps, tick_phase);
    if (r) return r;
    // The server's close waits behind the messages it sent before, and a
    // client that froze or fell behind runs into its own limits while it
    // takes them in: the close, once it has arrived, is the cause.
    auto lost = client.stream->connection_lost();
    if (!lost) return r;
    ClientError cause = ClientError::from(*lost);
    // The frame's own error is logged only when it differs from the connection's cause.
    if (cause != r.error()) {
        log::info(TARGET, "after the connection had ended the frame failed too: {}", r.error().log_line());
    }
    return std::unexpected(std::move(cause));
}

std::expected<void, ClientError> Model::frame(ModelView& view, MatchInput& input, std::uint32_t steps,
                                              float tick_phase) {
    // Messages come first so the replay sees every step that has arrived.
    if (auto r = receive(); !r) return r;
    // Aiming precedes the replay so that p0 is the followed ship's position before any server step
    // moves it.
    const Aim aim = aim_at_cursor(view, input, tick_phase);
    Replay replay;
    if (auto r = replay_updates(replay); !r) return r;
    // Runs even without steps, so departed ships are removed every frame.
    reconcile(view, replay);
    if (replay.steps > 0) {
        mark_hit_ships(view, replay);
        follow_after_replay(view, replay, aim, tick_phase);
        play_replay_effects(view, replay);
    }
    play_game_phase_sounds(view);
    // Prediction and sending use the same input, so the server receives exactly what was
    // predicted.
    if (auto r = predict(view, aim.own_input, steps); !r) return r;
    return send(view, aim.own_input, steps);
}

// Aims from the followed ship towards the cursor. A followed id without a
// ship counts as not followed.
Model::Aim Model::aim_at_cursor(ModelView& view, MatchInput& input, float tick_phase) const {
    world::smooth::SmoothWorld& smooth = view.smooth();
    if (smooth.follow && !smooth.local_players.contains(*smooth.follow)) smooth.follow.reset();
    Aim aim;
    aim.follow_at_start = smooth.follow;
    if (smooth.follow) {
        aim.p0 = smooth.local_players.at(*smooth.follow).displayed_pos(tick_phase);
        // The cursor is turned into world coordinates; a cursor straight along +y from the ship
        // gives (0.25 + 1) * 4096 = 5120, masked to 1024, a quarter turn.
        input.dir = aim_heading(aim.p0, view.camera().screen_to_world(input.cursor));
    }
    aim.own_input = input.player_update();
    return aim;
}

// Replays the server's steps on the client's copy, noting each hit with the
// ship as the step left it, before the post-events move a killed ship away.
std::expected<void, ClientError> Model::replay_updates(Replay& replay) {
    // Moving out and then clearing leaves the buffer empty for the next receive.
    std::vector<net::client::PendingUpdate> updates = std::move(client.pending_updates);
    client.pending_updates.clear();
    // With no updates replay.steps stays 0, which later skips reconciliation and effects.
    if (updates.empty()) return {};
    world::changes::ClientChanges& changes = replay.changes;
    // The change record starts with the local player and every ship that was shooting before the
    // replay.
    changes.local_player = id;
    for (const auto& [pid, p] : world.players) {
        if (p.input_state.shoot()) changes.shooting.insert(pid);
    }
    // Points at the update being applied, so note_hits can list its players.
    const world::WorldUpdate* stepping = nullptr;
    // Moves each hit into replay.hits and clears ch.hits so no hit is recorded twice; a player
    // mismatch is logged with both id lists, then cleared.
    auto note_hits = [&](const world::World& stepped, world::changes::ClientChanges& ch) {
        for (const world::changes::Hit& h : ch.hits) {
            HitRecord r{h.bullet, h.player, {}, {}, {}, {}, h.killing};
            if (auto ship = stepped.players.find(h.player); ship != stepped.players.end()) {
                r.ship_pos = ship->second.pos;
                r.ship_vel = ship->second.vel;
                r.ship_dir = ship->second.dir;
                r.colour = ship->second.style.colour;
            }
            replay.hits.push_back(r);
        }
        ch.hits.clear();
        if (!ch.missing_players.empty()) {
            std::vector<PlayerId> listed;
            for (const auto& [pid, _] : stepping->players) listed.push_back(pid);
            std::vector<PlayerId> present;
            for (const auto& [pid, _] : stepped.players) present.push_back(pid);
            log::warn(UPDATE_TARGET, "players in update (ids {}) don't match players the world (ids {})",
                      utils::debug::to_string(listed), utils::debug::to_string(present));
            ch.missing_players.clear();
        }
    };
    for (const net::client::PendingUpdate& u : updates) {
        stepping = &u.update;
        // A failing step returns a limit error; steps applied before it stay in the world.
        if (auto r = world::apply_update(world, blocks, u.update, scratch_, changes, note_hits); !r) {
            return std::unexpected(ClientError::limit(r.error()));
        }
        // Each replayed step adds one DT to the batch time and steps the match timer.
        changes.batch_time += world::DT;
        if (client.timer) client.timer->timer.step();
    }
    replay.steps = updates.size();
    // updates is not empty here, so back() is valid.
    replay.last_ack = updates.back().ack;
    return {};
}

// Ships that left go; after replayed steps the prediction starts again from
// the acknowledged world.
void Model::reconcile(ModelView& view, const Replay& replay) const {
    world::smooth::SmoothWorld& smooth = view.smooth();
    smooth.remove_departed(world);
    if (replay.steps == 0) return;
    // Restarts prediction from the acknowledged world, given the step count, last ack and the
    // accumulated changes.
    smooth.reconcile(world, blocks, replay.steps, replay.last_ack, replay.changes, view.sounds());
}

// The health bars' indicators of hit and revived ships, and the own team.
void Model::mark_hit_ships(ModelView& view, const Replay& replay) const {
    world::smooth::SmoothWorld& smooth = view.smooth();
    // Hits on ships without a local player are skipped.
    for (const HitRecord& h : replay.hits) {
        auto lp = smooth.local_players.find(h.ship_id);
        if (lp == smooth.local_players.end()) continue;
        // A kill sets hit_time to INF and a full health level; a plain hit sets hit_time to 0.
        lp->second.hit_time = h.killed ? world::smooth::local_player::INF : 0.0f;
        if (h.killed) lp->second.health_level = 1.0f;
    }
    for (const PlayerId& pid : replay.changes.revived) {
        if (auto lp = smooth.local_players.find(pid); lp != smooth.local_players.end()) lp->second.health_level = 1.0f;
    }
    // The own team changes only when the replay reports one.
    if (replay.changes.local_team) smooth.own_team = replay.changes.local_team;
}

// The camera follows the own ship while it has one, else moves on to the
// next ship when the followed one left, and keeps a placed ship in view.
void Model::follow_after_replay(ModelView& view, const Replay& replay, const Aim& aim, float tick_phase) const {
    world::smooth::SmoothWorld& smooth = view.smooth();
    view::Camera& camera = view.camera();
    const bool own_ship = smooth.local_players.contains(id);
    const std::optional<PlayerId> f = smooth.follow;
    // The own ship, whenever it exists, takes the camera.
    if (own_ship && f != id) {
        smooth.follow = id;
        camera.retarget(smooth.local_players.at(id).displayed_pos(tick_phase));
    } else if (!own_ship && f == id) {
        smooth.follow.reset();
    } else if (!own_ship && f && !smooth.local_players.contains(*f)) {
        // The search starts after the departed id, so a departed ship 7 hands the camera to the
        // first valid id at or after 8; with none found, follow stays empty.
        smooth.follow = world::smooth::valid_id_at_or_after(smooth.local_players, PlayerId(f->value + 1));
        if (smooth.follow) {
            smooth.follow_from = *smooth.follow;
            camera.retarget(smooth.local_players.at(*smooth.follow).displayed_pos(tick_phase));
        }
    } else if (f && aim.follow_at_start && replay.changes.placed.contains(*f)) {
        // A followed ship that was placed elsewhere shifts the camera by its jump: p0 (10, 0) and
        // a new position (50, 20) move the centre by (40, 20).
        camera.centre += smooth.local_players.at(*f).displayed_pos(tick_phase) - aim.p0;
        camera.jumped = true;
    }
}

// Sparks, death effects and sounds of the hits, the step's sounds and
// pick-ups, and the effects cleared with the items.
void Model::play_replay_effects(ModelView& view, const Replay& replay) const {
    const world::smooth::SmoothWorld& smooth = view.smooth();
    world::smooth::Sounds& sounds = view.sounds();
    Decorations& decorations = view.decorations();
    for (const HitRecord& h : replay.hits) {
        // Sparks and death effects appear only when their particle settings are on.
        if (decorations.hit_particles()) {
            decorations.add_hit_sparks(h.bullet.pos, h.bullet.vel, h.ship_pos, h.ship_vel, h.colour);
        }
        if (h.killed) {
            if (decorations.death_particles()) decorations.add_death_effect(h.ship_pos, h.ship_vel, h.ship_dir, h.colour);
            // The kill of the followed ship plays unpositioned at rate 1; other kills are placed
            // at the ship.
            if (smooth.follow == h.ship_id) {
                sounds.play_origin(SoundEvent{SoundEvent::Kind::Kill}.sound_index(), 1.0f);
            } else {
                sounds.play_spatial({SoundEvent::Kind::Kill}, h.ship_pos, h.ship_vel);
            }
        } else {
            sounds.play_spatial({SoundEvent::Kind::Hit}, h.ship_pos, h.ship_vel);
        }
    }
    for (const world::changes::Sound& s : replay.changes.sounds) {
        using world::changes::SoundKind;
        // FlagTaken maps to FlagCapture, AmmoCrate to AmmoCrate, and any other kind to FlagDrop.
        const auto kind = s.kind == SoundKind::FlagTaken   ? SoundEvent::Kind::FlagCapture
                          : s.kind == SoundKind::AmmoCrate ? SoundEvent::Kind::AmmoCrate
                                                           : SoundEvent::Kind::FlagDrop;
        sounds.play_spatial({kind}, s.pos, {});
    }
    for (const world::changes::PickupEffect& p : replay.changes.pickup_effects) {
        const auto typ = static_cast<std::uint8_t>(p.typ);
        // Teleportation of the followed ship plays unpositioned; every other pick-up plays at its
        // position.
        if (p.typ == world::PowerupType::Teleportation && smooth.follow == p.player) {
            sounds.play_origin(SoundEvent{SoundEvent::Kind::Powerup, typ}.sound_index(), 1.0f);
        } else {
            sounds.play_spatial({SoundEvent::Kind::Powerup, typ}, p.pos, {});
        }
    }
    if (replay.changes.items_cleared) decorations.clear_effects();
}

// Plays each queued game-phase sound unpositioned at its own rate, then empties the queue.
void Model::play_game_phase_sounds(ModelView& view) {
    world::smooth::Sounds& sounds = view.sounds();
    for (const SoundEvent& e : client.queued_sounds) sounds.play_origin(e.sound_index(), e.rate());
    client.queued_sounds.clear();
}

// The due ticks of local prediction with the frame's own input.
std::expected<void, ClientError> Model::predict(ModelView& view, world::player::PlayerUpdate input,
                                                std::uint32_t steps) {
    world::smooth::SmoothWorld& smooth = view.smooth();
    // Runs one tick per due step with the same input; the first failing tick returns a limit
    // error.
    for (std::uint32_t i = 0; i < steps; ++i) {
        if (auto r = smooth.tick(world, blocks, input, view.sounds()); !r) {
            return std::unexpected(ClientError::limit(r.error()));
        }
    }
    return {};
}

std::expected<void, ClientError> Model::send(ModelView& view, world::player::PlayerUpdate input,
                                             std::uint32_t steps) {
    wire::MessageStream& stream = *client.stream;
    auto sent = [](std::expected<void, wire::MsError> r) -> std::expected<void, ClientError> {
        if (!r) return std::unexpected(ClientError::from(r.error()));
        return {};
    };
    // With no due ticks no input is sent, but text still goes out and the stream is flushed.
    if (steps > 0) {
        if (world.players.contains(id)) {
            // A networked stream also gets the smoothed world's bulk update after the input.
            if (auto r = sent(stream.send(msg::InputPair{input, steps})); !r) return r;
            if (stream.is_networked()) {
                if (auto r = sent(stream.send(view.smooth().create_bulk_update())); !r) return r;
            }
        } else {
            // Without an own ship the server gets an idle input: heading 0 and state 4, the
            // movement index for nothing held, with shooting and flag drop off.
            const world::player::PlayerUpdate idle{world::player::Direction(0), world::player::InputState(4)};
            if (auto r = sent(stream.send(msg::InputPair{idle, steps})); !r) return r;
        }
    }
    TextPanel& panel = view.text_panel();
    for (msg::ClientTextInput& line : panel.take_pending_inputs()) {
        if (auto r = sent(stream.send(std::move(line))); !r) return r;
    }
    const auto now = std::chrono::steady_clock::now();
    // Buffered server text reaches the panel stamped with the current time.
    for (msg::ServerTextOutput& text : client.pending_texts) panel.add_server_text(std::move(text), now);
    client.pending_texts.clear();
    // An earlier failed send returns before this flush.
    return sent(stream.flush());
}

// Compares a world copy sent by the server with the local world through their debug strings.
void Model::sanity_check() {
    if (!client.sanity_copy) return;
    world::World copy = std::move(*client.sanity_copy);
    client.sanity_copy.reset();
    for (auto& [pid, p] : copy.players) {
        // Ages of players present in both are copied from the local world, so age never causes a
        // mismatch.
        if (auto mine = world.players.find(pid); mine != world.players.end()) p.age = mine->second.age;
    }
    const std::string expected = utils::debug::to_string(copy);
    const std::string actual = utils::debug::to_string(world);
    if (expected == actual) {
        ++sanity_.passed;
        if (in_failure_run_) log::info(TARGET, "sanity check passed again");
        in_failure_run_ = false;
        log::debug(TARGET, "sanity check passed");
        return;
    }
    ++sanity_.failed;
    // A run of consecutive failures logs the full dump only at its first failure and counts as one
    // failure run; the next pass ends the run with an info line.
    if (in_failure_run_) {
        log::debug(TARGET, "world sync error continues (id = {})", id.value);
        return;
    }
    in_failure_run_ = true;
    ++sanity_.failure_runs;
    log::error(TARGET, "world sync error (id = {}):\nexpected = {},\nactual = {}", id.value, expected, actual);
}

}  // namespace skarvelons::client::match::model
