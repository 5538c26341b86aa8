#pragma once
// Tests that need real interfaces run in a network namespace of their own,
// made in a child process (through a user namespace when not root), so
// nothing they send leaves it. Where namespaces are not permitted the test
// is skipped.

#include <functional>
#include <string>
#include <vector>

namespace skarvelons::test {

struct NamespaceRun {
    enum class Outcome { Passed, Failed, Skipped };
    Outcome outcome = Outcome::Failed;
    std::string message;  // why it failed or was skipped
};

// Runs `body` in a child process inside a new network namespace in which lo
// is up and every `setup` command has succeeded (ip(8)'s, without the "ip":
// "link set v0 up").
// `body` returns an empty text when it passes, else what went wrong.
NamespaceRun in_network_namespace(const std::vector<std::string>& setup, const std::function<std::string()>& body);

}  // namespace skarvelons::test

// In a gtest body: skips or fails the test by the run's outcome.
#define EXPECT_NAMESPACE_RUN(run)                                                            \
    do {                                                                                     \
        const auto& namespace_run_ = (run);                                                  \
        if (namespace_run_.outcome == ::skarvelons::test::NamespaceRun::Outcome::Skipped)    \
            GTEST_SKIP() << namespace_run_.message;                                          \
        EXPECT_EQ(namespace_run_.outcome, ::skarvelons::test::NamespaceRun::Outcome::Passed) \
            << namespace_run_.message;                                                       \
    } while (false)
