#include "client/settings/save_task.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support.hpp"

namespace {
using namespace skarvelons::client::settings;
using namespace settings_test;
using skarvelons::net::runtime::Runtime;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

SerialisedConfig text(const std::string& t) { return SerialisedConfig{t, false}; }

unsigned long long ino_of(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::size_t count(const Lines& lines, std::string_view text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), std::string(text)));
}

// Whether this process has the file open (through any descriptor).
bool open_here(unsigned long long inode) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && st.st_ino == inode) return true;
    }
    return false;
}

// Waits until a lock on the file is waited for (the task stuck in its save
// while another program holds the lock): the save keeps trying to take the
// lock on the file it opened, so this process has the file open; a waiting
// call would also show in /proc/locks with "->" (files named by inode).
bool lock_waited_for(const std::filesystem::path& file) {
    const auto ino = ino_of(file);
    const std::string inode = ":" + std::to_string(ino) + " ";
    for (int i = 0; i < 2000; ++i) {
        if (open_here(ino)) return true;
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ConfigSaveTask, FinishWritesWhatWasHandedOver) {
    DataRoot data;
    Runtime runtime(2);
    LogLines logged;
    ConfigSaveTask task(runtime.executor(), data.root());
    task.save(std::nullopt);  // nothing to save: nothing happens
    task.save(text("one"));
    task.save(text("two"));
    auto finish = start(runtime, ConfigSaveTask::finish(std::move(task), text("three")));
    ASSERT_TRUE(ready_within(finish, 20s));
    EXPECT_EQ(data.content(), "three");
    EXPECT_EQ(logged.take(), Lines{});

    // With nothing handed over, nothing is written.
    DataRoot untouched;
    ConfigSaveTask idle(runtime.executor(), untouched.root());
    idle.save(std::nullopt);
    auto finish_idle = start(runtime, ConfigSaveTask::finish(std::move(idle), std::nullopt));
    ASSERT_TRUE(ready_within(finish_idle, 20s));
    EXPECT_EQ(untouched.entries(), Lines{});
}

// While the task waits for another process's lock, 16 texts fit into the
// queue; each text beyond them replaces the newest waiting one, so the last
// settings are the ones on disk in the end.
TEST(ConfigSaveTask, FullQueueKeepsTheNewestText) {
    DataRoot data;
    data.write("old");
    Runtime runtime(2);
    LogLines logged;
    ConfigSaveTask task(runtime.executor(), data.root());
    LockHolder reader(data.file(), "-s");
    ASSERT_TRUE(reader.held());
    task.save(text("busy"));
    ASSERT_TRUE(lock_waited_for(data.file()));
    for (int i = 1; i <= 20; ++i) task.save(text("text " + std::to_string(i)));
    const auto lines = logged.take();
    EXPECT_EQ(count(lines, "DEBUG save queue is full, replaced the newest waiting config"), 4u);
    EXPECT_EQ(lines.size(), 4u);

    // `finish` with a text while the queue is full waits for room, then for
    // the end of the task.
    auto finish = start(runtime, ConfigSaveTask::finish(std::move(task), text("last")));
    EXPECT_FALSE(ready_within(finish, 300ms));
    EXPECT_EQ(data.content(), "old");
    reader.release();
    ASSERT_TRUE(ready_within(finish, 20s));
    EXPECT_EQ(data.content(), "last");
    EXPECT_EQ(logged.take(), Lines{});
}

TEST(ConfigSaveTask, NewestTextWrittenEvenWithoutFinishText) {
    DataRoot data;
    Runtime runtime(2);
    ConfigSaveTask task(runtime.executor(), data.root());
    LockHolder reader(data.file(), "-s");
    ASSERT_TRUE(reader.held());
    task.save(text("busy"));
    ASSERT_TRUE(lock_waited_for(data.file()));
    for (int i = 1; i <= 30; ++i) task.save(text("text " + std::to_string(i)));
    auto finish = start(runtime, ConfigSaveTask::finish(std::move(task), std::nullopt));
    reader.release();
    ASSERT_TRUE(ready_within(finish, 20s));
    EXPECT_EQ(data.content(), "text 30");
}

TEST(ConfigSaveTask, FailedSaveIsLoggedAndLaterSavesRun) {
    DataRoot data;
    data.write("old");
    Runtime runtime(2);
    LogLines logged;
    ConfigSaveTask task(runtime.executor(), data.root());
    std::future<void> finish;
    {
        FileSizeLimit limit(100);
        task.save(text(std::string(1000, 'x')));
        finish = start(runtime, ConfigSaveTask::finish(std::move(task), text("small")));
        ASSERT_TRUE(ready_within(finish, 20s));
    }
    EXPECT_EQ(logged.take(), Lines{"WARN cannot save config: cannot write to file: File too large"});
    EXPECT_EQ(data.content(), "small");
}

// The duty to keep a copy of a file that failed to load goes on to the next
// text when the save that had it fails, and survives a full queue.
TEST(ConfigSaveTask, BackupDutyIsNeverLost) {
    DataRoot data;
    data.write("broken");
    Runtime runtime(2);
    ConfigSaveTask task(runtime.executor(), data.root());
    std::future<void> finish;
    {
        FileSizeLimit limit(100);
        task.save(SerialisedConfig{std::string(1000, 'x'), true});
        finish = start(runtime, ConfigSaveTask::finish(std::move(task), text("fine")));
        ASSERT_TRUE(ready_within(finish, 20s));
    }
    EXPECT_EQ(data.read(data.backup()), "broken");
    EXPECT_EQ(data.content(), "fine");

    DataRoot full;
    full.write("broken");
    ConfigSaveTask busy(runtime.executor(), full.root());
    LockHolder reader(full.file(), "-s");
    ASSERT_TRUE(reader.held());
    busy.save(text("busy"));
    ASSERT_TRUE(lock_waited_for(full.file()));
    for (int i = 1; i <= 15; ++i) busy.save(text("text " + std::to_string(i)));
    busy.save(SerialisedConfig{"with backup", true});
    busy.save(text("newest"));  // replaces "with backup", keeps its duty
    auto finish_busy = start(runtime, ConfigSaveTask::finish(std::move(busy), std::nullopt));
    reader.release();
    ASSERT_TRUE(ready_within(finish_busy, 20s));
    EXPECT_EQ(full.content(), "newest");
    EXPECT_EQ(full.read(full.backup()), "text 15");
}

TEST(ConfigSaveTask, DroppedWithoutFinishWritesWhatIsQueued) {
    DataRoot data;
    Runtime runtime(2);
    LogLines logged;
    {
        ConfigSaveTask task(runtime.executor(), data.root());
        task.save(text("queued"));
    }
    ASSERT_TRUE(logged.wait_for("dropped before calling `finish`, this shouldn't happen"));
    EXPECT_EQ(data.content(), "queued");
    EXPECT_EQ(logged.take(), Lines{"WARN dropped before calling `finish`, this shouldn't happen"});
}

}  // namespace
