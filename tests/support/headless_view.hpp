/*
 * Stands in for a match view with no window or audio so the client model can run in tests.
 * HeadlessView gives the model a real SmoothWorld and Camera, plus three recording fakes that only
 * count or store what the model asks of them. Tests set switches on the fakes beforehand and read
 * the counters afterwards. QueueTextPanel hands queued inputs over once and keeps the newest 64
 * server lines. start() resets the world and then the camera, and has to run before the model uses
 * the view.
 */
#pragma once
// A match view without window or audio: it keeps the smoothed world and the
// camera, counts what would have been heard and shown, and lets its owner
// queue text lines. For running the client model in tests and benchmarks.

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "client/match/model/view_parts.hpp"

namespace skarvelons::test {

class CountingSounds final : public world::smooth::Sounds {
public:
    std::vector<world::smooth::SoundEvent> spatial;
    std::vector<world::Vec2> spatial_at;  // where each of `spatial` was heard
    // Indices passed to play_origin, in call order; the volume argument is dropped.
    std::vector<std::size_t> origin;
    std::size_t tracks_made = 0;
    // When set, ship_track returns null and tracks_made stays unchanged.
    bool refuse_tracks = false;

    void play_spatial(const world::smooth::SoundEvent& e, world::Vec2 pos, world::Vec2) override {
        spatial.push_back(e);
        spatial_at.push_back(pos);
    }
    void play_origin(std::size_t index, float) override { origin.push_back(index); }
    std::shared_ptr<world::smooth::ShipTrack> ship_track(world::Vec2, world::Vec2) override {
        if (refuse_tracks) return nullptr;
        ++tracks_made;
        return std::make_shared<world::smooth::ShipTrack>();
    }
    // Empties the three event lists only; tracks_made and refuse_tracks keep their values.
    void clear() {
        spatial.clear();
        spatial_at.clear();
        origin.clear();
    }
};

class CountingDecorations final : public client::match::model::Decorations {
public:
    bool hits_on = true;
    bool deaths_on = true;
    std::size_t sparks = 0;
    std::size_t death_effects = 0;
    std::size_t clears = 0;

    bool hit_particles() const override { return hits_on; }
    bool death_particles() const override { return deaths_on; }
    void add_hit_sparks(world::Vec2, world::Vec2, world::Vec2, world::Vec2, world::colour::Colour) override {
        ++sparks;
    }
    void add_death_effect(world::Vec2, world::Vec2, world::player::Direction, world::colour::Colour) override {
        ++death_effects;
    }
    void clear_effects() override { ++clears; }
};

class QueueTextPanel final : public client::match::model::TextPanel {
public:
    static constexpr std::size_t HISTORY = 64;
    std::vector<wire::message::ClientTextInput> pending;
    std::deque<wire::message::ServerTextOutput> history;  // newest last

    // Hands over everything queued and leaves pending empty, so each input is taken exactly once.
    std::vector<wire::message::ClientTextInput> take_pending_inputs() override { return std::exchange(pending, {}); }
    void add_server_text(wire::message::ServerTextOutput text, std::chrono::steady_clock::time_point) override {
        // Keeps at most HISTORY lines: when 64 are held, the next line first drops the oldest.
        if (history.size() == HISTORY) history.pop_front();
        history.push_back(std::move(text));
    }
};

class HeadlessView final : public client::match::model::ModelView {
public:
    world::smooth::SmoothWorld smooth_world;
    client::match::view::Camera cam;
    CountingSounds sound;
    CountingDecorations decor;
    QueueTextPanel text;

    // A new match, as the match state starts one.
    void start(const world::World& world, world::PlayerId own, world::Vec2 window = {1280.0f, 720.0f}) {
        // The camera reset reads the smooth world, so the world has to be reset first.
        smooth_world.reset(world, own, sound);
        cam.reset(smooth_world, window);
    }

    world::smooth::SmoothWorld& smooth() override { return smooth_world; }
    client::match::view::Camera& camera() override { return cam; }
    world::smooth::Sounds& sounds() override { return sound; }
    client::match::model::Decorations& decorations() override { return decor; }
    client::match::model::TextPanel& text_panel() override { return text; }
};

}  // namespace skarvelons::test
