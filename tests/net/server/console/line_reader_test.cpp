#include "net/server/console/line_reader.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>
#include <thread>

namespace {
using namespace skarvelons::net::server::console;

std::string line_of(const ReadResult& r) {
    if (auto* line = std::get_if<Line>(&r)) return line->text;
    return "(not a line)";
}

TEST(PlainLineReader, ReadsLinesUntilTheEnd) {
    std::string text = "help me\n\nlast without line feed";
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    PlainLineReader reader(in);
    EXPECT_EQ(line_of(reader.read_line()), "help me");
    EXPECT_EQ(line_of(reader.read_line()), "");
    EXPECT_EQ(line_of(reader.read_line()), "last without line feed");
    EXPECT_TRUE(std::holds_alternative<EndOfInput>(reader.read_line()));
    EXPECT_TRUE(std::holds_alternative<EndOfInput>(reader.read_line()));
    std::fclose(in);
}

// The server's Ctrl+C handler interrupts system calls (no SA_RESTART), and it
// may run on the console's thread: an interrupted read is no failed read, and
// the part of the line read before it is kept.
TEST(PlainLineReader, AnInterruptedReadGoesOnWithoutLosingBytes) {
    // Each step is a chunk of input, or an interruption (empty).
    struct Script {
        std::vector<std::string> steps;
        std::size_t next = 0;
    } script{{"", "sta", "", "tus\n", "", "exit"}};
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
        auto* s = static_cast<Script*>(cookie);
        if (s->next == s->steps.size()) return 0;
        const std::string& step = s->steps[s->next++];
        if (step.empty()) {
            errno = EINTR;
            return -1;
        }
        const std::size_t n = std::min(size, step.size());
        std::memcpy(buf, step.data(), n);
        return static_cast<ssize_t>(n);
    };
    std::FILE* in = fopencookie(&script, "r", io);
    ASSERT_NE(in, nullptr);
    PlainLineReader reader(in);
    EXPECT_EQ(line_of(reader.read_line()), "status");
    EXPECT_EQ(line_of(reader.read_line()), "exit");
    EXPECT_TRUE(std::holds_alternative<EndOfInput>(reader.read_line()));
    std::fclose(in);
}

// Any other read failure ends the reading with its message.
TEST(PlainLineReader, AFailedReadIsAnError) {
    cookie_io_functions_t io{};
    io.read = [](void*, char*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    std::FILE* in = fopencookie(nullptr, "r", io);
    ASSERT_NE(in, nullptr);
    PlainLineReader reader(in);
    auto result = reader.read_line();
    ASSERT_TRUE(std::holds_alternative<ReadError>(result));
    EXPECT_EQ(std::get<ReadError>(result).text, "Input/output error");
    std::fclose(in);
}

// The line editor on a pseudo-terminal, typed at through its master side.
class Terminal {
public:
    Terminal() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        in_ = fdopen(dup(slave_), "r");
        out_ = fdopen(dup(slave_), "w");
    }
    ~Terminal() {
        if (in_) std::fclose(in_);
        if (out_) std::fclose(out_);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return in_ && out_; }
    std::FILE* in() const { return in_; }
    std::FILE* out() const { return out_; }

    // Reads the screen until it shows `text` (or 5 s pass).
    bool wait_for(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (screen_.find(text, scanned_) != std::string::npos) {
                scanned_ = screen_.find(text, scanned_) + text.size();
                return true;
            }
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[256];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) screen_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return false;
    }
    // Waits until line editing is on (or 5 s pass).
    bool wait_raw() {
        for (int i = 0; i < 500; ++i) {
            termios t{};
            if (tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    const std::string& screen() const { return screen_; }
    void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }

private:
    int master_ = -1;
    int slave_ = -1;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    std::string screen_;
    std::size_t scanned_ = 0;
};

TEST(EditLineReader, EditsLinesWithHistoryAndDiscardsALineOnCtrlC) {
    Terminal term;
    ASSERT_TRUE(term.ok());
    auto reader = EditLineReader::create("skarvelons", "> ", term.in(), term.out(), term.out());
    ASSERT_TRUE(reader) << reader.error();

    // Each key sequence is typed once the editor shows its prompt.
    auto read_typing = [&](const std::string& keys) {
        auto result = std::async(std::launch::async, [&] { return (*reader)->read_line(); });
        EXPECT_TRUE(term.wait_for("> "));
        // The editor draws its prompt before it switches the terminal to raw mode.
        EXPECT_TRUE(term.wait_raw());
        term.type(keys);
        if (result.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            term.wait_for("never");
            ADD_FAILURE() << "stuck after typing " << keys << " screen: " << term.screen();
            std::fflush(nullptr);
            std::_Exit(3);
        }
        return result.get();
    };

    EXPECT_EQ(line_of(read_typing("status\r")), "status");
    (*reader)->add_history("status");
    EXPECT_TRUE(std::holds_alternative<Interrupted>(read_typing("half a li\x03")));
    // Ctrl+P brings back the last history line; editing keys work on it.
    EXPECT_EQ(line_of(read_typing("\x10 a\r")), "status a");
    EXPECT_EQ(line_of(read_typing("\x10\x01help \r")), "help status");
    EXPECT_EQ(line_of(read_typing("\r")), "");
    EXPECT_TRUE(std::holds_alternative<EndOfInput>(read_typing("\x04")));
}

}  // namespace
