/*
 * Covers Info, the build description, in two forms. write produces labelled text lines, nine at
 * most. Absent optional fields are skipped, and control characters other than line breaks are
 * escaped. encode and decode give a binary record. There each string carries a varint length, and
 * each optional field has a leading marker, 0 for absent and 1 for present. decode refuses
 * truncated or trailing bytes, unknown markers and invalid UTF-8.
 */
#include "wire/info/info.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvelons::wire::info {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Splits on '\n' and flags any text after the last line feed, so a missing final newline is
// reported instead of silently dropped.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "text must end with a line feed";
    return lines;
}

// Only the required fields are set, which gives the smallest record. The binary checks index into
// its bytes.
Info minimal() {
    return Info{.name = "N",
                .description = "D",
                .version = "V",
                .authors = "A",
                .main_url = std::nullopt,
                .source_url = "S",
                .commit_hash = std::nullopt,
                .commit_tag = std::nullopt,
                .build_notes = std::nullopt};
}

TEST(Info, ThisBuild) {
    Info info = Info::this_build();
    EXPECT_EQ(info.name, "Skarvelons");
    EXPECT_EQ(info.description, "A simple free-as-in-freedom multiplayer game.");
    EXPECT_EQ(info.version, "v1.4.3");
    EXPECT_EQ(info.authors, "The Skarvelons developers");
    // No web site: the optional address is absent, the source one says so.
    EXPECT_EQ(info.main_url, std::nullopt);
    EXPECT_EQ(info.source_url, "none given");
    ASSERT_TRUE(info.build_notes.has_value());
    EXPECT_NE(info.build_notes->find("[client, default, standalone]"), std::string::npos);
    if (info.commit_hash) {
        EXPECT_EQ(info.commit_hash->size(), 40u);
        EXPECT_EQ(info.commit_hash->find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

// All four optional fields are set, so every label is printed. A ninth line with the build notes
// must follow the commit tag.
TEST(Info, PrintsAllNineLinesInOrder) {
    Info info = Info::this_build();
    info.main_url = "https://example.org";
    info.commit_hash = std::string(40, 'a');
    info.commit_tag = "v1.4.3";
    std::string out;
    info.write(out, false);
    auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Name: Skarvelons");
    const char* labels[] = {"Name: ",       "Description: ", "Version: ",     "Authors: ",    "Main URL: ",
                            "Source URL: ", "Commit Hash: ", "Commit Tag: ", "Build Notes: "};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_TRUE(lines[i].starts_with(labels[i])) << lines[i];
    EXPECT_EQ(lines[7], "Commit Tag: v1.4.3");
}

TEST(Info, AbsentOptionalFieldsAreSkipped) {
    std::string out;
    minimal().write(out, false);
    EXPECT_EQ(out, "Name: N\nDescription: D\nVersion: V\nAuthors: A\nSource URL: S\n");
}

TEST(Info, ValuesAreEscapedExceptLineBreaks) {
    Info info = minimal();
    info.name = "evil\x1b[2J";
    info.description = "two\nlines";
    info.authors = "tab\tcr\r";
    std::string out;
    info.write(out, false);
    EXPECT_EQ(out, "Name: evil\\u{1b}[2J\nDescription: two\nlines\nVersion: V\nAuthors: tab\\tcr\r\nSource URL: S\n");
}

TEST(Info, LabelsAreYellowWhenColoured) {
    std::string out;
    minimal().write(out, true);
    EXPECT_TRUE(out.starts_with("\x1b[33mName:\x1b[0m N\n\x1b[33mDescription:\x1b[0m D\n")) << out;
}

// Fourteen bytes: four length-1 strings, 0 for the absent main URL, the source URL as 1 then a
// length-1 string, and three 0 markers for commit hash, commit tag and build notes.
TEST(Info, BinaryFormWithOptionalFieldsAbsent) {
    std::vector<std::uint8_t> out;
    minimal().encode(out);
    EXPECT_EQ(out, bytes_of(std::string_view("\x01N\x01" "D\x01V\x01" "A\x00\x01S\x00\x00\x00", 14)));
}

TEST(Info, BinaryRoundTrip) {
    Info info = Info::this_build();
    info.commit_tag = "v1.4.3";
    info.description = std::string(300, 'x');  // a length past one varint byte
    std::vector<std::uint8_t> out;
    info.encode(out);
    // The name is 10 bytes, so the byte after it starts the description's length. A length of 300
    // needs more than one byte, so that byte is the 251 marker that introduces a two-byte length.
    EXPECT_EQ(out[std::string_view("\x0aSkarvelons").size()], 251);
    auto back = Info::decode(out);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, info);
}

TEST(Info, BinaryFormRefusesMalformedRecords) {
    std::vector<std::uint8_t> good;
    minimal().encode(good);
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto extra = good;
    extra.push_back(0);
    cases.push_back({"extra byte", extra});
    auto marker = good;
    // Byte 8 is the main URL's presence marker, right after the four name-to-authors fields of two
    // bytes each. 2 is neither absent nor present.
    marker[8] = 2;  // the main URL marker
    cases.push_back({"marker 2", marker});
    for (std::size_t n = 0; n < good.size(); ++n) {
        cases.push_back({"cut at " + std::to_string(n), {good.begin(), good.begin() + n}});
    }
    auto long_len = good;
    // 253 as a length prefix announces a longer length form whose bytes are missing, so decode
    // must fail without allocating or reading past the end.
    long_len[0] = 253;  // a huge length with nothing behind it
    cases.push_back({"huge length", long_len});
    auto bad_utf8 = good;
    bad_utf8[1] = 0xff;
    cases.push_back({"bad utf-8", bad_utf8});
    cases.push_back({"reserved marker", {255}});
    for (const auto& c : cases) {
        EXPECT_FALSE(Info::decode(c.bytes).has_value()) << c.name;
    }
    EXPECT_EQ(Info::decode(extra).error().to_string(), "Slice had bytes remaining after deserialization");
    EXPECT_TRUE(Info::decode(good).has_value());
}

TEST(Info, DecoderAcceptsLongerVarintForms) {
    // 251 followed by 1 as two bytes reads as a length of 1.
    auto bytes = bytes_of(std::string_view("\xfb\x01\x00N\x01" "D\x01V\x01" "A\x00\x01S\x00\x00\x00", 16));
    // The two-byte form 0xfb 0x01 0x00 holds the length 1, which also fits in one byte. The
    // decoder accepts the longer form anyway and yields the same Info as minimal().
    auto info = Info::decode(bytes);
    ASSERT_TRUE(info.has_value()) << info.error().to_string();
    EXPECT_EQ(*info, minimal());
}

}  // namespace
}  // namespace skarvelons::wire::info
