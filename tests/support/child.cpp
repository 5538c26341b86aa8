/*
 * Runs a program as a child process and lets a test talk to it while it runs. `start` forks and
 * execs it with standard input and output on pipes or on a pseudo-terminal, and standard error
 * always on a pipe. Two reader threads append standard error and standard output to strings under
 * one mutex and wake waiters through `changed_`. The `wait_for_*` methods scan those strings under
 * that lock until a match, the stream's end or a deadline. `wait` reaps the process through
 * `waitpid`, and the destructor kills a live child, closes input and joins both readers.
 */
#include "support/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "support/paths.hpp"
#include "support/process.hpp"

extern char** environ;

namespace skarvelons::test {

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env) {
    start(false, program, args, env);
}

Child::Child(Terminal, const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env) {
    start(true, program, args, env);
}

void Child::start(bool terminal, const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::optional<std::string>>& env) {
    // The argument and environment arrays are built before `fork`, so the child does no allocation
    // between `fork` and `execve`.
    const ExecVectors exec(program, args, env);
    char* const* argv = exec.argv.data();
    char* const* envp = exec.envp.data();

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Every end is close-on-exec; `dup2` onto 0 to 2 clears that flag on the copy, so the program
    // inherits only its standard streams.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int master = -1;
    if (terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no terminal");
        // The name is copied before `fork` so the child can open the terminal's own side by name.
        terminal_name_ = ptsname(master);
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (terminal) {
            // A session of its own, with the terminal as its controlling one.
            setsid();
            // The child is a session leader without a controlling terminal, so opening the
            // terminal's side without O_NOCTTY makes it the controlling one.
            const int slave = open(terminal_name_.c_str(), O_RDWR);
            // 126 and 127 tell a failed terminal open apart from a failed `execve`.
            if (slave < 0) _exit(126);
            winsize size{};
            size.ws_row = 24;
            size.ws_col = 200;
            ioctl(slave, TIOCSWINSZ, &size);
            dup2(slave, 0);
            dup2(slave, 1);
            // A descriptor of 0 to 2 is now a standard stream and must stay open.
            if (slave > 2) close(slave);
        } else {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
        }
        dup2(err_pipe[1], 2);
        execve(program.c_str(), argv, envp);
        _exit(127);
    }
    // The parent drops the child's ends so each reader sees end of file once the child side
    // closes.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (terminal) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        // In terminal mode, input and output share the controlling side; a duplicate lets
        // `close_stdin` and the output reader each close their own descriptor without cutting off
        // the other.
        in_pipe[1] = fcntl(master, F_DUPFD_CLOEXEC, 0);
        out_pipe[0] = master;
    }
    stdin_fd_ = in_pipe[1];
    // A write to a child that has exited must fail, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    // The threads capture `this`, which is why copying is deleted and the threads start last.
    err_thread_ = std::thread([this, fd = err_pipe[0]] { reader(fd, &err_); });
    out_thread_ = std::thread([this, fd = out_pipe[0]] { reader(fd, &out_); });
}

Child::~Child() {
    // `status_` is set only by `wait`, so a child never waited for is killed here.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(30));
    }
    close_stdin();
    if (err_thread_.joinable()) err_thread_.join();
    if (out_thread_.joinable()) out_thread_.join();
}

void Child::reader(int fd, std::string* sink) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        // End of file, or an error such as a terminal read failing after the child side closed,
        // ends the stream and wakes every waiter.
        if (n <= 0) {
            if (sink == &err_) err_closed_ = true;
            if (sink == &out_) out_closed_ = true;
            changed_.notify_all();
            break;
        }
        sink->append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    ::close(fd);
}

void Child::write_stdin(std::string_view text) {
    // A write error other than EINTR, such as a broken pipe, drops the rest of `text` silently.
    while (!text.empty() && stdin_fd_ >= 0) {
        ssize_t n = ::write(stdin_fd_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Child::close_stdin() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
}

void Child::signal(int sig) { ::kill(pid_, sig); }

std::optional<std::string> Child::wait_for_err_line(const std::function<bool(std::string_view)>& match,
                                                    std::chrono::milliseconds timeout) {
    // Starting at 0 makes every call rescan all of standard error from its first byte.
    std::size_t from = 0;
    return wait_for_err_line_from(from, match, timeout);
}

std::optional<std::string> Child::wait_for_err_line_from(std::size_t& scanned,
                                                         const std::function<bool(std::string_view)>& match,
                                                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        for (;;) {
            std::size_t end = err_.find('\n', scanned);
            // A line still missing its newline is left for a later pass, so an unterminated final
            // line is never matched.
            if (end == std::string::npos) break;
            std::string_view line(err_.data() + scanned, end - scanned);
            scanned = end + 1;
            // The line is copied while the lock is held, since `line` points into `err_`.
            if (match(line)) return std::string(line);
        }
        // Checked only after scanning, so lines already complete are still matched after the
        // stream closed.
        if (err_closed_) return std::nullopt;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
}

std::optional<std::string> Child::wait_for_err(std::string_view needle, std::chrono::milliseconds timeout) {
    std::string n(needle);
    return wait_for_err_line([&](std::string_view line) { return line.find(n) != std::string_view::npos; },
                             timeout);
}

std::optional<std::string> Child::wait_for_nth_err(std::string_view needle, std::size_t n,
                                                   std::chrono::milliseconds timeout) {
    std::size_t seen = 0;
    // `match` runs once per line from the first, so `seen` counts matching lines; with `n` 2, the
    // second line containing `needle` is returned.
    return wait_for_err_line(
        [&](std::string_view line) { return line.find(needle) != std::string_view::npos && ++seen == n; }, timeout);
}

bool Child::wait_for_out(std::string_view needle, std::size_t from, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // `find` starts at `from`, so a needle beginning exactly at byte `from` counts.
        if (out_.size() > from && out_.find(needle, from) != std::string::npos) return true;
        if (out_closed_) return false;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The process's pidfd turns readable when it ends: no polling with sleeps.
    // (glibc 2.36 declares pidfd_open without C linkage: call it directly.)
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    std::optional<int> result;
    for (;;) {
        int wstatus = 0;
        pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
        if (r == pid_) {
            if (WIFEXITED(wstatus)) status_ = WEXITSTATUS(wstatus);
            else if (WIFSIGNALED(wstatus)) status_ = 128 + WTERMSIG(wstatus);
            else continue;
            // What the child wrote last may still sit in the pipe: `err()`
            // after `wait()` holds all of it once the reader saw the end.
            std::unique_lock lock(mutex_);
            // The wait allows at least 5 s even past the deadline; the status is returned whether
            // or not standard error closed.
            changed_.wait_until(lock, std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5)),
                                [&] { return err_closed_; });
            result = status_;
            break;
        }
        // Any error other than EINTR, such as ECHILD, ends the wait with nothing.
        if (r < 0 && errno != EINTR) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        } else {
            // Without a pidfd, short sleeps stand in for the readiness wait.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return result;
}

std::string Child::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

std::string Child::out() const {
    std::lock_guard lock(mutex_);
    return out_;
}

Child start_skarvelons(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env) {
    return Child(exe_path(), args, env);
}

}  // namespace skarvelons::test
