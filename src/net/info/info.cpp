/*
 * Builds, prints and serialises the build record Info. this_build fills it from fixed texts and
 * the build's version and git data; write turns it into labelled lines, which print sends to
 * stdout. encode and decode use a compact binary form of length-prefixed texts, with a one-byte
 * tag before each optional field, read through the local Reader cursor. The two must list the
 * fields in the same order, since nothing in the bytes names a field.
 */
#include "net/info/info.hpp"

#include <cstdio>

#include "build_info.hpp"
#include "net/info/line.hpp"
#include "utils/terminal/terminal.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::net::info {

Info Info::this_build() {
    // An empty git hash or tag from the build becomes absent, so write skips its line and encode
    // writes tag 0 for it.
    auto non_empty = [](std::string_view s) -> std::optional<std::string> {
        if (s.empty()) return std::nullopt;
        return std::string(s);
    };
    return Info{
        .name = "Skarvelons",
        .description = "A simple free-as-in-freedom multiplayer game.",
        .version = "v" + std::string(build::version()),
        .authors = "Maren Halvorsen",
        .main_url = "https://skarvelons.org",
        .source_url = "https://github.com/skarvelons/skarvelons",
        .commit_hash = non_empty(build::git_hash()),
        .commit_tag = non_empty(build::git_tag()),
        .build_notes = "Built with the features [client, default, standalone].",
    };
}

// Appends, never clears, one labelled line per field in a fixed order; an absent optional field
// leaves no line at all rather than an empty value.
void Info::write(std::string& out, bool colour) const {
    auto line = [&](std::string_view label, const std::string& value) { out += labelled_line(label, value, colour); };
    auto optional_line = [&](std::string_view label, const std::optional<std::string>& value) {
        if (value) line(label, *value);
    };
    line("Name:", name);
    line("Description:", description);
    line("Version:", version);
    line("Authors:", authors);
    optional_line("Main URL:", main_url);
    line("Source URL:", source_url);
    optional_line("Commit Hash:", commit_hash);
    optional_line("Commit Tag:", commit_tag);
    optional_line("Build Notes:", build_notes);
}

void Info::print() const {
    std::string out;
    // Colour follows the terminal setting; the whole text goes out in one write and is flushed at
    // once.
    write(out, utils::terminal::colours_enabled());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

namespace {

// Picks the smallest of four forms: values up to 250 are the byte itself; larger values get a
// marker 251, 252 or 253 and then 2, 4 or 8 little-endian bytes. For example 300 becomes 251,
// 0x2C, 0x01 and 70000 becomes 252, 0x70, 0x11, 0x01, 0x00. Markers 254 and 255 are never written.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    auto put_le = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    if (v <= 250) {
        out.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 0xffff) {
        out.push_back(251);
        put_le(v, 2);
    } else if (v <= 0xffffffff) {
        out.push_back(252);
        put_le(v, 4);
    } else {
        out.push_back(253);
        put_le(v, 8);
    }
}

void put_text(std::vector<std::uint8_t>& out, const std::string& s) {
    // The prefix counts bytes, not characters, and no terminator follows.
    put_varint(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

void put_optional(std::vector<std::uint8_t>& out, const std::optional<std::string>& s) {
    // Tag 0 for absent, 1 followed by the text for present.
    out.push_back(s ? 1 : 0);
    if (s) put_text(out, *s);
}

// Cursor over the input where pos is the next unread byte. Each read checks what remains before
// indexing and returns an error text instead of running past the end; after an error pos may have
// moved, and decode stops at the first one.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;

    std::expected<std::uint8_t, std::string> byte() {
        if (pos >= bytes.size()) return std::unexpected(std::string("unexpected end of input"));
        return bytes[pos++];
    }

    std::expected<std::uint64_t, std::string> varint() {
        auto first = byte();
        if (!first) return std::unexpected(first.error());
        int len;
        // Reverses put_varint. A long form is taken whatever its value, so 251, 5, 0 also reads as
        // 5.
        switch (*first) {
            case 251: len = 2; break;
            case 252: len = 4; break;
            case 253: len = 8; break;
            case 254:
                return std::unexpected(
                    std::string("Invalid value (u128 range): you may have a version or configuration disagreement?"));
            case 255:
                return std::unexpected(std::string(
                    "Byte 255 is treated as an extension point; it should not be encoding anything. Do you have a "
                    "mismatched bincode version or configuration?"));
            default: return *first;
        }
        // pos never exceeds the size here, since byte() just succeeded, so the subtraction cannot
        // wrap.
        if (bytes.size() - pos < static_cast<std::size_t>(len)) {
            return std::unexpected(std::string("unexpected end of input"));
        }
        std::uint64_t v = 0;
        // Little-endian: byte i supplies bits 8i to 8i+7.
        for (int i = 0; i < len; ++i) v |= static_cast<std::uint64_t>(bytes[pos + i]) << (8 * i);
        pos += len;
        return v;
    }

    std::expected<std::string, std::string> text() {
        auto len = varint();
        if (!len) return std::unexpected(len.error());
        // Bound the length by what is really there before allocating.
        if (*len > bytes.size() - pos) return std::unexpected(std::string("unexpected end of input"));
        // The bytes are copied and pos moved before the UTF-8 check, so invalid text still
        // consumes its bytes.
        std::string s(reinterpret_cast<const char*>(bytes.data() + pos), static_cast<std::size_t>(*len));
        pos += static_cast<std::size_t>(*len);
        if (!utils::utf8::is_valid(s)) return std::unexpected(std::string("invalid UTF-8 in text"));
        return s;
    }

    std::expected<std::optional<std::string>, std::string> optional_text() {
        auto marker = byte();
        if (!marker) return std::unexpected(marker.error());
        if (*marker == 0) return std::optional<std::string>{};
        // Only tags 0 and 1 are valid; any other byte is reported with its value.
        if (*marker != 1) return std::unexpected("invalid value: integer `" + std::to_string(*marker) + "`, expected option tag");
        auto s = text();
        if (!s) return std::unexpected(s.error());
        return std::optional<std::string>(std::move(*s));
    }
};

}  // namespace

// Field order here is the wire order and must match decode exactly; bytes are appended to whatever
// out already holds.
void Info::encode(std::vector<std::uint8_t>& out) const {
    put_text(out, name);
    put_text(out, description);
    put_text(out, version);
    put_text(out, authors);
    put_optional(out, main_url);
    put_text(out, source_url);
    put_optional(out, commit_hash);
    put_optional(out, commit_tag);
    put_optional(out, build_notes);
}

std::expected<Info, std::string> Info::decode(std::span<const std::uint8_t> bytes) {
    Reader r{bytes};
    Info info;
    std::string error;
    // Each helper does nothing once error holds a text, so the first failure is the one returned;
    // this relies on every Reader error text being non-empty, which they all are.
    auto text = [&](std::string& field) {
        if (!error.empty()) return;
        if (auto s = r.text()) field = std::move(*s);
        else error = s.error();
    };
    auto optional = [&](std::optional<std::string>& field) {
        if (!error.empty()) return;
        if (auto s = r.optional_text()) field = std::move(*s);
        else error = s.error();
    };
    text(info.name);
    text(info.description);
    text(info.version);
    text(info.authors);
    optional(info.main_url);
    text(info.source_url);
    optional(info.commit_hash);
    optional(info.commit_tag);
    optional(info.build_notes);
    if (!error.empty()) return std::unexpected(error);
    // A record followed by extra bytes is refused, so the input must be exactly one encoded Info.
    if (r.pos != bytes.size()) return std::unexpected(std::string("Slice had bytes remaining after deserialization"));
    return info;
}

}  // namespace skarvelons::net::info
