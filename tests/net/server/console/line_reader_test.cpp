#include "net/server/console/line_reader.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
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
