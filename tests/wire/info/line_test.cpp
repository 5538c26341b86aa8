/*
 * Checks labelled_line, which builds one output line from a label, a space, the escaped value and
 * a newline. With colour the label is wrapped in yellow SGR codes.
 */
#include "wire/info/line.hpp"

#include <gtest/gtest.h>

namespace {
using skarvelons::wire::info::labelled_line;

TEST(LabelledLine, EscapesControlsButKeepsLineBreaks) {
    struct Case {
        std::string label, value;
        bool colour;
        std::string line;
    };
    for (const Case& c : {
             Case{"Name:", "Skarvelons", false, "Name: Skarvelons\n"},
             Case{"Name:", "Skarvelons", true, "\x1b[33mName:\x1b[0m Skarvelons\n"},
             Case{"Build Notes:", "a\x1b[2Jb", false, "Build Notes: a\\u{1b}[2Jb\n"},
             Case{"Description:", "two\nlines\tand tab", false, "Description: two\nlines\\tand tab\n"},
             Case{"Version:", "", false, "Version: \n"},
         }) {
        // The cases include ESC and tab escaped, a raw newline kept, and an empty value still
        // getting the space.
        EXPECT_EQ(labelled_line(c.label, c.value, c.colour), c.line);
    }
}

}  // namespace
