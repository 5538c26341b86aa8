// Our WAV reader: the sample formats it takes, the mix-down to one channel,
// and a clear error for every kind of damaged file.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/platform/audio/wav.hpp"
#include "support/temp_dir.hpp"

namespace {

using skarvelons::client::platform::audio::decode_wav;
using skarvelons::client::platform::audio::encode_wav;
using skarvelons::client::platform::audio::read_wav;
using skarvelons::client::platform::audio::Samples;

// Builds a file byte by byte in little-endian order: u16 and u32 write the low byte first, tag
// copies exactly four characters with no terminator, and raw keeps only the low byte of each int.
struct WavBytes {
    std::vector<std::byte> b;
    void u16(std::uint32_t v) { for (int i = 0; i < 2; ++i) b.push_back(std::byte(v >> (8 * i))); }
    void u32(std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(std::byte(v >> (8 * i))); }
    void tag(const char* t) { for (int i = 0; i < 4; ++i) b.push_back(std::byte(t[i])); }
    void raw(std::initializer_list<int> v) { for (int x : v) b.push_back(std::byte(x)); }
};

// The fields of a 16-byte fmt chunk; the decode cases use tag 1 for integer PCM and 3 for float.
struct FmtSpec {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;
    // A value of zero or more is written as is, which lets a case build a block size that
    // disagrees with channels and bits.
    int align = -1;  // computed when negative
};

// RIFF/WAVE with a fmt chunk and the given data bytes; `extra` goes between.
std::vector<std::byte> wav_file(FmtSpec f, const std::vector<std::byte>& data, const std::vector<std::byte>& extra = {}) {
    // Layout: RIFF header at bytes 0 to 11, fmt chunk header at 12 with its size at 16, its fields
    // at 20 to 35, then `extra`, then the data chunk; with no extra the data size sits at byte 40
    // and the samples start at 44, offsets the damage tests patch directly.
    WavBytes w;
    w.tag("RIFF");
    w.u32(0);  // readers need not trust the RIFF size
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(16);
    w.u16(f.tag);
    w.u16(f.channels);
    w.u32(f.rate);
    // Example: 2 channels of 16 bits give 4 bytes a frame and a byte rate of 8000 * 4 = 32000; 1
    // channel of 8 bits gives 1.
    std::uint16_t align = f.align >= 0 ? static_cast<std::uint16_t>(f.align) : static_cast<std::uint16_t>(f.channels * f.bits / 8);
    w.u32(f.rate * align);
    w.u16(align);
    w.u16(f.bits);
    w.b.insert(w.b.end(), extra.begin(), extra.end());
    w.tag("data");
    // The true data size; tests that want a wrong one overwrite these four bytes afterwards.
    w.u32(static_cast<std::uint32_t>(data.size()));
    w.b.insert(w.b.end(), data.begin(), data.end());
    return w.b;
}

// Each int keeps only its low byte, so character literals and values 0 to 255 both fit.
std::vector<std::byte> bytes(std::initializer_list<int> v) {
    std::vector<std::byte> out;
    for (int x : v) out.push_back(std::byte(x));
    return out;
}

// Worked values: 8-bit is unsigned around 128, so 255 becomes (255 - 128) * 256 = 32512; 24-bit
// 0x1234FF gives 0x1235 with the low byte 0xFF; float 2.0 clamps to 32767; stereo 0x4000 and 0
// average to 8192; the 5-byte case holds one 4-byte frame plus one stray byte.
TEST(WavReader, SampleFormatsDecodeToMono16) {
    struct Case {
        const char* what;
        FmtSpec fmt;
        std::vector<std::byte> data;
        std::vector<std::int16_t> expected;
    };
    // Splits a float's bit pattern into its four bytes, lowest first, as a little-endian file
    // stores it.
    auto f32 = [](float a) {
        std::uint32_t v = std::bit_cast<std::uint32_t>(a);
        return std::vector<int>{int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)};
    };
    std::vector<std::byte> floats;
    for (float a : {0.5f, -1.0f, 2.0f}) for (int x : f32(a)) floats.push_back(std::byte(x));
    std::vector<Case> cases = {
        {"8-bit unsigned", {1, 1, 8000, 8}, bytes({128, 255, 0}), {0, 32512, -32768}},
        {"16-bit", {1, 1, 8000, 16}, bytes({0x34, 0x12, 0x00, 0x80}), {0x1234, -32768}},
        {"24-bit keeps the top 16 bits", {1, 1, 8000, 24}, bytes({0xFF, 0x34, 0x12, 0x00, 0x00, 0x80}), {0x1235, -32768}},
        {"32-bit", {1, 1, 8000, 32}, bytes({0, 0, 0x34, 0x12}), {0x1234}},
        {"float, out of range clamped", {3, 1, 8000, 32}, floats, {16384, -32768, 32767}},
        {"stereo is averaged", {1, 2, 8000, 16}, bytes({0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00, 0xC0}), {8192, -16384}},
        {"a trailing partial frame is dropped", {1, 2, 8000, 16}, bytes({0x00, 0x40, 0x00, 0x40, 0x01}), {16384}},
    };
    // Every spec here uses rate 8000, so the rate check is the same for each case.
    for (const Case& c : cases) {
        auto out = decode_wav(wav_file(c.fmt, c.data));
        ASSERT_TRUE(out.has_value()) << c.what << ": " << out.error();
        EXPECT_EQ(out->sample_rate, 8000u) << c.what;
        EXPECT_EQ(out->mono, c.expected) << c.what;
    }
}

TEST(WavReader, SkipsOtherChunksWithTheirPadding) {
    // An odd-sized LIST chunk is followed by one pad byte before the data chunk.
    WavBytes list;
    list.tag("LIST");
    list.u32(3);
    list.raw({1, 2, 3, 0});
    // A default FmtSpec is 16-bit mono PCM, so the bytes 0x10 0x00 decode to the single sample 16.
    auto out = decode_wav(wav_file({}, bytes({0x10, 0x00}), list.b));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->mono, std::vector<std::int16_t>{16});
}

// Encodes, writes the bytes through stdio and reads them back by path, covering writer, file
// reading and decoding together; six samples at 22050 Hz give 6 / 22050 seconds.
TEST(WavReader, RoundTripsThroughTheWriterAndAFile) {
    Samples s;
    s.sample_rate = 22050;
    s.mono = {0, 1, -1, 32767, -32768, 1234};
    skarvelons::test::TempDir dir;
    auto bytes = encode_wav(s);
    {
        // Binary mode writes the bytes unchanged; the inner block closes the file before read_wav
        // opens it.
        std::FILE* f = std::fopen(dir.file("x.wav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    auto back = read_wav(dir.path() / "x.wav");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->sample_rate, 22050u);
    EXPECT_EQ(back->mono, s.mono);
    EXPECT_DOUBLE_EQ(back->seconds(), 6.0 / 22050.0);
}

TEST(WavReader, DamagedFilesGiveClearErrors) {
    // 48 bytes holding two samples, 0 and 1; `with` copies it and overwrites bytes from offset
    // `at`.
    auto good = wav_file({}, bytes({0, 0, 1, 0}));
    auto with = [&](std::size_t at, std::initializer_list<int> v) {
        auto b = good;
        std::size_t i = at;
        for (int x : v) b[i++] = std::byte(x);
        return b;
    };
    // The fmt chunk's size claims more bytes than the file has.
    auto long_fmt = with(16, {0xFF, 0xFF, 0, 0});
    // The first 36 bytes: the RIFF header and a whole fmt chunk, cut just before the data tag.
    auto no_data = std::vector<std::byte>(good.begin(), good.begin() + 36);
    WavBytes only_data;
    only_data.tag("RIFF");
    only_data.u32(0);
    only_data.tag("WAVE");
    only_data.tag("data");
    only_data.u32(0);
    // A fmt chunk tagged 0xFFFE whose stated 18 bytes are present (the tag plus 16 zeros), so only
    // the extensible check can refuse it.
    WavBytes ext;
    ext.tag("RIFF");
    ext.u32(0);
    ext.tag("WAVE");
    ext.tag("fmt ");
    ext.u32(18);
    ext.u16(0xFFFE);
    for (int i = 0; i < 16; ++i) ext.b.push_back(std::byte(0));
    struct Case {
        std::vector<std::byte> file;
        std::string error;
    };
    // Errors are compared as whole strings; byte 12 is where the fmt chunk starts, and the last
    // case forces a block size of 2 where 2 channels of 16 bits need 4.
    std::vector<Case> cases = {
        {{}, "not a RIFF file"},
        {bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), "not a WAVE file"},
        {with(0, {'R', 'I', 'F', 'X'}), "not a RIFF file"},
        {long_fmt, "chunk at byte 12 runs past the end of the file"},
        {no_data, "no data chunk"},
        {only_data.b, "no fmt chunk"},
        {ext.b, "extensible fmt chunk is too short"},
        {wav_file({2, 1, 8000, 4}, {}), "unsupported sample format 2"},
        {wav_file({1, 1, 8000, 12}, {}), "unsupported PCM sample size of 12 bits"},
        {wav_file({3, 1, 8000, 64}, {}), "unsupported float sample size of 64 bits"},
        {wav_file({1, 0, 8000, 16}, {}), "no channels"},
        {wav_file({1, 1, 0, 16}, {}), "unsupported sample rate 0"},
        {wav_file({1, 2, 8000, 16, 2}, {}), "block size 2 does not match 2 channels of 16 bits"},
    };
    for (const Case& c : cases) {
        auto out = decode_wav(c.file);
        ASSERT_FALSE(out.has_value()) << c.error;
        EXPECT_EQ(out.error(), c.error);
    }
    // Every prefix of a good file fails cleanly or decodes fewer samples.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // Prefixes are passed as spans over the same buffer; a prefix ending inside the data may
        // still decode, but to at most one sample.
        auto out = decode_wav(std::span(good).first(n));
        if (out) {
            EXPECT_LT(out->mono.size(), 2u) << n;
        }
    }
}

// A data chunk whose size runs past the file (a streaming writer's unset
// size, or a damaged header) is read as far as the file goes: nothing is
// ever sized from the header. A fmt chunk cut short is refused above.
TEST(WavReader, ADataSizeBeyondTheFileIsTakenOnlyAsFarAsTheFileGoes) {
    // Each byte is i * 7 cut to its low 8 bits, so samples differ and a misaligned read would
    // show.
    std::vector<std::byte> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::byte(i * 7);
    // The largest size, a large one and one byte past the real 1000.
    for (std::uint32_t claimed : {0xFFFFFFFFu, 0x7FFFFFFFu, 1001u}) {
        auto file = wav_file({}, data);
        // Overwrites the data size at byte 40, keeping the 1000 data bytes.
        for (int k = 0; k < 4; ++k) file[40 + k] = std::byte(claimed >> (8 * k));
        auto out = decode_wav(file);
        ASSERT_TRUE(out.has_value()) << claimed << ": " << out.error();
        EXPECT_EQ(out->mono.size(), 500u) << claimed;
        // A capacity of at most 500 shows the sample buffer was sized from the bytes present, not
        // from the claimed size.
        EXPECT_LE(out->mono.capacity(), 500u) << claimed;
        EXPECT_EQ(out->mono, decode_wav(wav_file({}, data))->mono) << claimed;
    }
}

TEST(WavReader, FileErrorsNameTheFile) {
    skarvelons::test::TempDir dir;
    auto missing = read_wav(dir.path() / "missing.wav");
    ASSERT_FALSE(missing.has_value());
    // Open failures say "cannot open sound file" with the path in quotes; decode failures instead
    // prefix the path to the decoder's own message.
    EXPECT_EQ(missing.error(), "cannot open sound file \"" + dir.file("missing.wav") + "\"");
    {
        std::FILE* f = std::fopen(dir.file("bad.wav").c_str(), "wb");
        // Twelve bytes: the dots fill the size field, and WAVX fails the WAVE check.
        std::fputs("RIFF....WAVX", f);
        std::fclose(f);
    }
    auto bad = read_wav(dir.path() / "bad.wav");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "sound file \"" + dir.file("bad.wav") + "\": not a WAVE file");
}

}  // namespace
