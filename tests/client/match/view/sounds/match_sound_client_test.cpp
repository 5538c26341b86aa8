// The real client in a singleplayer match under a private Xvfb, its sound
// recorded by OpenAL Soft's wave-file writer: holding the shoot key is heard
// in the recording, a muted client records silence, and a client without
// any audio device plays the match silently instead of stopping.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/platform/audio/wav.hpp"
#include "client/settings/config.hpp"
#include "support/child.hpp"
#include "support/client_under_xvfb.hpp"
#include "support/paths.hpp"

namespace skarvelons::match_sound_client_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client copy with every match asset, its settings file (muted or not) and
// an OpenAL configuration that records the mix into capture.wav.
struct SoundClientCopy : test::ClientCopy {
    SoundClientCopy(const std::string& name, bool mute) : test::ClientCopy("sound-" + name, test::match_data_files()) {
        auto config = client::settings::Config::defaults();
        config.sound.mute = mute;
        std::ofstream(settings()) << config.serialise()->text;
        std::ofstream(alsoft_conf()) << "[general]\ndrivers = wave\n[wave]\nfile = " << capture().string() << "\n";
    }
    fs::path alsoft_conf() const { return dir / "alsoft.conf"; }
    fs::path capture() const { return dir / "capture.wav"; }
};

// What a recording holds: its loudest sample and how many 50 ms windows are
// clearly audible (RMS above about -40 dB of full scale).
struct Loudness {
    int peak = 0;
    int loud_windows = 0;
    double seconds = 0.0;
};

// A recording still being written reads as far as it goes (`finished` is
// false): its data size is not set yet and it may not exist at all.
Loudness loudness(const fs::path& file, bool finished = true) {
    Loudness out;
    auto samples = client::platform::audio::read_wav(file);
    if (finished) {
        EXPECT_TRUE(samples.has_value()) << samples.error();
    }
    if (!samples) return out;
    out.seconds = samples->seconds();
    const std::size_t window = samples->sample_rate / 20;
    const auto& m = samples->mono;
    for (std::size_t start = 0; start + window <= m.size(); start += window) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i) {
            sum += static_cast<double>(m[i]) * m[i];
            out.peak = std::max(out.peak, std::abs(static_cast<int>(m[i])));
        }
        if (std::sqrt(sum / static_cast<double>(window)) > 330.0) ++out.loud_windows;
    }
    return out;
}

class MatchSoundClient : public test::ClientUnderXvfb {
public:
    std::unique_ptr<test::WindowClient> start_match(const SoundClientCopy& copy,
                                                   std::map<std::string, std::optional<std::string>> audio_env) {
        return start(copy, {"play", "--singleplayer"}, audio_env);
    }

    // A match once the player is in it: shooting all along when asked, for at
    // least two seconds and until `enough` holds (up to a minute), then
    // Escape out of it (which ends the client). `held` is how long it took.
    // A starved client draws a frame every few seconds and its in-process
    // server steps the world only on those frames, so a fixed time can pass
    // without the world seeing the key at all.
    void play_match(test::Child& client, bool shoot, const std::function<bool(Clock::duration)>& enough,
                    Clock::duration* held = nullptr) {
        ASSERT_TRUE(client.wait_for_err("state 6 (match) enabled")) << client.err();
        // The match screen comes before the game's first world: shots are
        // fired once the status line shows the player in it.
        ASSERT_TRUE(client.wait_for_err("] status line: Players: 1,", 30s)) << client.err();
        if (shoot) {
            ASSERT_TRUE(tool({"keydown", "space"}));
        }
        const auto start = Clock::now();
        while (Clock::now() - start < 60s && !(Clock::now() - start >= 2s && enough(Clock::now() - start))) {
            std::this_thread::sleep_for(200ms);
        }
        if (held) *held = Clock::now() - start;
        if (shoot) {
            ASSERT_TRUE(tool({"keyup", "space"}));
        }
        ASSERT_TRUE(tool({"key", "Escape"}));
        EXPECT_EQ(client.wait(), 0) << client.err();
    }
};

TEST_F(MatchSoundClient, ShootingIsHeardAndMutingSilencesTheMatch) {
    struct Run {
        const char* name;
        bool mute;
        bool shoot;
        Loudness heard;
        std::string err;
    };
    std::vector<Run> runs = {{"idle", false, false, {}, {}}, {"shooting", false, true, {}, {}}, {"muted", true, true, {}, {}}};
    // The idle run sets the bar; the shooting run holds the key until it is
    // cleared, and the muted run holds it as long.
    Clock::duration shooting_held{};
    for (Run& run : runs) {
        SoundClientCopy copy(run.name, run.mute);
        auto client = start_match(copy, {{"ALSOFT_CONF", copy.alsoft_conf().string()}, {"ALSOFT_DRIVERS", std::nullopt}});
        const int bar = runs[0].heard.loud_windows + 10;
        std::function<bool(Clock::duration)> enough = [](Clock::duration) { return true; };
        if (run.shoot && !run.mute) {
            enough = [&](Clock::duration) { return loudness(copy.capture(), false).loud_windows > bar; };
        } else if (run.mute) {
            enough = [&](Clock::duration held) { return held >= shooting_held; };
        }
        play_match(*client, run.shoot, enough, run.shoot && !run.mute ? &shooting_held : nullptr);
        EXPECT_EQ(client->err().find("no sound"), std::string::npos) << run.name << ": " << client->err();
        run.heard = loudness(copy.capture());
        run.err = client->err();
        // The recording covers the match (the writer runs in real time).
        EXPECT_GT(run.heard.seconds, 2.0) << run.name;
    }
    const Loudness& idle = runs[0].heard;
    const Loudness& shooting = runs[1].heard;
    const Loudness& muted = runs[2].heard;
    // Two seconds of fire are many audible windows more than standing still.
    EXPECT_GT(shooting.loud_windows, idle.loud_windows + 10)
        << idle.loud_windows << " vs " << shooting.loud_windows << "\n" << runs[1].err;
    EXPECT_GT(shooting.peak, 3000);
    // Muted, not a sample moves.
    EXPECT_LT(muted.peak, 4);
    EXPECT_EQ(muted.loud_windows, 0);
}

TEST_F(MatchSoundClient, NoAudioDeviceLeavesTheMatchSilentButRunning) {
    SoundClientCopy copy("no-device", false);
    // A driver list that names no backend: OpenAL Soft finds no device at all.
    auto client = start_match(copy, {{"ALSOFT_CONF", std::nullopt}, {"ALSOFT_DRIVERS", "no-such-driver"}});
    play_match(*client, true, [](Clock::duration) { return true; });
    EXPECT_NE(client->err().find("no sound: no audio output device could be opened"), std::string::npos)
        << client->err();
    EXPECT_FALSE(fs::exists(copy.capture()));
}

}  // namespace
}  // namespace skarvelons::match_sound_client_test
