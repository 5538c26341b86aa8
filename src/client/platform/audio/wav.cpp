/*
 * Decodes WAV files into one channel of 16-bit samples and writes such samples back out.
 * decode_wav checks the RIFF/WAVE header, then walks the chunks, keeping the last fmt and data
 * chunks it sees. It checks the format, then averages each frame's channels into one sample.
 * read_wav loads a whole file into memory, decodes it, and puts the path in front of any error.
 * encode_wav writes a plain 44-byte header followed by the samples.
 */
#include "client/platform/audio/wav.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace skarvelons::client::platform::audio {

namespace {

// Format tags as stored in the fmt chunk. An extensible chunk replaces its own tag with one of the
// first two.
constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// Far beyond any sound effect (about 6 hours at 48 kHz); a bigger data chunk
// is a damaged header rather than a sound to hold in memory.
constexpr std::uint64_t MAX_FRAMES = std::uint64_t{1} << 30;

// Little-endian reads with no bounds check of their own: callers keep at + 3 (or at + 1) within
// the span.
std::uint32_t u32_at(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16_at(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(b[at]) | static_cast<std::uint16_t>(b[at + 1]) << 8);
}
// Unlike the reads above, this checks the span is long enough, so a tag test near the end simply
// fails.
bool tag_at(std::span<const std::byte> b, std::size_t at, const char (&tag)[5]) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, tag, 4) == 0;
}

// Fields as read from the fmt chunk; for an extensible chunk, tag holds the sub-format's tag.
struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

// One sample as a value in [-1, 1].
double sample_at(std::span<const std::byte> b, std::size_t at, const Format& f) {
    switch (f.bits) {
        // 8-bit samples are unsigned around 128: 0 gives -1, 128 gives 0, 255 gives about 0.992.
        case 8: return (static_cast<double>(static_cast<std::uint8_t>(b[at])) - 128.0) / 128.0;
        case 16: return static_cast<std::int16_t>(u16_at(b, at)) / 32768.0;
        case 24: {
            std::uint32_t v = static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                              static_cast<std::uint32_t>(b[at + 2]) << 16;
            // Sign-extends the top bit: bytes 00 00 80 make 0x800000, which becomes 0xFF800000,
            // that is -8388608, giving -1.0.
            if (v & 0x800000u) v |= 0xFF000000u;
            return static_cast<std::int32_t>(v) / 8388608.0;
        }
        // After validation only 32-bit samples get here, either as floats or as signed integers.
        default:
            if (f.tag == FORMAT_FLOAT) {
                float x = std::bit_cast<float>(u32_at(b, at));
                // Infinite and NaN floats become silence; other values are clamped into range.
                return std::isfinite(x) ? std::clamp(static_cast<double>(x), -1.0, 1.0) : 0.0;
            }
            return static_cast<std::int32_t>(u32_at(b, at)) / 2147483648.0;
    }
}

}  // namespace

std::expected<Samples, std::string> decode_wav(std::span<const std::byte> b) {
    using E = std::unexpected<std::string>;
    if (b.size() < 12 || !tag_at(b, 0, "RIFF")) return E("not a RIFF file");
    if (!tag_at(b, 8, "WAVE")) return E("not a WAVE file");

    std::optional<Format> format;
    std::optional<std::span<const std::byte>> data;
    std::size_t at = 12;
    // Each chunk needs an 8-byte header; a trailing fragment shorter than that is ignored.
    while (at + 8 <= b.size()) {
        std::uint32_t size = u32_at(b, at + 4);
        std::size_t body = at + 8;
        bool is_data = tag_at(b, at, "data");
        // The loop test keeps body at or below the file size, so this subtraction cannot wrap.
        if (size > b.size() - body) {
            // Writers that stream sometimes leave the data size unset;
            // anything else cut short is a damaged file.
            if (!is_data) return E(fmt::format("chunk at byte {} runs past the end of the file", at));
            // A data chunk cut short is clipped to the bytes that are there.
            size = static_cast<std::uint32_t>(b.size() - body);
        }
        if (tag_at(b, at, "fmt ")) {
            if (size < 16) return E(fmt::format("fmt chunk of {} bytes is too short", size));
            Format f;
            f.tag = u16_at(b, body);
            f.channels = u16_at(b, body + 2);
            f.sample_rate = u32_at(b, body + 4);
            // Bytes 8..11 (the byte rate) are not read; block align and bit depth follow them.
            f.block_align = u16_at(b, body + 12);
            f.bits = u16_at(b, body + 14);
            if (f.tag == FORMAT_EXTENSIBLE) {
                if (size < 40) return E("extensible fmt chunk is too short");
                f.tag = u16_at(b, body + 24);  // first two bytes of the sub-format GUID
            }
            format = f;
        } else if (is_data) {
            data = b.subspan(body, size);
        }
        // Example: a 3-byte chunk at body 20 puts the next header at 24.
        at = body + size + (size & 1u);  // chunks are padded to even sizes
    }
    if (!format) return E("no fmt chunk");
    if (!data) return E("no data chunk");

    const Format& f = *format;
    // The tag is checked before the bit depth, so an unknown format reports its tag.
    if (f.tag != FORMAT_PCM && f.tag != FORMAT_FLOAT) return E(fmt::format("unsupported sample format {}", f.tag));
    if (f.tag == FORMAT_PCM && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
        return E(fmt::format("unsupported PCM sample size of {} bits", f.bits));
    if (f.tag == FORMAT_FLOAT && f.bits != 32) return E(fmt::format("unsupported float sample size of {} bits", f.bits));
    if (f.channels == 0) return E("no channels");
    if (f.sample_rate == 0 || f.sample_rate > 768000) return E(fmt::format("unsupported sample rate {}", f.sample_rate));
    // Example: 2 channels of 24 bits make 6 bytes per frame.
    std::size_t frame_bytes = std::size_t{f.channels} * (f.bits / 8u);
    // An exact match is required, so each sample's offset within a frame steps by bits / 8.
    if (f.block_align != frame_bytes)
        return E(fmt::format("block size {} does not match {} channels of {} bits", f.block_align, f.channels, f.bits));

    // A trailing partial frame is dropped: 13 data bytes of 4-byte frames make 3 frames.
    std::size_t frames = data->size() / frame_bytes;
    if (frames > MAX_FRAMES) return E(fmt::format("{} frames are too many", frames));
    Samples out;
    out.sample_rate = f.sample_rate;
    out.mono.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (std::size_t c = 0; c < f.channels; ++c) sum += sample_at(*data, i * frame_bytes + c * (f.bits / 8u), f);
        // Channels are averaged, then scaled: stereo 0.5 and -0.25 give 0.125, that is 4096. A
        // full-scale +1.0 gives 32768, which is clamped to 32767.
        double v = std::round(sum / f.channels * 32768.0);
        out.mono.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }
    return out;
}

std::expected<Samples, std::string> read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot open sound file {:?}", path.string()));
    // The whole file is read into memory before decoding.
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only bad() is checked, since reaching end of file sets the fail bit normally.
    if (in.bad()) return std::unexpected(fmt::format("cannot read sound file {:?}", path.string()));
    auto decoded = decode_wav(std::as_bytes(std::span(bytes)));
    if (!decoded) return std::unexpected(fmt::format("sound file {:?}: {}", path.string(), decoded.error()));
    return decoded;
}

// The header follows the layout decode_wav reads. Example: 100 samples make 200 data bytes, a RIFF
// size of 236 (the file size minus 8), and a 244-byte file.
std::vector<std::byte> encode_wav(const Samples& s) {
    std::vector<std::byte> out;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
    };
    auto tag = [&](const char (&t)[5]) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(t[i]));
    };
    std::uint32_t data_bytes = static_cast<std::uint32_t>(s.mono.size() * 2);
    tag("RIFF");
    put(36 + data_bytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(FORMAT_PCM, 2);
    put(1, 2);
    put(s.sample_rate, 4);
    // Byte rate and block align are for one channel of 2 bytes.
    put(s.sample_rate * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(data_bytes, 4);
    // Each sample is written as its two's-complement bytes, low byte first, so decoding gives back
    // the same values.
    for (std::int16_t v : s.mono) put(static_cast<std::uint16_t>(v), 2);
    return out;
}

}  // namespace skarvelons::client::platform::audio
