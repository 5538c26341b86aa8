// The mixing thread's state machine, stepped by hand over the silent
// backend: when sounds end, how pausing and resuming fade and keep the play
// position, loops, tracks taking their sounds with them, and the levels the
// output gets.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "client/platform/audio/mixer.hpp"

namespace {

using namespace skarvelons::client::platform::audio;

// One second of silence-free samples at 1000 frames per second.
std::shared_ptr<const Samples> one_second() {
    // 1000 frames of the constant value 1000, so at rate 1.0 the sound lasts exactly one second,
    // the length every timing below is measured against.
    auto s = std::make_shared<Samples>();
    s->sample_rate = 1000;
    s->mono.assign(1000, 1000);
    return s;
}

// The backend and the counter are declared before the mixer, so both exist when the mixer is built
// over them by reference and handed a callback that writes the counter.
struct MixerRig {
    SilentBackend backend;
    int ended = 0;
    // Counts the mixer's end callback, one per voice that ends; tests compare it with how many
    // sounds reached Stopped.
    Mixer mixer{backend, [this] { ++ended; }};
    std::shared_ptr<const Samples> samples = one_second();

    // Returns the status the mixer updates for this sound; callers read its state with load().
    std::shared_ptr<SoundStatus> play(Id id, Id track = MAIN_TRACK, float db = 0.0f, float rate = 1.0f,
                                      std::optional<LoopRegion> loop = std::nullopt) {
        auto status = std::make_shared<SoundStatus>();
        mixer.apply(command::Play{id, track, samples, db, rate, loop, status});
        return status;
    }
    // The 1e-6 slack stops float drift from adding a step: after twenty steps of 0.01, t may sit
    // just below 0.2, and run(0.2f) would otherwise advance 21 times.
    void run(float seconds, float step = 0.01f) {
        for (float t = 0.0f; t < seconds - 1e-6f; t += step) mixer.advance(step);
    }
};

TEST(AudioMixer, OneShotEndsAfterItsLengthAtItsRate) {
    struct Case {
        float rate;
        float ends_after;
    };
    // A one-second sound at rate r lasts 1/r seconds, e.g. rate 0.5 gives 2 s, checked at 1.95 s
    // (playing) and 2.05 s (stopped).
    for (Case c : {Case{1.0f, 1.0f}, Case{2.0f, 0.5f}, Case{0.5f, 2.0f}}) {
        MixerRig rig;
        auto status = rig.play(1, MAIN_TRACK, 0.0f, c.rate);
        rig.run(c.ends_after - 0.05f);
        EXPECT_EQ(status->state.load(), SoundState::Playing) << c.rate;
        rig.run(0.1f);
        EXPECT_EQ(status->state.load(), SoundState::Stopped) << c.rate;
        EXPECT_EQ(rig.ended, 1);
        EXPECT_EQ(rig.mixer.voice_count(), 0u);
    }
}

TEST(AudioMixer, ARateOfZeroStillEnds) {
    // The engine never holds a voice for ever, whatever rate it is given.
    MixerRig rig;
    auto status = rig.play(1, MAIN_TRACK, 0.0f, 0.0f);
    // 300 one-second steps; only Stopped somewhere within that span is required, not a particular
    // end time.
    rig.run(300.0f, 1.0f);
    EXPECT_EQ(status->state.load(), SoundState::Stopped);
}

TEST(AudioMixer, PauseFadesOutKeepsThePositionAndResumeFadesIn) {
    MixerRig rig;
    auto status = rig.play(1);
    rig.run(0.2f);
    rig.mixer.apply(command::Pause{1, Tween{0.1f}});
    EXPECT_EQ(status->state.load(), SoundState::Pausing);
    rig.run(0.05f);
    EXPECT_NEAR(rig.mixer.output(1)->gain, 0.5f, 1e-3);  // linear fade
    rig.run(0.06f);
    EXPECT_EQ(status->state.load(), SoundState::Paused);
    EXPECT_EQ(rig.backend.paused(1), true);
    double at = *rig.backend.position(1);
    // 0.2 s before the pause plus the 0.1 s fade gives 0.3; the 0.011 tolerance covers one 0.01
    // step.
    EXPECT_NEAR(at, 0.3, 0.011);  // played on during the fade
    rig.run(5.0f);  // paused sounds never end
    EXPECT_EQ(*rig.backend.position(1), at);
    // Pausing again changes nothing.
    rig.mixer.apply(command::Pause{1, Tween{0.1f}});
    EXPECT_EQ(status->state.load(), SoundState::Paused);

    rig.mixer.apply(command::Resume{1, Tween{0.2f}});
    EXPECT_EQ(status->state.load(), SoundState::Playing);
    EXPECT_EQ(rig.backend.paused(1), false);
    rig.run(0.1f);
    EXPECT_NEAR(rig.mixer.output(1)->gain, 0.5f, 1e-3);
    EXPECT_NEAR(*rig.backend.position(1), at + 0.1, 0.011);
    // Resuming a playing sound continues its fade instead of restarting it.
    rig.mixer.apply(command::Resume{1, Tween{0.1f}});
    rig.run(0.05f);
    // A fade restarted from silence would give 0.5 after 0.05 s of a 0.1 s tween, so 0.75 shows
    // the gain carried on from 0.5.
    EXPECT_NEAR(rig.mixer.output(1)->gain, 0.75f, 1e-3);
    rig.run(1.0f);
    // The position, about 0.45 here, plus another second passes the one-second end.
    EXPECT_EQ(status->state.load(), SoundState::Stopped);
}

TEST(AudioMixer, ResumingWhilePausingTurnsTheFadeAround) {
    MixerRig rig;
    auto status = rig.play(1, MAIN_TRACK, 0.0f, 1.0f, LoopRegion{});
    rig.mixer.apply(command::Pause{1, Tween::immediate()});
    rig.mixer.apply(command::Volume{1, 0.0f, Tween::immediate()});
    // The commands arrive with no advance between them; 1/64 s is half the 1/32 s fade-in, hence
    // gain 0.5, and powers of two keep the float arithmetic exact.
    rig.mixer.apply(command::Resume{1, Tween{1.0f / 32.0f}});
    rig.mixer.advance(1.0f / 64.0f);
    EXPECT_EQ(status->state.load(), SoundState::Playing);
    EXPECT_NEAR(rig.mixer.output(1)->gain, 0.5f, 1e-3);
    EXPECT_EQ(rig.backend.paused(1), false);
}

TEST(AudioMixer, LoopsRepeatTheirRegionUntilStopped) {
    MixerRig rig;
    auto whole = rig.play(1, MAIN_TRACK, 0.0f, 1.0f, LoopRegion{});
    auto part = rig.play(2, MAIN_TRACK, 0.0f, 1.0f, LoopRegion{0.5, 0.75});
    // The whole-sound loop is on its third pass, so its position is 2.6 mod 1 = 0.6; the 0.5..0.75
    // loop must stay inside its region.
    rig.run(2.6f);
    EXPECT_EQ(whole->state.load(), SoundState::Playing);
    EXPECT_NEAR(*rig.backend.position(1), 0.6, 0.011);
    double p = *rig.backend.position(2);
    EXPECT_GE(p, 0.5);
    EXPECT_LT(p, 0.75);
    rig.mixer.apply(command::Stop{1, Tween{0.1f}});
    EXPECT_EQ(whole->state.load(), SoundState::Stopping);
    rig.run(0.11f);
    EXPECT_EQ(whole->state.load(), SoundState::Stopped);
    EXPECT_EQ(part->state.load(), SoundState::Playing);
    // Only the stopped loop counts; the other is still playing.
    EXPECT_EQ(rig.ended, 1);
}

TEST(AudioMixer, TracksAndListenersPlaceAndEndTheirSounds) {
    MixerRig rig;
    SpatialSettings s;  // 0..500 units, strength 0.75
    rig.mixer.apply(command::AddListener{10, {0, 0, 0}});
    rig.mixer.apply(command::AddTrack{20, 10, {250, 0, 0}, s});
    auto a = rig.play(1, 20, 0.0f, 1.0f, LoopRegion{});
    auto b = rig.play(2, 20, 0.0f, 1.0f, LoopRegion{});
    // advance(0) moves no time but lets the outputs be read for the new placement.
    rig.mixer.advance(0.0f);
    // 250 units to the right: -45 dB, placed right by the strength.
    EXPECT_NEAR(rig.mixer.output(1)->gain, db_to_amplitude(-45.0f), 1e-6);
    EXPECT_FLOAT_EQ(rig.mixer.output(1)->pan, 0.75f);

    // The listener moves onto the track over one second.
    rig.mixer.apply(command::MoveListener{10, {250, 0, 0}, Tween{1.0f}});
    rig.mixer.advance(0.5f);
    // Half the move leaves 125 units between listener and track.
    EXPECT_NEAR(rig.mixer.output(1)->gain, db_to_amplitude(spatial_level_db(s, 125.0f)), 1e-6);
    rig.mixer.advance(0.5f);
    EXPECT_FLOAT_EQ(rig.mixer.output(1)->gain, 1.0f);
    EXPECT_FLOAT_EQ(rig.mixer.output(1)->pan, 0.0f);

    // The main volume scales everything.
    rig.mixer.apply(command::MainVolume{-6.0206f, Tween::immediate()});
    rig.mixer.advance(0.0f);
    EXPECT_NEAR(rig.mixer.output(2)->gain, 0.5f, 1e-4);
    rig.mixer.apply(command::MainVolume{-80.0f, Tween::immediate()});
    rig.mixer.advance(0.0f);
    // -80 dB is held at the -60 dB floor, and that floor yields gain exactly 0.
    EXPECT_EQ(rig.mixer.main_volume_db(), -60.0f);
    EXPECT_EQ(rig.mixer.output(2)->gain, 0.0f);

    // Removing the track stops both sounds at once; a sound for a track
    // that no longer exists ends at once too.
    rig.mixer.apply(command::RemoveTrack{20});
    EXPECT_EQ(a->state.load(), SoundState::Stopped);
    EXPECT_EQ(b->state.load(), SoundState::Stopped);
    EXPECT_FALSE(rig.backend.position(1).has_value());
    auto late = rig.play(3, 20);
    EXPECT_EQ(late->state.load(), SoundState::Stopped);
    // Three ends: the two sounds of the removed track and the late one.
    EXPECT_EQ(rig.ended, 3);
    EXPECT_EQ(rig.mixer.voice_count(), 0u);
}

TEST(AudioMixer, VolumeAndRateTweenPerSound) {
    MixerRig rig;
    rig.play(1, MAIN_TRACK, -60.0f, 1.0f, LoopRegion{});
    rig.mixer.advance(0.0f);
    EXPECT_EQ(rig.mixer.output(1)->gain, 0.0f);  // starts silent
    rig.mixer.apply(command::Volume{1, 0.0f, Tween{1.0f}});
    rig.mixer.apply(command::Rate{1, 3.0f, Tween{1.0f}});
    rig.mixer.advance(0.5f);
    // The tween runs in decibels, so halfway from -60 to 0 dB is -30 dB, while the rate goes
    // halfway from 1 to 3, to 2.
    EXPECT_NEAR(rig.mixer.output(1)->gain, db_to_amplitude(-30.0f), 1e-6);
    EXPECT_FLOAT_EQ(rig.mixer.output(1)->rate, 2.0f);
    // The backend received the same tweened rate as the mixer's own output.
    EXPECT_FLOAT_EQ(rig.backend.output(1)->rate, 2.0f);
}

TEST(AudioMixer, RefusedVoicesEndAndGiveTheirPlaceBack) {
    struct FullBackend final : Backend {
        bool start(Id, const std::shared_ptr<const Samples>&, const std::optional<LoopRegion>&,
                   const VoiceOutput&) override {
            return false;
        }
        void set(Id, const VoiceOutput&) override {}
        void pause(Id) override {}
        void resume(Id) override {}
        void stop(Id) override {}
        // Every start fails, so no voice is ever held; finished answers true for any id.
        bool finished(Id) override { return true; }
    } full;
    int ended = 0;
    Mixer mixer(full, [&] { ++ended; });
    auto status = std::make_shared<SoundStatus>();
    mixer.apply(command::Play{1, MAIN_TRACK, one_second(), 0.0f, 1.0f, std::nullopt, status});
    EXPECT_EQ(status->state.load(), SoundState::Stopped);
    EXPECT_EQ(ended, 1);
    // An empty sound is refused the same way.
    SilentBackend silent;
    Mixer m2(silent, [&] { ++ended; });
    auto empty = std::make_shared<SoundStatus>();
    m2.apply(command::Play{1, MAIN_TRACK, std::make_shared<Samples>(Samples{1000, {}}), 0.0f, 1.0f, std::nullopt, empty});
    EXPECT_EQ(empty->state.load(), SoundState::Stopped);
    // The counter is shared by both mixers, so the empty sound's end makes two.
    EXPECT_EQ(ended, 2);
}

}  // namespace
