/*
 * Starts a private Xvfb server as a child process and learns its display number through a pipe
 * given with -displayfd. The destructor ends and reaps that child. ci() reports whether the CI
 * variable is set, so callers can fail rather than skip when a tool is missing there.
 */
#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace skarvelons::test {

// True only when CI is exactly "true"; any other value counts as not CI.
bool ci() {
    const char* v = std::getenv("CI");
    return v != nullptr && std::string_view(v) == "true";
}

std::expected<std::unique_ptr<Xvfb>, std::string> Xvfb::start(int width, int height,
                                                              std::vector<std::string> extra) {
    int fds[2];
    // Both ends are close-on-exec; only the duplicate made in the child reaches Xvfb.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Built before fork: the child only execs.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // The server goes with the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent already died before prctl took effect, no signal would ever come, so the
        // child quits.
        if (getppid() != parent) _exit(127);
        setpgid(0, 0);
        // The child hands Xvfb this duplicate, which has no close-on-exec flag.
        int fd = dup(fds[1]);  // without close-on-exec
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The descriptor number fits the placeholder's small buffer.
        char fd_text[16];
        int len = 0;
        // Digits come out lowest first; the len == 0 test makes descriptor 0 still give "0".
        // Example: 12 is written as "21", and the next line reverses it.
        for (int v = fd; len == 0 || v > 0; v /= 10) fd_text[len++] = static_cast<char>('0' + v % 10);
        for (int i = 0; i < len / 2; ++i) std::swap(fd_text[i], fd_text[len - 1 - i]);
        fd_text[len] = '\0';
        argv[2] = fd_text;
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // The parent drops its write end, so read sees end of file if Xvfb exits without writing a
    // number.
    close(fds[1]);
    std::unique_ptr<Xvfb> x(new Xvfb());
    x->pid_ = pid;
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads the display number one byte at a time, stopping at newline, end of file, an error or
    // the 20-second deadline.
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    // The child's pid is already held by x, so its destructor still stops a server that never
    // reported a number.
    if (number.empty()) return std::unexpected(std::string("Xvfb did not start (is the xvfb package installed?)"));
    x->display_ = ":" + number;
    return x;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        // SIGTERM, then waitpid so the child is reaped before the object is gone.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace skarvelons::test
