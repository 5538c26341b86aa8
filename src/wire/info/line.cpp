/*
 * Formats one labelled line and can print it. labelled_line builds the text for a given colour
 * choice; print_labelled_line only asks the terminal whether colours are on and writes the result.
 */
#include "wire/info/line.hpp"

#include "utils/escape/escape.hpp"
#include "utils/terminal/terminal.hpp"

#include <cstdio>

namespace skarvelons::wire::info {

std::string labelled_line(std::string_view label, std::string_view value, bool colour) {
    std::string out;
    skarvelons::utils::terminal::append_painted(out, label, skarvelons::utils::terminal::sgr::yellow, colour);
    out += ' ';
    out += skarvelons::utils::escape::escape(value, skarvelons::utils::escape::info_selection);
    out += '\n';
    return out;
}

void print_labelled_line(std::string_view label, std::string_view value) {
    std::string line = labelled_line(label, value, skarvelons::utils::terminal::colours_enabled());
    // Unlike Info::print, no flush follows, so the line may wait in the standard output buffer.
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace skarvelons::wire::info
