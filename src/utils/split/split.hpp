#pragma once
// Cuts a console or chat command line into words with shell-like quoting:
// blanks (space, tab, line feed) separate words, single quotes keep
// everything literally, double quotes keep everything but \" \\ \$ \`, and a
// backslash outside quotes takes the next character literally.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace skarvelons::utils::split {

struct ParseError {
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// "missing closing quote"
std::string_view display(ParseError);

std::expected<std::vector<std::string>, ParseError> split(std::string_view line);

}  // namespace skarvelons::utils::split
