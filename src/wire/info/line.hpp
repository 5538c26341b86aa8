#pragma once
// Labelled output lines ("Name: Skarvelons"), as build information prints:
// the label yellow where the terminal shows colour, one blank, the value with
// control characters other than line breaks escaped, a line feed.

#include <string>
#include <string_view>

namespace skarvelons::wire::info {

std::string labelled_line(std::string_view label, std::string_view value, bool colour);
// Writes the line to standard output, coloured as this process decided.
void print_labelled_line(std::string_view label, std::string_view value);

}  // namespace skarvelons::wire::info
