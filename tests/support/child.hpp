#pragma once
// A program that keeps running while the test talks to it: its standard
// input is a pipe the test writes and closes, its standard error and output
// are collected as they come, and it can be signalled and waited for.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace skarvelons::test {

class Child {
public:
    // Starts `program` with `args`; the environment is the test's own with
    // `env` applied (a value sets a variable, nothing unsets it).
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env = {});
    // With `terminal`, standard input and output are a pseudo-terminal whose
    // controlling side the test holds (standard error stays a pipe): written
    // text arrives as typed keys, `out` collects the screen, and
    // `close_stdin` only stops writing (a hang-up would end the child).
    struct Terminal {};
    Child(Terminal, const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills a child that is still running and waits for it.
    ~Child();

    int pid() const { return pid_; }
    // The terminal's own side (as the child sees it); empty without one.
    const std::string& terminal_name() const { return terminal_name_; }

    void write_stdin(std::string_view text);
    void close_stdin();
    void signal(int sig);

    // The default time limits are for a loaded 2-core machine running the
    // sanitizer build, where a client takes many seconds to start.
    //
    // Waits until a line of standard error satisfies `match`, at most
    // `timeout`; returns that line, or nothing when the time ran out or the
    // child closed its standard error.
    std::optional<std::string> wait_for_err_line(const std::function<bool(std::string_view)>& match,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same for lines that begin at or after byte `from` of standard
    // error; `from` moves past the line returned.
    std::optional<std::string> wait_for_err_line_from(std::size_t& from,
                                                      const std::function<bool(std::string_view)>& match,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same for a line containing `needle`.
    std::optional<std::string> wait_for_err(std::string_view needle,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same for the `n`th such line (counted from the first line written):
    // a line that also came earlier, as a state enabled again, is waited for
    // anew.
    std::optional<std::string> wait_for_nth_err(std::string_view needle, std::size_t n,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Waits until standard output holds `needle` somewhere after its first
    // `from` bytes, at most `timeout`; false when the time ran out or the
    // child closed its standard output first.
    bool wait_for_out(std::string_view needle, std::size_t from = 0,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Waits for the child to exit, at most `timeout`: its exit status
    // (128 + signal number when killed), or nothing. Once it has exited,
    // also waits (a few seconds at most) until its standard error has been
    // read to the end, so that `err()` holds its last words.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Everything written so far.
    std::string err() const;
    std::string out() const;

private:
    void start(bool terminal, const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env);
    void reader(int fd, std::string* sink);

    std::string terminal_name_;

    int pid_ = -1;
    int stdin_fd_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string err_, out_;
    bool err_closed_ = false;
    bool out_closed_ = false;
    std::thread err_thread_, out_thread_;
};

// A Child running the built skarvelons executable.
Child start_skarvelons(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace skarvelons::test
