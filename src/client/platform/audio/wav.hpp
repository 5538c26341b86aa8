#pragma once
// Our reader of WAV files: RIFF/WAVE with PCM samples of 8, 16, 24 or 32
// bits or 32-bit floats, any number of channels, mixed down to one channel
// of 16-bit samples (every sound of the engine is a mono source that the
// engine places in the stereo field itself). Bad files give an error text,
// never a crash.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace skarvelons::client::platform::audio {

struct Samples {
    std::uint32_t sample_rate = 0;   // frames per second, > 0
    std::vector<std::int16_t> mono;  // one sample per frame

    double seconds() const { return sample_rate == 0 ? 0.0 : static_cast<double>(mono.size()) / sample_rate; }
};

// Decodes a whole WAV file held in memory.
std::expected<Samples, std::string> decode_wav(std::span<const std::byte> file);
// Reads and decodes the file at `path`; errors name the file.
std::expected<Samples, std::string> read_wav(const std::filesystem::path& path);

// A 16-bit PCM mono WAV file of these samples (for the sound generator's
// tests and for captures).
std::vector<std::byte> encode_wav(const Samples& samples);

}  // namespace skarvelons::client::platform::audio
