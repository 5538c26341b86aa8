#pragma once
// Runs a program to its end and captures what it wrote.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skarvelons::test {

// The argument and environment arrays for execve, built before fork (the
// child may not allocate): the test's environment with `env` applied, where a
// name mapped to nothing is removed.
struct ExecVectors {
    ExecVectors(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env);
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;

    std::vector<std::string> env_strings, argv_strings;
    std::vector<char*> envp, argv;
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `program` with `args` (argv[0] is `program`). The environment is the
// test's own with `env` applied: a value sets a variable, nothing unsets it.
// Standard input is empty.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {});

// run_process on the built skarvelons executable.
ProcessResult run_skarvelons(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace skarvelons::test
