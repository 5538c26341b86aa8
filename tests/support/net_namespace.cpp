/*
 * Runs a test body in a forked child after moving that child into a new network namespace, and
 * reports back through a pipe and the exit code. The child first enters the namespace and
 * configures it, going through a user namespace when a plain one is refused. It then runs the body
 * and writes its message to the pipe. The parent reads until the pipe closes, reaps the child, and
 * maps its exit code to Passed, Failed or Skipped.
 */
#include "support/net_namespace.hpp"

#include <fmt/format.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

namespace skarvelons::test {

namespace {

// The exit code for a namespace that could not be set up. A body can only lead to 0 or 1, so 77
// always means skipped.
constexpr int SKIP = 77;

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    // False when the open, the write or the flush failed, since each leaves the stream in a failed
    // state.
    return static_cast<bool>(f.flush());
}

// Empty, or why the namespace cannot be made.
std::string enter(const std::vector<std::string>& setup) {
    // A plain unshare needs privileges; when it fails, a new user namespace is made together with
    // the network namespace, and the process holds full capabilities inside it.
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return fmt::format("network namespaces not permitted: {}", std::strerror(errno));
        // setgroups must read "deny" before an unprivileged process may write gid_map; the result
        // is not checked.
        write_file("/proc/self/setgroups", "deny");
        // Maps id 0 inside to the caller's own uid and gid outside, one id each, e.g. "0 1000 1".
        if (!write_file("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
            !write_file("/proc/self/gid_map", fmt::format("0 {} 1", gid)))
            return "cannot map the user into the new user namespace";
    }
    // Addresses usable at once, without duplicate-address detection (the
    // setup's explicit addresses are, with "nodad", even where these writes
    // fail).
    write_file("/proc/sys/net/ipv6/conf/all/accept_dad", "0");
    // Both "all" and "default", so interfaces that the setup commands create later inherit the
    // setting too.
    write_file("/proc/sys/net/ipv6/conf/default/accept_dad", "0");
    // One ip(8) for all the commands: each process started costs more
    // than the command.
    FILE* ip = ::popen("ip -batch - >/dev/null 2>&1", "w");
    if (!ip) return "cannot start ip(8)";
    std::string commands = "link set lo up\n";
    for (const auto& line : setup) commands += line + "\n";
    std::fputs(commands.c_str(), ip);
    // pclose gives ip's exit status, which is non-zero when ip reported a failure; the whole batch
    // goes into the message for diagnosis.
    if (::pclose(ip) != 0) return "cannot configure the namespace with ip(8) (iproute2 missing?): " + commands;
    return "";
}

}  // namespace

NamespaceRun in_network_namespace(const std::vector<std::string>& setup, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {NamespaceRun::Outcome::Failed, "pipe"};
    const pid_t pid = ::fork();
    if (pid < 0) return {NamespaceRun::Outcome::Failed, "fork"};
    if (pid == 0) {
        ::close(fds[0]);
        // When enter fails its reason stays the message and the code stays SKIP, so the parent
        // reports Skipped.
        std::string why = enter(setup);
        int code = SKIP;
        if (why.empty()) {
            try {
                // Exceptions become failure messages, so none leave the child's call stack and
                // unwind into the test runner's code copied by fork.
                why = body();
            } catch (const std::exception& e) {
                why = e.what();
            }
            code = why.empty() ? 0 : 1;
        }
        (void)!::write(fds[1], why.data(), why.size());
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string message;
    char buf[512];
    // Reads until end of file, which comes once the child exits and its write end closes; the
    // parent closed its own copy first for this reason.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as Failed, carrying whatever it wrote before it died.
    if (!WIFEXITED(status)) return {NamespaceRun::Outcome::Failed, "child died: " + message};
    if (WEXITSTATUS(status) == SKIP) return {NamespaceRun::Outcome::Skipped, message};
    if (WEXITSTATUS(status) != 0) return {NamespaceRun::Outcome::Failed, message};
    return {NamespaceRun::Outcome::Passed, ""};
}

}  // namespace skarvelons::test
