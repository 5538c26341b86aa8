#pragma once
// What the settings tests share: the log lines of a test, a data
// root in a temporary folder, running awaitables on a runtime, a lock held
// by another process, and a file size limit that makes writes fail.

#include <sys/resource.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/runtime/runtime.hpp"
#include "support/child.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace settings_test {

// The log lines of a test, debug and up, from construction on.
class LogLines {
public:
    // The messages logged since the last call (the part after "] "), each
    // with its level word in front: "WARN failed loading config: ...".
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (std::string l : capture_.take_lines()) {
            while (!l.empty() && l.back() == '\n') l.pop_back();
            const auto level_start = l.find(' ') + 1;
            const auto level_end = l.find(' ', level_start);
            const auto message = l.find("] ");
            out.push_back(l.substr(level_start, level_end - level_start) + " " + l.substr(message + 2));
        }
        return out;
    }
    // Waits until a message containing `text` was logged, at most 20 s.
    bool wait_for(std::string_view text) { return capture_.wait_for(text, std::chrono::seconds(20)); }

private:
    skarvelons::test::LogCapture capture_{"skarvelons=debug", [] { return std::chrono::system_clock::time_point{}; }};
};

// A data root with its data folder.
struct DataRoot {
    skarvelons::test::TempDir dir;
    DataRoot(bool with_data_folder = true) {
        if (with_data_folder) std::filesystem::create_directory(dir.path() / "data");
    }
    const std::filesystem::path& root() const { return dir.path(); }
    std::filesystem::path file() const { return dir.path() / "data" / "config.ron"; }
    std::filesystem::path backup() const { return dir.path() / "data" / "config.ron.bak"; }
    std::string read(const std::filesystem::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string content() const { return read(file()); }
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    // Names in the data folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "data")) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Starts an awaitable on the runtime; its result arrives in the future.
template <class T>
std::future<T> start(skarvelons::net::runtime::Runtime& runtime, asio::awaitable<T> operation) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(runtime.executor(), std::move(operation), [promise](std::exception_ptr e) {
            if (e) promise->set_exception(e);
            else promise->set_value();
        });
    } else {
        asio::co_spawn(runtime.executor(), std::move(operation), [promise](std::exception_ptr e, T value) {
            if (e) promise->set_exception(e);
            else promise->set_value(std::move(value));
        });
    }
    return future;
}

template <class T>
bool ready_within(std::future<T>& f, std::chrono::milliseconds d) {
    return f.wait_for(d) == std::future_status::ready;
}

// Another process holding the file's lock ("-s" shared, "-x" exclusive)
// until `release`.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& file, const std::string& mode)
        : child_("/usr/bin/flock", {mode, file.string(), "-c", "echo locked; cat > /dev/null"}) {
        held_ = child_.wait_for_out("locked");
    }
    bool held() const { return held_; }
    void release() {
        child_.close_stdin();
        child_.wait();
    }

private:
    skarvelons::test::Child child_;
    bool held_ = false;
};

// Writes beyond `bytes` fail with "File too large" while this lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }

private:
    rlimit previous_{};
    void (*previous_signal_)(int) = nullptr;
};

}  // namespace settings_test
