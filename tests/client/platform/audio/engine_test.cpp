// The engine as the program uses it: handles that queue commands to the
// mixing thread, capacities refused at once, tracks ending their sounds, and
// real output through OpenAL Soft's wave-file writer (which runs in real
// time) or no device at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "client/platform/audio/engine.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace skarvelons::client::platform::audio;
using namespace std::chrono_literals;
using skarvelons::test::eventually;

Sound tone_sound(double seconds, int rate = 22050) {
    Samples s;
    s.sample_rate = static_cast<std::uint32_t>(rate);
    for (int i = 0; i < static_cast<int>(seconds * rate); ++i)
        s.mono.push_back(static_cast<std::int16_t>(20000 * std::sin(2 * M_PI * 440.0 * i / rate)));
    return Sound(std::move(s));
}

Engine::Options engine_options(bool use_device, std::size_t sounds = 128, std::size_t tracks = 256,
                               std::size_t listeners = 8) {
    Engine::Options o;
    o.use_device = use_device;
    o.max_sounds = sounds;
    o.max_tracks = tracks;
    o.max_listeners = listeners;
    return o;
}

TEST(AudioEngine, RefusesBeyondItsCapacitiesAndTakesMoreAsSoundsEnd) {
    Engine engine(engine_options(false, 2, 1, 1));
    EXPECT_TRUE(engine.silent());
    Sound s = tone_sound(0.05);
    auto a = engine.play(s);
    auto b = engine.play(s);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(engine.play(s).has_value());
    // Dropping a handle leaves its sound playing to its end.
    b.reset();
    ASSERT_TRUE(eventually([&] { return a->state() == SoundState::Stopped; }));
    ASSERT_TRUE(eventually([&] { return engine.play(s).has_value(); }));

    auto listener = engine.add_listener({});
    ASSERT_TRUE(listener.has_value());
    EXPECT_FALSE(engine.add_listener({}).has_value());
    auto track = engine.add_spatial_track(*listener, {}, SpatialSettings{});
    ASSERT_TRUE(track.has_value());
    EXPECT_FALSE(engine.add_spatial_track(*listener, {}, SpatialSettings{}).has_value());
    track.reset();
    EXPECT_TRUE(engine.add_spatial_track(*listener, {}, SpatialSettings{}).has_value());
}

TEST(AudioEngine, ATrackEndsItsSoundsWhenDropped) {
    Engine engine(engine_options(false));
    auto listener = engine.add_listener({});
    auto track = engine.add_spatial_track(*listener, {1, 2, 0}, SpatialSettings{});
    ASSERT_TRUE(listener && track);
    auto loop = track->play(tone_sound(0.05).looping());
    ASSERT_TRUE(loop.has_value());
    loop->pause(Tween::immediate());
    ASSERT_TRUE(eventually([&] { return loop->state() == SoundState::Paused; }));
    loop->resume(Tween{0.01f});
    ASSERT_TRUE(eventually([&] { return loop->state() == SoundState::Playing; }));
    std::this_thread::sleep_for(100ms);  // a looping sound goes on past its length
    EXPECT_EQ(loop->state(), SoundState::Playing);
    std::optional<TrackHandle> moved(std::move(track));
    track.reset();  // the moved-from handle releases nothing
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loop->state(), SoundState::Playing);
    moved.reset();
    EXPECT_TRUE(eventually([&] { return loop->state() == SoundState::Stopped; }));
}

// OpenAL Soft reads its configuration once per process, when it is first
// used, and other tests of this executable open devices too (the match
// view's sound): from the start, before any test, every device of the
// process writes the mix to this WAV file, whatever order the tests run in.
const std::filesystem::path& wave_capture() {
    static skarvelons::test::TempDir dir;
    static std::filesystem::path out = [] {
        auto conf = dir.path() / "alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = " << (dir.path() / "out.wav").string()
                            << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        unsetenv("ALSOFT_DRIVERS");
        return dir.path() / "out.wav";
    }();
    return out;
}
[[maybe_unused]] const bool wave_capture_chosen = !wave_capture().empty();

// Largest absolute sample of a capture.
int capture_peak() {
    auto samples = read_wav(wave_capture());
    EXPECT_TRUE(samples.has_value()) << samples.error();
    if (!samples) return -1;
    EXPECT_GT(samples->mono.size(), 1000u);
    int peak = 0;
    for (auto v : samples->mono) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

TEST(AudioEngineOutput, SoundsReachTheDeviceAndTheMainVolumeSilencesThem) {
    struct Case {
        float main_db;
        bool audible;
    };
    for (Case c : {Case{0.0f, true}, Case{-60.0f, false}, Case{-6.0f, true}}) {
        {
            Engine engine;
            ASSERT_FALSE(engine.silent());
            engine.set_main_volume(c.main_db, Tween::immediate());
            auto listener = engine.add_listener({0, 0, 10});
            auto track = engine.add_spatial_track(*listener, {0, 0, 0}, SpatialSettings{});
            auto sound = track->play(tone_sound(0.2));
            ASSERT_TRUE(sound.has_value());
            ASSERT_TRUE(eventually([&] { return sound->state() == SoundState::Stopped; }));
        }  // closing the device completes the file
        int peak = capture_peak();
        if (c.audible) {
            EXPECT_GT(peak, 3000) << c.main_db;
        } else {
            EXPECT_LT(peak, 4) << c.main_db;
        }
    }
}

TEST(AudioEngineOutput, ADeviceThatCannotOpenLeavesTheEngineSilentButWorking) {
    Engine::Options options;
    options.device = "no such audio device";
    Engine engine(options);
    EXPECT_TRUE(engine.silent());
    auto sound = engine.play(tone_sound(0.02));
    ASSERT_TRUE(sound.has_value());
    EXPECT_TRUE(eventually([&] { return sound->state() == SoundState::Stopped; }));
}

}  // namespace
