#pragma once
// The build information of the program: printed by `info` and the server
// console, sent in answer to Info requests, shown on the about screen.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "utils/encoding/encoding.hpp"
#include "utils/fields.hpp"

namespace skarvelons::wire::info {

struct Info {
    std::string name;
    std::string description;
    std::string version;
    std::string authors;
    std::optional<std::string> main_url;
    std::string source_url;
    std::optional<std::string> commit_hash;
    std::optional<std::string> commit_tag;
    std::optional<std::string> build_notes;

    static constexpr std::string_view type_name = "Info";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::field("name", &Info::name),
        skarvelons::utils::fields::field("description", &Info::description),
        skarvelons::utils::fields::field("version", &Info::version),
        skarvelons::utils::fields::field("authors", &Info::authors),
        skarvelons::utils::fields::field("main_url", &Info::main_url),
        skarvelons::utils::fields::field("source_url", &Info::source_url),
        skarvelons::utils::fields::field("commit_hash", &Info::commit_hash),
        skarvelons::utils::fields::field("commit_tag", &Info::commit_tag),
        skarvelons::utils::fields::field("build_notes", &Info::build_notes),
    };

    // This build's record.
    static Info this_build();

    // One line per present field: the label (yellow when colours apply), a
    // blank, the value with control characters other than line breaks escaped.
    void write(std::string& out, bool colour) const;
    // Writes to standard output, coloured as the terminal decides.
    void print() const;

    // The binary form (the generic encoding of the fields above): texts as a
    // length and their bytes, optional fields behind a 0 or 1 marker byte.
    void encode(std::vector<std::uint8_t>& out) const;
    // Refuses malformed texts, markers other than 0 or 1, missing bytes and
    // bytes left over.
    static std::expected<Info, skarvelons::utils::encoding::Error> decode(std::span<const std::uint8_t> bytes);

    friend bool operator==(const Info&, const Info&) = default;
};

}  // namespace skarvelons::wire::info
