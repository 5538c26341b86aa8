/*
 * Decodes the explosion patterns and the star radius pairs from binary streams, and reads both
 * from files. A Source pulls raw bytes, varint counts and little-endian floats off an istream.
 * Each decoder drives one Source through its format, wraps every failed read with `at` so the
 * error names the item being read, and checks values for finiteness and range. read_file opens the
 * path, rejects directories and prefixes any decoder error with the path. A decoder returns on its
 * first error, so a caller gets either the whole content or one message.
 */
#include "client/match/view/decorations/assets.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

#include <fmt/format.h>

namespace skarvelons::client::match::view::decorations::assets {

namespace {

// Counts never reserve more than this up front; a count larger than the
// file can hold fails at the file's end instead of allocating for it.
constexpr std::uint64_t RESERVE_LIMIT = 4096;

// Every read reports whether it got all its bytes. After a short read the stream stays failed, so
// every later read fails as well.
class Source {
public:
    explicit Source(std::istream& in) : in_(in) {}

    bool bytes(void* out, std::size_t n) {
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(in_.gcount()) == n;
    }
    std::expected<std::uint64_t, std::string> varint() {
        std::uint8_t b = 0;
        if (!bytes(&b, 1)) return std::unexpected("end of file");
        if (b < 251) return b;
        const std::size_t width = b == 251 ? 2 : b == 252 ? 4 : b == 253 ? 8 : b == 254 ? 16 : 0;
        if (width == 0) return std::unexpected("invalid count marker 255");
        std::array<std::uint8_t, 16> raw{};
        if (!bytes(raw.data(), width)) return std::unexpected("end of file");
        // A 16-byte count must fit in 64 bits, so its upper eight bytes have to be zero.
        if (width == 16 && std::any_of(raw.begin() + 8, raw.end(), [](std::uint8_t v) { return v != 0; }))
            return std::unexpected("count out of range");
        std::uint64_t v = 0;
        // Bytes are taken least significant first: marker 251 followed by 0x34 0x12 gives 0x1234 =
        // 4660. Only the first eight bytes are folded in, which the zero check above makes exact.
        for (std::size_t i = std::min<std::size_t>(width, 8); i-- > 0;) v = (v << 8) | raw[i];
        return v;
    }
    // NaN and infinity pass through here; the decoders test each value where the format needs it.
    std::expected<float, std::string> f32() {
        std::array<std::uint8_t, 4> raw{};
        if (!bytes(raw.data(), 4)) return std::unexpected("end of file");
        const std::uint32_t v = std::uint32_t{raw[0]} | std::uint32_t{raw[1]} << 8 | std::uint32_t{raw[2]} << 16 |
                                std::uint32_t{raw[3]} << 24;
        return std::bit_cast<float>(v);
    }

private:
    std::istream& in_;
};

// Passes a value through unchanged and turns an error into "where: error", e.g. "pattern 2,
// fragment 0: end of file".
template <class T>
std::expected<T, std::string> at(std::expected<T, std::string> v, const std::string& where) {
    if (!v) return std::unexpected(where + ": " + v.error());
    return v;
}

template <class T, class Decode>
std::expected<T, std::string> read_file(const std::filesystem::path& path, Decode decode) {
    // Declared before the stream so it is destroyed after it; the stream reads the file through
    // this 8 KiB array.
    std::array<char, 8192> buffer;
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::error_code ec;
    // The error code is passed so that a path whose status cannot be read is not reported here but
    // by the failed open below.
    if (std::filesystem::is_directory(path, ec))
        return std::unexpected(fmt::format("cannot read {}: Is a directory", path.string()));
    in.open(path, std::ios::binary);
    if (!in) {
        // errno is copied at once, before the formatting calls can change it.
        const int err = errno;
        return std::unexpected(fmt::format("cannot read {}: {}", path.string(), std::strerror(err)));
    }
    auto v = decode(in);
    if (!v) return std::unexpected(fmt::format("cannot decode {}: {}", path.string(), v.error()));
    return v;
}

}  // namespace

std::expected<std::vector<Pattern>, std::string> decode_explosions(std::istream& in) {
    Source src(in);
    auto patterns = at(src.varint(), "pattern count");
    if (!patterns) return std::unexpected(patterns.error());
    // A file with zero patterns is rejected, while a pattern with zero fragments and a fragment
    // with zero points are both accepted.
    if (*patterns == 0) return std::unexpected("no patterns");
    std::vector<Pattern> out;
    // The reservation is capped by RESERVE_LIMIT, so a corrupt count of 2^40 reserves 4096 entries
    // and then fails with "end of file" once the data runs out.
    out.reserve(std::min(*patterns, RESERVE_LIMIT));
    for (std::uint64_t p = 0; p < *patterns; ++p) {
        const auto where_p = fmt::format("pattern {}", p);
        auto fragments = at(src.varint(), where_p);
        if (!fragments) return std::unexpected(fragments.error());
        Pattern pattern;
        pattern.reserve(std::min(*fragments, RESERVE_LIMIT));
        for (std::uint64_t f = 0; f < *fragments; ++f) {
            const auto where = fmt::format("pattern {}, fragment {}", p, f);
            Polygon poly;
            // The three floats are read in this order: centre x, centre y, cooling.
            float* fields[] = {&poly.centre.x, &poly.centre.y, &poly.cooling};
            for (float* field : fields) {
                auto v = at(src.f32(), where);
                if (!v) return std::unexpected(v.error());
                *field = *v;
            }
            if (!std::isfinite(poly.centre.x) || !std::isfinite(poly.centre.y))
                return std::unexpected(where + ": centre is not a finite number");
            // Written as !(cooling > 0) so that NaN fails too; zero, negative and infinite values
            // are also rejected.
            if (!(poly.cooling > 0.0f) || !std::isfinite(poly.cooling))
                return std::unexpected(fmt::format("{}: cooling of {} (must be positive)", where, poly.cooling));
            auto points = at(src.varint(), where);
            if (!points) return std::unexpected(points.error());
            poly.points.reserve(std::min(*points, RESERVE_LIMIT));
            for (std::uint64_t i = 0; i < *points; ++i) {
                auto x = at(src.f32(), where);
                if (!x) return std::unexpected(x.error());
                auto y = at(src.f32(), where);
                if (!y) return std::unexpected(y.error());
                if (!std::isfinite(*x) || !std::isfinite(*y))
                    return std::unexpected(fmt::format("{}: point {} is not a finite number", where, i));
                poly.points.push_back({*x, *y});
            }
            pattern.push_back(std::move(poly));
        }
        out.push_back(std::move(pattern));
    }
    return out;
}

// A zero count is accepted and gives an empty list; each radius must be finite and not negative,
// and zero is allowed.
std::expected<std::vector<std::array<float, 2>>, std::string> decode_star_radii(std::istream& in) {
    Source src(in);
    auto count = at(src.varint(), "radius count");
    if (!count) return std::unexpected(count.error());
    std::vector<std::array<float, 2>> out;
    out.reserve(std::min(*count, RESERVE_LIMIT));
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto where = fmt::format("radius pair {}", i);
        auto x = at(src.f32(), where);
        if (!x) return std::unexpected(x.error());
        auto y = at(src.f32(), where);
        if (!y) return std::unexpected(y.error());
        if (!std::isfinite(*x) || !std::isfinite(*y) || *x < 0.0f || *y < 0.0f)
            return std::unexpected(fmt::format("{}: ({}, {}) is not a pair of radii", where, *x, *y));
        out.push_back({*x, *y});
    }
    return out;
}

std::expected<std::vector<Pattern>, std::string> read_explosions(const std::filesystem::path& path) {
    return read_file<std::vector<Pattern>>(path, [](std::istream& in) { return decode_explosions(in); });
}

std::expected<std::vector<std::array<float, 2>>, std::string> read_star_radii(const std::filesystem::path& path) {
    return read_file<std::vector<std::array<float, 2>>>(path, [](std::istream& in) { return decode_star_radii(in); });
}

}  // namespace skarvelons::client::match::view::decorations::assets
