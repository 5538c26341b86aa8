#include "utils/split/split.hpp"

namespace skarvelons::utils::split {

std::string_view display(ParseError) { return "missing closing quote"; }

namespace {

// The Escape states remember a backslash just read: before a word, inside an unquoted word, or
// inside double quotes.
enum class State { Between, EscapeBefore, InWord, EscapeInWord, Single, Double, EscapeInDouble };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::expected<std::vector<std::string>, ParseError> split(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    State state = State::Between;
    // Cleared after the move because a moved-from string's contents are unspecified.
    auto finish = [&] {
        words.push_back(std::move(word));
        word.clear();
    };

    for (char c : line) {
        switch (state) {
            case State::Between:
                if (is_blank(c)) {
                } else if (c == '\'') {
                    state = State::Single;
                } else if (c == '"') {
                    state = State::Double;
                } else if (c == '\\') {
                    state = State::EscapeBefore;
                } else {
                    word.push_back(c);
                    state = State::InWord;
                }
                break;
            case State::EscapeBefore:
                // Backslash then line feed joins lines and opens no word.
                if (c == '\n') {
                    state = State::Between;
                } else {
                    word.push_back(c);
                    state = State::InWord;
                }
                break;
            case State::InWord:
                if (is_blank(c)) {
                    finish();
                    state = State::Between;
                } else if (c == '\'') {
                    state = State::Single;
                } else if (c == '"') {
                    state = State::Double;
                } else if (c == '\\') {
                    state = State::EscapeInWord;
                } else {
                    word.push_back(c);
                }
                break;
            case State::EscapeInWord:
                if (c != '\n') word.push_back(c);
                state = State::InWord;
                break;
            case State::Single:
                // A closing quote returns to InWord rather than Between, so '' alone still gives
                // an empty word at the next blank or at the end.
                if (c == '\'') {
                    state = State::InWord;
                } else {
                    word.push_back(c);
                }
                break;
            case State::Double:
                if (c == '"') {
                    state = State::InWord;
                } else if (c == '\\') {
                    state = State::EscapeInDouble;
                } else {
                    word.push_back(c);
                }
                break;
            case State::EscapeInDouble:
                // Only these four lose their backslash; before any other character the backslash
                // stays, and a backslash with a line feed vanish together.
                if (c == '"' || c == '\\' || c == '$' || c == '`') {
                    word.push_back(c);
                } else if (c != '\n') {
                    word.push_back('\\');
                    word.push_back(c);
                }
                state = State::Double;
                break;
        }
    }

    switch (state) {
        case State::Between:
            break;
        // A final backslash has nothing to escape, so it is kept literally and ends the word.
        case State::EscapeBefore:
        case State::EscapeInWord:
            word.push_back('\\');
            finish();
            break;
        case State::InWord:
            finish();
            break;
        case State::Single:
        case State::Double:
        case State::EscapeInDouble:
            return std::unexpected(ParseError{});
    }
    return words;
}

}  // namespace skarvelons::utils::split
