/*
 * Builds this build's Info record and turns it into labelled text lines or bytes. this_build fills
 * fixed texts plus the build's version, hash and tag. write passes each field through
 * labelled_line in a fixed order and skips absent optional fields. print hands write's output to
 * standard output, and encode and decode hand the whole record to the generic field encoding that
 * Info::fields describes.
 */
#include "wire/info/info.hpp"

#include <cstdio>

#include "build_info.hpp"
#include "utils/terminal/terminal.hpp"
#include "wire/info/line.hpp"

namespace skarvelons::wire::info {

Info Info::this_build() {
    // An empty build text becomes an absent field, so a build without a hash or tag prints no
    // Commit Hash or Commit Tag line.
    auto non_empty = [](std::string_view s) -> std::optional<std::string> {
        if (s.empty()) return std::nullopt;
        return std::string(s);
    };
    return Info{
        .name = "Skarvelons",
        .description = "A simple free-as-in-freedom multiplayer game.",
        .version = std::string("v").append(build::version()),
        .authors = "The Skarvelons developers",
        // The project holds no web address of its own: the optional main
        // address is left out, the source address (always shown) says so.
        .main_url = std::nullopt,
        .source_url = "none given",
        .commit_hash = non_empty(build::git_hash()),
        .commit_tag = non_empty(build::git_tag()),
        .build_notes = "Built with the features [client, default, standalone].",
    };
}

void Info::write(std::string& out, bool colour) const {
    // The order of the calls below is the printed order; Main URL, when present, sits between
    // Authors and Source URL.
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
    write(out, utils::terminal::colours_enabled());
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The flush makes the whole record appear at once, even when standard output is buffered.
    std::fflush(stdout);
}

void Info::encode(std::vector<std::uint8_t>& out) const { utils::encoding::encode_into(out, *this); }

std::expected<Info, utils::encoding::Error> Info::decode(std::span<const std::uint8_t> bytes) {
    // All checking happens in the generic decoder, guided by the order and types in Info::fields.
    return utils::encoding::decode<Info>(bytes);
}

}  // namespace skarvelons::wire::info
