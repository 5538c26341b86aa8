#pragma once
// A private X server for tests that need a display: Xvfb on a display number
// it picks itself (-displayfd), stopped when the object goes and, should the
// test die, when the test process ends.

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace skarvelons::test {

class Xvfb {
public:
    // One 24-bit screen of `width` by `height`; `extra` goes to Xvfb as it is
    // (e.g. "-extension", "GLX" for a server without GLX).
    static std::expected<std::unique_ptr<Xvfb>, std::string> start(int width = 1280, int height = 720,
                                                                  std::vector<std::string> extra = {});
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb();

    // ":N".
    const std::string& display() const { return display_; }
    int pid() const { return pid_; }

private:
    Xvfb() = default;
    int pid_ = -1;
    std::string display_;
};

// Under CI=true a display test never skips: a missing X server fails it.
bool ci();

}  // namespace skarvelons::test

// Starts Xvfb into `var`, or skips the test (fails it under CI=true).
#define SKARVELONS_START_XVFB(var)                                                       \
    auto var##_started = ::skarvelons::test::Xvfb::start();                              \
    if (!var##_started) {                                                                \
        if (::skarvelons::test::ci()) FAIL() << var##_started.error();                   \
        GTEST_SKIP() << var##_started.error();                                          \
    }                                                                                    \
    auto var = std::move(*var##_started)
