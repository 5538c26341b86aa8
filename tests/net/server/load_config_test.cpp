/*
 * Tests the configuration loader, both the blocking load_config_sync and the coroutine
 * load_config, which each test runs on the same file and expects to agree. Each test gets a fresh
 * temporary directory to write config files into. The tests cover a successful parse, parse errors
 * with line:column positions, unreadable paths quoted exactly as given, the refusal of special
 * files and of files over the size limit, paths that are not UTF-8, every bundled .ron file, and
 * loads that run side by side.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/server/load_config.hpp"
#include "rules/deserialise_config.hpp"
#include "support/paths.hpp"

namespace {
using namespace skarvelons::rules;
using namespace skarvelons::net::server;
namespace fs = std::filesystem;

class LoadConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test so tests never share files; remove_all
        // first clears whatever an earlier, interrupted run left behind.
        dir_ = fs::path(::testing::TempDir()) /
               ("load_config_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed to a loader; binary mode writes the bytes unchanged.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Runs the asynchronous loader to completion on a runtime of its own.
    static ConfigResult load_async(const std::string& path) {
        asio::io_context io;
        // Stays empty until the coroutine has stored its result; io.run() below returns only once
        // that coroutine has finished, so the dereference afterwards reads a set value.
        std::optional<ConfigResult> out;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto load = skarvelons::net::server::load_config(path);
                out = co_await std::move(load);
            },
            asio::detached);
        io.run();
        return std::move(*out);
    }

    fs::path dir_;
};

// A complete, valid config whose max_clients is Some(3), the value the success checks look for.
const std::string GOOD =
    "Config(world: World(size: (100, 80)), blocks: Blocks(block_size: 1, grid_size: (100, 80), ops: "
    "[Constant(0.0)]), max_clients: Some(3))\n";

TEST_F(LoadConfig, ReadsAndParsesAFile) {
    const auto path = write("good.ron", GOOD);
    // Both results are built before the loop starts, so the same assertions run over each loader
    // in turn.
    for (auto result : {load_config_sync(path), load_async(path)}) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->max_clients->get(), 3u);
    }
}

TEST_F(LoadConfig, ParseErrorsCarryThePosition) {
    // Three lines: "(", the world line and ")"; the missing `blocks` field is reported at 3:1,
    // where the closing parenthesis stands, and an empty file fails at 1:1.
    const auto path = write("bad.ron", "(\n  world: (size: (1, 1)),\n)\n");
    const std::string expected = "invalid config file: 3:1: Unexpected missing field `blocks` in `Config`";
    EXPECT_EQ(load_config_sync(path).error(), expected);
    EXPECT_EQ(load_async(path).error(), expected);
    EXPECT_EQ(load_config_sync(write("empty.ron", "")).error(),
              "invalid config file: 1:1: Expected opening `(` for struct `Config`");
}

TEST_F(LoadConfig, UnreadableFilesNameThePathAsGiven) {
    // "sub" does not exist, and the message must still show the path unnormalised, with its "..",
    // exactly as passed.
    const std::string missing = (dir_ / "sub" / ".." / "missing.ron").string();
    const std::string expected = "cannot read file \"" + missing + "\": No such file or directory";
    EXPECT_EQ(load_config_sync(missing).error(), expected);
    EXPECT_EQ(load_async(missing).error(), expected);
    const std::string folder = dir_.string();
    EXPECT_EQ(load_config_sync(folder).error(), "cannot read file \"" + folder + "\": Is a directory");
    EXPECT_EQ(load_async(folder).error(), "cannot read file \"" + folder + "\": Is a directory");
}

// A FIFO without a writer would block the read for ever and /dev/zero would
// never end: anything but a regular file is refused before it is read, and
// so is a file above 1 MiB.
TEST_F(LoadConfig, RefusesAnythingButARegularFileOfAtMostOneMebibyte) {
    const std::string fifo = (dir_ / "pipe.ron").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string padded = GOOD;
    // The spaces pad the valid config to exactly MAX_CONFIG_FILE_SIZE bytes, so "fits" sits at the
    // limit and "over", one space longer, is 1048576 + 1 bytes.
    padded.resize(MAX_CONFIG_FILE_SIZE, ' ');
    const std::string fits = write("fits.ron", padded);
    const std::string over = write("over.ron", padded + " ");
    struct Case {
        std::string path;
        std::string cause;  // empty: read and parsed
    };
    const Case cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {over, "larger than 1048576 bytes"},
        {fits, ""},
    };
    for (const Case& c : cases) {
        // Names the path in any failure, since the four cases share one set of assertions.
        SCOPED_TRACE(c.path);
        for (const auto& result : {load_config_sync(c.path), load_async(c.path)}) {
            if (c.cause.empty()) {
                EXPECT_TRUE(result) << result.error();
            } else {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(), "cannot read file \"" + c.path + "\": " + c.cause);
            }
        }
    }
}

TEST_F(LoadConfig, PathsThatAreNotUtf8AreShownWithReplacements) {
    const std::string path = (dir_ / "caf\xe9.ron").string();
    // The lone 0xE9 byte is not valid UTF-8, so the message shows it as the replacement character
    // U+FFFD, encoded as EF BF BD.
    const std::string shown = (dir_ / "caf\xef\xbf\xbd.ron").string();
    EXPECT_EQ(load_config_sync(path).error(), "cannot read file \"" + shown + "\": No such file or directory");
}

// Every world configuration shipped with the program reads.
TEST_F(LoadConfig, BundledConfigurationsRead) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(skarvelons::test::source_dir()) / "configs")) {
        // Files without the .ron extension are skipped.
        if (entry.path().extension() != ".ron") continue;
        auto config = load_config_sync(entry.path().string());
        EXPECT_TRUE(config) << entry.path() << ": " << (config ? "" : config.error());
        ++count;
    }
    // Keeps the test from passing vacuously if the configs directory is empty or the extension
    // filter matches nothing.
    EXPECT_GE(count, 1u);
}

TEST_F(LoadConfig, LoadsRunSideBySideAndReadTheFileAnew) {
    const auto path = write("shared.ron", GOOD);
    asio::io_context io;
    // One slot per load. Each coroutine writes only its own slot, and the vector is never resized,
    // so the captured references stay valid.
    std::vector<std::optional<ConfigResult>> results(8);
    for (auto& slot : results) {
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto load = skarvelons::net::server::load_config(path);
                slot = co_await std::move(load);
            },
            asio::detached);
    }
    // All eight coroutines were spawned before run(), so they interleave on this one thread.
    io.run();
    for (const auto& r : results) {
        ASSERT_TRUE(r && *r);
        EXPECT_EQ((*r)->max_clients->get(), 3u);
    }
    // Once the file is rewritten empty, a new load fails, so no earlier result was kept and
    // reused.
    write("shared.ron", "");
    EXPECT_FALSE(load_config_sync(path));
}

}  // namespace
