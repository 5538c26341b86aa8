#include "net/server/console/line_reader.hpp"

#include <histedit.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace skarvelons::net::server::console {

namespace {

std::string errno_text(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

void strip_line_feed(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

}  // namespace

ReadResult PlainLineReader::read_line() {
    // Character by character, so that a signal arriving mid-line (the
    // server's Ctrl+C handler) loses nothing: the read is simply retried.
    std::string line;
    for (;;) {
        errno = 0;
        const int c = std::getc(input_);
        if (c == '\n') return Line{std::move(line)};
        if (c != EOF) {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (std::ferror(input_)) {
            const int error = errno;
            std::clearerr(input_);
            if (error == EINTR) continue;
            return ReadError{errno_text(error)};
        }
        if (!line.empty()) return Line{std::move(line)};
        return EndOfInput{};
    }
}

struct EditLineReader::State {
    EditLine* editor = nullptr;
    History* history = nullptr;
    std::string prompt;
    bool interrupted = false;

    ~State() {
        if (editor) el_end(editor);
        if (history) history_end(history);
    }
};

namespace {

EditLineReader::State* state_of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<EditLineReader::State*>(data);
}

char* prompt_of(EditLine* editor) {
    auto* state = state_of(editor);
    return state ? state->prompt.data() : const_cast<char*>("");
}

// Ctrl+C at the prompt: end the line here and have it thrown away; the
// fresh prompt goes on a line of its own.
unsigned char discard_line(EditLine* editor, int) {
    if (auto* state = state_of(editor)) state->interrupted = true;
    std::FILE* out = nullptr;
    if (el_get(editor, EL_GETFP, 1, &out) == 0 && out) {
        std::fputs("\n", out);
        std::fflush(out);
    }
    return CC_NEWLINE;
}

}  // namespace

std::expected<std::unique_ptr<EditLineReader>, std::string> EditLineReader::create(const char* app_name,
                                                                                   const char* prompt, std::FILE* in,
                                                                                   std::FILE* out, std::FILE* err) {
    auto state = std::make_unique<State>();
    state->prompt = prompt;
    state->editor = el_init(app_name, in, out, err);
    if (!state->editor) return std::unexpected("cannot start the line editor: " + errno_text(errno));
    state->history = history_init();
    if (!state->history) return std::unexpected(std::string("cannot start the line editor's history"));
    HistEvent event;
    history(state->history, &event, H_SETSIZE, INT_MAX);

    EditLine* el = state->editor;
    el_set(el, EL_CLIENTDATA, state.get());
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_SIGNAL, 0);
    el_set(el, EL_HIST, history, state->history);
    if (el_set(el, EL_PROMPT, prompt_of) != 0) return std::unexpected(std::string("cannot set the prompt"));
    // The interrupt key reaches the editor as a key while a line is edited.
    el_set(el, EL_SETTY, "-d", "-isig", nullptr);
    // (The wide form keeps the names as given; the narrow one leaks copies.)
    el_wset(el, EL_ADDFN, L"skarvelons-discard-line", L"Discard the line being typed", discard_line);
    el_set(el, EL_BIND, "^C", "skarvelons-discard-line", nullptr);
    return std::unique_ptr<EditLineReader>(new EditLineReader(std::move(state)));
}

EditLineReader::EditLineReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
EditLineReader::~EditLineReader() = default;

ReadResult EditLineReader::read_line() {
    state_->interrupted = false;
    int count = 0;
    errno = 0;
    const char* text = el_gets(state_->editor, &count);
    if (state_->interrupted) return Interrupted{};
    if (!text) {
        // A signal that interrupted the terminal read is no failed read: the
        // line is read again.
        if (count < 0 && errno == EINTR) return Interrupted{};
        if (count < 0) return ReadError{errno_text(errno)};
        return EndOfInput{};
    }
    std::string line(text, static_cast<std::size_t>(count));
    strip_line_feed(line);
    return Line{std::move(line)};
}

void EditLineReader::add_history(const std::string& line) {
    HistEvent event;
    history(state_->history, &event, H_ENTER, line.c_str());
}

std::expected<std::unique_ptr<LineReader>, std::string> open_stdin() {
    if (::isatty(STDIN_FILENO)) {
        auto editor = EditLineReader::create("skarvelons", "> ");
        if (!editor) return std::unexpected(editor.error());
        return std::unique_ptr<LineReader>(std::move(*editor));
    }
    return std::unique_ptr<LineReader>(std::make_unique<PlainLineReader>(stdin));
}

}  // namespace skarvelons::net::server::console
