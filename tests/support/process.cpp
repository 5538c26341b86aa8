/*
 * Runs a program as a child process and collects its exit status, standard output and standard
 * error. ExecVectors builds argv and envp before fork. The child points stdin at /dev/null and
 * stdout and stderr at two pipes, then execs. The parent polls both pipes until each reaches end
 * of file, then reaps the child and turns its wait status into one number.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/paths.hpp"

extern char** environ;

namespace skarvelons::test {

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env) {
    // Each inherited entry is kept unless its name, the text before the first '=', is a key of
    // `env`; the set values follow. E.g. {"HOME": nullopt, "LANG": "C"} drops HOME and replaces
    // LANG with "LANG=C".
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (!env.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(std::move(entry));
    }
    for (const auto& [name, value] : env) {
        if (value) env_strings.push_back(name + "=" + *value);
    }
    // Pointers into the strings: these vectors are not changed afterwards, so the pointers stay
    // valid, and copying is deleted for the same reason.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    argv_strings.push_back(program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
}


ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env) {
    const ExecVectors exec(program, args, env);
    char* const* argv = exec.argv.data();
    char* const* envp = exec.envp.data();

    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program; the dup2 copies onto 1 and 2 do
    // not carry the flag, so they survive execve.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        execve(program.c_str(), argv, envp);
        // Reached only when execve fails; it looks the same as a program that exits with 127.
        _exit(127);
    }
    // The parent drops its write ends so that reads see end of file once the child's copies close.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    // Both pipes are polled together, so a child that fills one pipe while the parent waits on the
    // other cannot stall either side.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
    return result;
}

ProcessResult run_skarvelons(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env) {
    return run_process(exe_path(), args, env);
}

}  // namespace skarvelons::test
