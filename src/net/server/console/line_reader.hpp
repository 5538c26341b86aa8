#pragma once
// Where the console's lines come from: a line editor with history on a
// terminal, plain line reading from a pipe or a file.

#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <variant>

namespace skarvelons::net::server::console {

struct Line {
    std::string text;
};
struct EndOfInput {};
// The interrupt key discarded the line being typed.
struct Interrupted {};
struct ReadError {
    std::string text;
};
using ReadResult = std::variant<Line, EndOfInput, Interrupted, ReadError>;

class LineReader {
public:
    virtual ~LineReader() = default;
    // Blocks until a line is entered or the input ends.
    virtual ReadResult read_line() = 0;
    virtual void add_history(const std::string& line) = 0;
};

// Lines from a stream without prompt or history; a last line without a line
// feed still counts. The stream is not closed.
class PlainLineReader final : public LineReader {
public:
    explicit PlainLineReader(std::FILE* input) : input_(input) {}
    ReadResult read_line() override;
    void add_history(const std::string&) override {}

private:
    std::FILE* input_;
};

// libedit on the process's terminal: prompt "> ", emacs keys (Ctrl+L clears
// the screen, Ctrl+D on an empty line ends the input), an in-memory history
// without limit, and Ctrl+C discarding the line being typed.
class EditLineReader final : public LineReader {
public:
    // On the given terminal streams (standard input, output and error unless
    // told otherwise).
    static std::expected<std::unique_ptr<EditLineReader>, std::string> create(const char* app_name, const char* prompt,
                                                                              std::FILE* in = stdin,
                                                                              std::FILE* out = stdout,
                                                                              std::FILE* err = stderr);
    ~EditLineReader() override;
    ReadResult read_line() override;
    void add_history(const std::string& line) override;

    struct State;

private:
    explicit EditLineReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The line editor when standard input is a terminal, else plain reading of
// standard input.
std::expected<std::unique_ptr<LineReader>, std::string> open_stdin();

}  // namespace skarvelons::net::server::console
