// The match sounds over a silent engine (no device needed): Doppler rates
// and levels, the listener riding the camera, one-shots pruned when they
// end, and each ship's looping sounds from insertion to release.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/match/view/sounds/sounds.hpp"
#include "support/eventually.hpp"
#include "support/paths.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace skarvelons::client::match::view::sounds;
using skarvelons::client::settings::Sound;
using skarvelons::client::platform::audio::Engine;
using skarvelons::client::platform::audio::Samples;
using skarvelons::client::platform::audio::SoundState;
using skarvelons::client::match::view::Camera;
using skarvelons::world::smooth::SoundEvent;
using skarvelons::test::eventually;

// Quiet NaN used to check how each function below treats undefined input: a NaN position gives
// rate 1, a NaN velocity gives MAX_RATE, a NaN amplitude gives -60 dB, and a NaN frame time
// aborts.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// One sound for each entry of SOUND_NAMES, every sample 1000 at 8000 Hz; the default 0.03 s gives
// 240 samples, short enough that one-shots end after a few updates.
std::vector<skarvelons::client::platform::audio::Sound> short_sounds(double seconds = 0.03) {
    std::vector<skarvelons::client::platform::audio::Sound> out;
    for (std::size_t i = 0; i < SOUND_NAMES.size(); ++i) {
        Samples s;
        s.sample_rate = 8000;
        s.mono.assign(static_cast<std::size_t>(seconds * 8000), 1000);
        out.emplace_back(std::move(s));
    }
    return out;
}

// No device is opened, so these tests need no audio hardware; the three limits are lowered to
// force refusals: max_sounds caps voices, max_tracks caps tracks, and one listener or zero tracks
// makes Sounds::make fail.
Engine::Options silent_engine(std::size_t sounds = 128, std::size_t tracks = 256, std::size_t listeners = 8) {
    Engine::Options o;
    o.use_device = false;
    o.max_sounds = sounds;
    o.max_tracks = tracks;
    o.max_listeners = listeners;
    return o;
}

// A failed make is recorded as a test failure and yields nullptr, so callers ASSERT_TRUE the
// result before using it.
std::unique_ptr<Sounds> silent_sounds(Engine::Options options = silent_engine()) {
    auto s = Sounds::make(short_sounds(), Sound{}, options);
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? std::move(*s) : nullptr;
}

// The finite cases fit rate = (500 + listener speed toward the source) / (500 - source speed
// toward the listener): approaching at 250 gives 500/250 = 2, receding at 500 gives 500/1000 =
// 0.5, a listener approaching at 250 gives 750/500 = 1.5. Sideways motion and a shared position
// give 1. At 490 the raw rate is 500/10 = 50, capped at MAX_RATE.
TEST(MatchSoundRates, DopplerRateAgainstTheListener) {
    struct Case {
        const char* what;
        Vec2 s, vs, l, vl;
        float rate;
    };
    std::vector<Case> cases = {
        {"at rest", {100, 0}, {0, 0}, {0, 0}, {0, 0}, 1.0f},
        {"at the listener's own position", {3, 4}, {400, 0}, {3, 4}, {-400, 0}, 1.0f},
        {"sideways motion", {0, 100}, {300, 0}, {0, 0}, {-300, 0}, 1.0f},
        {"source approaching at 250", {100, 0}, {-250, 0}, {0, 0}, {0, 0}, 2.0f},
        {"source receding at 500", {100, 0}, {500, 0}, {0, 0}, {0, 0}, 0.5f},
        {"listener approaching at 250", {100, 0}, {0, 0}, {0, 0}, {250, 0}, 1.5f},
        {"source approaching at the speed of sound", {100, 0}, {-500, 0}, {0, 0}, {0, 0}, MAX_RATE},
        {"source faster than sound (negative)", {100, 0}, {-1000, 0}, {0, 0}, {0, 0}, MAX_RATE},
        {"source approaching at 490 is capped", {100, 0}, {-490, 0}, {0, 0}, {0, 0}, MAX_RATE},
        // A listener leaving at the speed of sound would give rate 0, and a
        // sound at rate 0 never ends: held at the lowest rate instead.
        {"listener receding at the speed of sound", {100, 0}, {0, 0}, {0, 0}, {-500, 0}, MIN_RATE},
        // Any negative rate counts as +inf.
        {"listener receding faster than sound", {100, 0}, {0, 0}, {0, 0}, {-900, 0}, MAX_RATE},
        {"not a number", {NaN, 0}, {0, 0}, {0, 0}, {0, 0}, 1.0f},
        {"velocity not a number", {100, 0}, {NaN, 0}, {0, 0}, {0, 0}, MAX_RATE},
    };
    // The case description is streamed so a failure names the row.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(doppler_rate(c.s, c.vs, c.l, c.vl), c.rate) << c.what;

    // clamp_rate: zero becomes MIN_RATE, negative or NaN become MAX_RATE, large values cap at
    // MAX_RATE, and in-range values such as 0.75 pass unchanged.
    EXPECT_FLOAT_EQ(clamp_rate(0.0f), MIN_RATE);
    EXPECT_FLOAT_EQ(clamp_rate(-1.0f), MAX_RATE);
    EXPECT_FLOAT_EQ(clamp_rate(NaN), MAX_RATE);
    EXPECT_FLOAT_EQ(clamp_rate(100.0f), MAX_RATE);
    EXPECT_FLOAT_EQ(clamp_rate(0.75f), 0.75f);
}

// sound_index maps kind and variant to a slot: Powerup variant 5 gives 10, GamePhase 2 gives 15.
// Only shots scale the rate: 3 gives 2, 7 is held at 2.5, and 0.5 or 1 give 1; BulletHitsBlock
// with 3 still gives 1.
TEST(MatchSoundRates, EventIndexAndShotFactor) {
    struct Case {
        SoundEvent e;
        std::size_t index;
        float rate;
    };
    using K = SoundEvent::Kind;
    for (Case c : {Case{{K::Shot, 0, 3.0f}, 0, 2.0f}, Case{{K::Shot, 0, 1.0f}, 0, 1.0f},
                   Case{{K::Shot, 0, 0.5f}, 0, 1.0f}, Case{{K::Shot, 0, 7.0f}, 0, 2.5f},
                   Case{{K::BulletHitsBlock, 0, 3.0f}, 3, 1.0f}, Case{{K::Powerup, 5, 1.0f}, 10, 1.0f},
                   Case{{K::GamePhase, 2, 1.0f}, 15, 1.0f}, Case{{K::FlagCapture, 0, 1.0f}, 16, 1.0f},
                   Case{{K::FlagDrop, 0, 1.0f}, 17, 1.0f}}) {
        EXPECT_EQ(c.e.sound_index(), c.index);
        EXPECT_FLOAT_EQ(c.e.rate(), c.rate);
    }
    // THRUST and BLOCK_PLAYER index SOUND_NAMES; the shipped-sounds test treats these two as the
    // looping ones.
    EXPECT_EQ(SOUND_NAMES[THRUST], "thrust");
    EXPECT_EQ(SOUND_NAMES[BLOCK_PLAYER], "block_player");
}

TEST(MatchSoundLevels, MainVolumeFromTheSettings) {
    struct Case {
        Sound settings;
        float db;
    };
    for (Case c : {Case{{1.0f, false}, 0.0f}, Case{{1.0f, true}, -60.0f}, Case{{0.5f, false}, -6.0206f},
                   Case{{0.0005f, false}, -60.0f}, Case{{0.0f, false}, -60.0f}, Case{{3.0f, false}, 0.0f},
                   Case{{NaN, false}, -60.0f}, Case{{-1.0f, false}, -60.0f}})
        EXPECT_NEAR(main_volume_db(c.settings), c.db, 1e-4) << c.settings.amplitude << " " << c.settings.mute;
}

// The tween's duration is the frame time; a negative or NaN frame time aborts with a message
// containing "negative or undefined", checked by death tests.
TEST(MatchSoundLevels, NegativeFrameTimeIsAnInternalError) {
    EXPECT_EQ(new_tween(0.0f).duration, 0.0f);
    EXPECT_EQ(new_tween(0.5f).duration, 0.5f);
    EXPECT_DEATH(new_tween(-0.001f), "negative or undefined");
    EXPECT_DEATH(new_tween(NaN), "negative or undefined");
}

TEST(MatchSounds, ListenerFollowsTheCamera) {
    auto sounds = silent_sounds();
    ASSERT_TRUE(sounds);
    Camera cam;
    cam.view_size = {40, 20};
    cam.centre = {10, 0};
    cam.jumped = true;
    // A jumped camera moves the listener to its centre with zero velocity, instead of a speed from
    // the leap, and the flag is cleared.
    sounds->update(cam, 0.016f);
    EXPECT_FALSE(cam.jumped);
    EXPECT_EQ(sounds->listener_pos(), (Vec2{10, 0}));
    EXPECT_EQ(sounds->listener_vel(), (Vec2{0, 0}));
    // A very short frame counts as 2 ms.
    cam.centre = {10.004f, 0};
    // Velocity is distance over frame time with the time raised to 0.002: 0.004 / 0.002 = 2, not
    // 0.004 / 0.001 = 4.
    sounds->update(cam, 0.001f);
    EXPECT_NEAR(sounds->listener_vel().x, 2.0f, 1e-3);
    cam.centre = {10.004f, 1.0f};
    // 1.0 up over 0.5 s gives 2 on y; x did not move, so 0.
    sounds->update(cam, 0.5f);
    EXPECT_NEAR(sounds->listener_vel().y, 2.0f, 1e-5);
    EXPECT_NEAR(sounds->listener_vel().x, 0.0f, 1e-5);
}

TEST(MatchSounds, OneShotsAreKeptUntilTheyEndAndRefusalsAreDropped) {
    // An engine with three voices: two of the five plays are refused.
    auto sounds = silent_sounds(silent_engine(3));
    ASSERT_TRUE(sounds);
    Camera cam;
    for (int i = 0; i < 5; ++i) sounds->play_spatial({SoundEvent::Kind::Hit}, {float(i), 0}, {0, 0});
    EXPECT_EQ(sounds->one_shots(), 3u);  // the engine had room for three
    sounds->play_origin(13, 1.0f);       // no room: dropped without a word
    sounds->play_origin(999, 1.0f);      // no such sound
    // Each update prunes one-shots that have ended; with 0.03 s sounds the count reaches zero
    // after a few retries.
    ASSERT_TRUE(eventually([&] {
        sounds->update(cam, 0.01f);
        return sounds->one_shots() == 0;
    }));
}

TEST(MatchSounds, LoopingSoundsOfAShip) {
    auto sounds = silent_sounds();
    ASSERT_TRUE(sounds);
    Camera cam;
    // A ship track starts with a position and velocity and counts as one looping track.
    auto track = sounds->ship_track({5, 5}, {1, 0});
    ASSERT_TRUE(track);
    // Internal state is read through the LoopingTrackInner subclass.
    auto* inner = dynamic_cast<LoopingTrackInner*>(track.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(sounds->looping_tracks(), 1u);

    // The ship starts thrusting in this frame's drawing: entries, no sounds yet.
    track->update_looping({6, 5}, {2, 0}, true, false);
    // The sfx map holds a thrust and a block-contact entry after the first update_looping; neither
    // has an engine handle until Sounds::update runs.
    auto& sfx = inner->sfx();
    ASSERT_EQ(sfx.size(), 2u);
    EXPECT_EQ(inner->pos(), (Vec2{6, 5}));
    EXPECT_EQ(inner->vel(), (Vec2{2, 0}));
    for (auto& [key, s] : sfx) {
        EXPECT_FALSE(s.handle.has_value());
        EXPECT_TRUE(s.needs_volume);
    }
    EXPECT_TRUE(sfx[LoopingSfx::Thrust].active);
    EXPECT_FALSE(sfx[LoopingSfx::BlockContact].active);

    // The end of the frame starts both: thrust raised and resumed, scraping paused.
    sounds->update(cam, 0.016f);
    auto& thrust = sfx[LoopingSfx::Thrust];
    auto& scrape = sfx[LoopingSfx::BlockContact];
    // After the update both have handles; thrust, active, had its volume applied, while the
    // inactive scrape keeps needs_volume and is paused.
    ASSERT_TRUE(thrust.handle && scrape.handle);
    EXPECT_FALSE(thrust.needs_volume);
    EXPECT_TRUE(scrape.needs_volume);
    // State is polled with eventually rather than read once.
    EXPECT_TRUE(eventually([&] { return scrape.handle->state() == SoundState::Paused; }));
    EXPECT_EQ(thrust.handle->state(), SoundState::Playing);

    // Keys released, block touched: thrust fades out, scraping comes in.
    track->update_looping({6, 5}, {0, 0}, false, true);
    EXPECT_FALSE(thrust.active);
    EXPECT_TRUE(scrape.active);
    // Here the scrape already has a handle, so becoming active applies its volume inside
    // update_looping.
    EXPECT_FALSE(scrape.needs_volume);
    EXPECT_TRUE(eventually([&] { return thrust.handle->state() == SoundState::Paused; }));
    EXPECT_EQ(scrape.handle->state(), SoundState::Playing);
    // Pressing again resumes the thrust.
    track->update_looping({6, 5}, {0, 0}, true, true);
    EXPECT_TRUE(eventually([&] { return thrust.handle->state() == SoundState::Playing; }));

    // The ship leaves: its entry goes with the next update, its sounds stop.
    auto handle = *thrust.handle;
    track.reset();
    // Dropping the track pointer does not remove it; this update does, after which its sound
    // reports Stopped.
    sounds->update(cam, 0.016f);
    EXPECT_EQ(sounds->looping_tracks(), 0u);
    EXPECT_TRUE(eventually([&] { return handle.state() == SoundState::Stopped; }));
}

TEST(MatchSounds, ShipsWithoutRoomGetNoTrackAndALoopingSoundIsTriedAgain) {
    // Room for three tracks: the origin track and two ships.
    auto sounds = silent_sounds(silent_engine(1, 3));
    ASSERT_TRUE(sounds);
    Camera cam;
    auto a = sounds->ship_track({}, {});
    auto b = sounds->ship_track({}, {});
    EXPECT_TRUE(a && b);
    EXPECT_EQ(sounds->ship_track({}, {}), nullptr);
    a->update_looping({}, {}, true, false);
    b->update_looping({}, {}, true, false);
    // The single voice goes to a's thrust; a's scrape and b's thrust stay without handles.
    sounds->update(cam, 0.016f);
    auto& sa = dynamic_cast<LoopingTrackInner&>(*a).sfx();
    auto& sb = dynamic_cast<LoopingTrackInner&>(*b).sfx();
    // One voice in all: a's thrust got it, everything else waits.
    EXPECT_TRUE(sa[LoopingSfx::Thrust].handle.has_value());
    EXPECT_FALSE(sa[LoopingSfx::BlockContact].handle.has_value());
    EXPECT_FALSE(sb[LoopingSfx::Thrust].handle.has_value());
    a.reset();
    // Releasing a frees the voice, and later updates retry b's thrust until it gets a handle.
    EXPECT_TRUE(eventually([&] {
        sounds->update(cam, 0.016f);
        return sb[LoopingSfx::Thrust].handle.has_value();
    }));
}

TEST(MatchSoundFiles, AMissingOrBadSoundIsAnError) {
    skarvelons::test::TempDir root;
    // load reads data/sounds/<name>.wav under the root; in an empty root the error names shot.wav.
    auto missing = Sounds::load(root.path(), Sound{}, silent_engine());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "cannot open sound file \"" + (root.path() / "data/sounds/shot.wav").string() + "\"");
    // make fails with one listener, with zero tracks, and with no sounds.
    EXPECT_FALSE(Sounds::make(short_sounds(), Sound{}, silent_engine(128, 256, 1)));
    EXPECT_FALSE(Sounds::make(short_sounds(), Sound{}, silent_engine(128, 0)));
    EXPECT_FALSE(Sounds::make({}, Sound{}, silent_engine()));
}

// Shipped files: looping sounds must wrap without a larger step than any between neighbours,
// one-shots must start and end within 200 of zero.
TEST(MatchSoundFiles, TheShippedSoundsLoadAndLoopWithoutClicks) {
    std::filesystem::path root = skarvelons::test::source_dir();
    auto sounds = Sounds::load(root, Sound{}, silent_engine());
    ASSERT_TRUE(sounds.has_value()) << sounds.error();
    for (std::size_t i = 0; i < SOUND_NAMES.size(); ++i) {
        auto s = skarvelons::client::platform::audio::read_wav(root / "data/sounds" / (std::string(SOUND_NAMES[i]) + ".wav"));
        ASSERT_TRUE(s.has_value()) << s.error();
        const auto& m = s->mono;
        ASSERT_GT(m.size(), 100u) << SOUND_NAMES[i];
        int largest_step = 0;
        // Largest absolute difference between adjacent samples.
        for (std::size_t k = 1; k < m.size(); ++k) largest_step = std::max(largest_step, std::abs(m[k] - m[k - 1]));
        if (i == THRUST || i == BLOCK_PLAYER) {
            // Played in a loop: the wrap from the last sample to the first is
            // no bigger a step than the sound takes anywhere else.
            EXPECT_LE(std::abs(m.front() - m.back()), largest_step) << SOUND_NAMES[i];
        } else {
            // One-shots start and end silent.
            EXPECT_LT(std::abs(m.front()), 200) << SOUND_NAMES[i];
            EXPECT_LT(std::abs(m.back()), 200) << SOUND_NAMES[i];
        }
    }
}

}  // namespace
