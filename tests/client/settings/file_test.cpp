#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "client/settings/file.hpp"
#include "support.hpp"
#include "support/paths.hpp"

namespace {
using namespace skarvelons::client::settings;
using namespace settings_test;
using skarvelons::net::runtime::Runtime;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

std::string golden() {
    DataRoot unused(false);
    return unused.read(skarvelons::test::source_dir() + "/tests/client/settings/default_config.ron");
}

// Each test reads the lines logged while it runs.
class SettingsFile : public testing::Test {
protected:
    LogLines logged;

    Config open(const DataRoot& data) {
        logged.take();
        Runtime runtime(2);
        auto f = start(runtime, load_or_create(data.root()));
        return f.get();
    }
};

TEST_F(SettingsFile, MissingFileIsCreatedWithTheDefaults) {
    DataRoot data;
    Config c = open(data);
    EXPECT_EQ(logged.take(), Lines{"INFO Config file doesn't exist, creating one"});
    EXPECT_EQ(data.content(), golden());
    EXPECT_EQ(c.serialise()->text, golden());
    EXPECT_FALSE(c.changed);
    EXPECT_FALSE(c.backup_on_save);
    EXPECT_EQ(data.entries(), Lines{"config.ron"});

    // The next run reads the same record, quietly.
    Config again = open(data);
    EXPECT_EQ(logged.take(), Lines{});
    EXPECT_EQ(again.serialise()->text, golden());
}

TEST_F(SettingsFile, MissingDataFolderLeavesTheDefaultsInMemory) {
    DataRoot data(false);
    Config c = open(data);
    EXPECT_EQ(logged.take(),
              (Lines{"INFO Config file doesn't exist, creating one",
                     "WARN cannot save config: cannot create file \"" + data.file().string() +
                         "\": No such file or directory"}));
    EXPECT_EQ(c.serialise()->text, golden());
    EXPECT_FALSE(std::filesystem::exists(data.root() / "data"));
}

struct BrokenCase {
    std::string content;
    std::string error;  // after "failed loading config: "
};

TEST_F(SettingsFile, UnreadableFileGivesDefaultsAndStaysUntilTheFirstSave) {
    const std::vector<BrokenCase> cases{
        {"", "failed deserialising: 1:1: Expected opening `(` for struct `Config`"},
        {"// Warning: x\n(name: \"a\"", "failed deserialising: 2:11: Unexpected end of RON"},
        {"(input_bindings: {}, graphics: (particles: (thrust: true, powerup: true, death: true, hit: true, "
         "forcefield_deflection: true)))\n()",
         "failed deserialising: 2:1: Non-whitespace trailing characters"},
        {"Settings()", "failed deserialising: 1:9: Expected struct `Config` but found `Settings`"},
        {"(input_bindings: {}, graphics: (particles: (thrust: true, powerup: true, death: true, hit: true, "
         "forcefield_deflection: true), sky_perf: (clouds: 3, stars: true, framebuffer: true, extra: 1, extra: 2)))",
         "failed deserialising: 1:197: Unexpected duplicate field `extra` in `SkyPerformance`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        DataRoot data;
        data.write(c.content);
        Config config = open(data);
        EXPECT_EQ(logged.take(),
                  Lines{"WARN failed loading config: " + c.error + "; it will be copied to \"" +
                        data.backup().string() + "\" before the settings are next saved"});
        EXPECT_EQ(config.input_bindings.bindings(), default_bindings());
        EXPECT_TRUE(config.backup_on_save);
        EXPECT_EQ(data.content(), c.content);
        EXPECT_EQ(data.entries(), Lines{"config.ron"});

        // The first save keeps the old file as config.ron.bak, once.
        config.name = skarvelons::utils::max_len::MaxLenString<100>::try_new("Saved").value();
        config.changed = true;
        auto first = config.serialise_if_changed();
        ASSERT_TRUE(first);
        ASSERT_TRUE(SerialisedConfig::save_sync(*first, data.root()));
        EXPECT_EQ(logged.take(),
                  Lines{"WARN kept the config file that failed to load as \"" + data.backup().string() + "\""});
        EXPECT_EQ(data.read(data.backup()), c.content);
        EXPECT_EQ(data.content(), first->text);
        config.changed = true;
        auto second = config.serialise_if_changed();
        ASSERT_TRUE(SerialisedConfig::save_sync(*second, data.root()));
        EXPECT_EQ(data.read(data.backup()), c.content);
        EXPECT_EQ(data.entries(), (Lines{"config.ron", "config.ron.bak"}));
        auto reread = Config::load_sync(data.file());
        ASSERT_TRUE(reread && *reread);
        EXPECT_EQ((*reread)->name.view(), "Saved");
    }
}

TEST_F(SettingsFile, OversizedFileIsRefusedUnreadAndStillKeptWhole) {
    DataRoot data;
    std::string big = "// " + std::string(3 << 20, 'x') + "\n";
    data.write(big);
    Config config = open(data);
    EXPECT_EQ(logged.take(),
              Lines{"WARN failed loading config: cannot read file: larger than 1048576 bytes; it will be copied to \"" +
                    data.backup().string() + "\" before the settings are next saved"});
    config.changed = true;
    ASSERT_TRUE(SerialisedConfig::save_sync(*config.serialise_if_changed(), data.root()));
    EXPECT_EQ(data.read(data.backup()), big);
    EXPECT_EQ(data.content(), golden());
}

// Something other than a regular file under the settings file's name: a
// FIFO nobody writes to would hold the open for ever, /dev/zero would never
// end. Both are refused at once and left in place, and a save, which cannot
// copy them first, leaves them too.
TEST_F(SettingsFile, AFileThatIsNotARegularOneIsRefusedAtOnceAndLeftInPlace) {
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> cases{
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        DataRoot data;
        make(data.file());
        const auto type = std::filesystem::status(data.file()).type();
        logged.take();
        Runtime runtime(2);
        auto loading = start(runtime, load_or_create(data.root()));
        if (!ready_within(loading, 20s)) {
            // Let a reader stuck on the FIFO go before failing.
            ::close(::open(data.file().c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the load waits on the file";
        }
        Config config = loading.get();
        EXPECT_EQ(logged.take(),
                  Lines{"WARN failed loading config: cannot read file: not a regular file; it will be copied to \"" +
                        data.backup().string() + "\" before the settings are next saved"});
        EXPECT_EQ(config.serialise()->text, golden());
        config.changed = true;
        auto saved = SerialisedConfig::save_sync(*config.serialise_if_changed(), data.root());
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "cannot back up file \"" + data.backup().string() + "\": not a regular file");
        EXPECT_EQ(std::filesystem::symlink_status(data.file()).type(),
                  name == "fifo" ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
        EXPECT_EQ(std::filesystem::status(data.file()).type(), type);
        EXPECT_EQ(data.entries(), Lines{"config.ron"});
    }
}

TEST_F(SettingsFile, OtherLoadFailures) {
    DataRoot data;
    std::filesystem::create_directory(data.file());
    auto loaded = Config::load_sync(data.file());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "cannot read file: Is a directory");

    // A file far larger than any settings file is refused without being read.
    DataRoot huge;
    huge.write("");
    std::filesystem::resize_file(huge.file(), std::uintmax_t{1} << 34);  // sparse
    auto too_large = Config::load_sync(huge.file());
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(), "cannot read file: larger than 1048576 bytes");

    DataRoot no_file;
    auto missing = Config::load_sync(no_file.file());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    no_file.write("a file, not a folder");
    auto bad_folder = Config::load_sync(no_file.file() / "x");
    ASSERT_FALSE(bad_folder);
    EXPECT_EQ(bad_folder.error(), "cannot open file \"" + (no_file.file() / "x").string() + "\": Not a directory");
}

TEST_F(SettingsFile, HandWrittenCommentsLoadTheSameAndAreDroppedBySaving) {
    DataRoot data;
    std::string text = golden();
    text = text.substr(text.find('\n') + 1);  // no warning line
    text.insert(0, "/* my settings */\n");
    text.insert(text.find("\tgui:"), "\t// remember the port\n");
    text += "// the end\n";
    data.write(text);
    Config c = open(data);
    EXPECT_EQ(logged.take(), Lines{});
    c.changed = true;
    ASSERT_TRUE(SerialisedConfig::save_sync(*c.serialise_if_changed(), data.root()));
    EXPECT_EQ(data.content(), golden());
}

TEST_F(SettingsFile, SaveOverALongerFileLeavesNoTail) {
    DataRoot data;
    data.write(golden() + std::string(5000, ' ') + "// padding\n");
    ASSERT_TRUE(SerialisedConfig::save_sync(SerialisedConfig{"short\n", false}, data.root()));
    EXPECT_EQ(data.content(), "short\n");
    EXPECT_EQ(data.entries(), Lines{"config.ron"});
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFileWhole) {
    DataRoot data;
    data.write(golden());
    const std::string long_text(4096, 'x');
    std::expected<void, std::string> saved;
    {
        FileSizeLimit limit(1000);
        saved = SerialisedConfig::save_sync(SerialisedConfig{long_text, false}, data.root());
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "cannot write to file: File too large");
    EXPECT_EQ(data.content(), golden());
    EXPECT_EQ(data.entries(), Lines{"config.ron"});  // no temporary file left

    // A backup that cannot be made stops the save before the file changes.
    data.write(long_text);
    {
        FileSizeLimit limit(1000);
        saved = SerialisedConfig::save_sync(SerialisedConfig{"new", true}, data.root());
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "cannot back up file \"" + data.backup().string() +
                                 "\": cannot write to file: File too large");
    EXPECT_EQ(data.content(), long_text);
    EXPECT_EQ(data.entries(), Lines{"config.ron"});

    // A save that fails for a file it created itself leaves no empty file.
    DataRoot fresh;
    {
        FileSizeLimit limit(1000);
        saved = SerialisedConfig::save_sync(SerialisedConfig{long_text, false}, fresh.root());
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(fresh.entries(), Lines{});
}

TEST_F(SettingsFile, SavePreservesTheFilesPermissions) {
    DataRoot data;
    data.write("old");
    std::filesystem::permissions(data.file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(SerialisedConfig::save_sync(SerialisedConfig{"new", false}, data.root()));
    EXPECT_EQ(std::filesystem::status(data.file()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A second process holding the file's exclusive lock delays a load until it
// lets go; one holding a shared lock delays a save.
TEST_F(SettingsFile, LocksOfOtherProcessesAreWaitedFor) {
    DataRoot data;
    data.write(golden());
    LockHolder writer(data.file(), "-x");
    ASSERT_TRUE(writer.held());
    auto load = std::async(std::launch::async, [&] { return Config::load_sync(data.file()); });
    EXPECT_FALSE(ready_within(load, 300ms));
    writer.release();
    ASSERT_TRUE(ready_within(load, 20s));
    auto loaded = load.get();
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error());

    LockHolder reader(data.file(), "-s");
    ASSERT_TRUE(reader.held());
    auto save = std::async(std::launch::async,
                           [&] { return SerialisedConfig::save_sync(SerialisedConfig{"saved", false}, data.root()); });
    EXPECT_FALSE(ready_within(save, 300ms));
    EXPECT_EQ(data.content(), golden());
    reader.release();
    ASSERT_TRUE(ready_within(save, 20s));
    EXPECT_TRUE(save.get());
    EXPECT_EQ(data.content(), "saved");
}

// A lock that another program never lets go of ends the wait with an error
// instead of holding up the client for ever (at exit, the last save).
TEST_F(SettingsFile, ALockHeldTooLongFailsTheSaveAndLeavesTheFile) {
    DataRoot data;
    data.write(golden());
    LockHolder reader(data.file(), "-s");
    ASSERT_TRUE(reader.held());
    // A clock that runs a second on at each reading instead of waiting ten.
    static std::chrono::steady_clock::time_point moved;
    moved = std::chrono::steady_clock::now();
    auto clock = [] { return moved += std::chrono::seconds(1); };
    auto saved = SerialisedConfig::save_sync(SerialisedConfig{"saved", false}, data.root(), clock);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "cannot lock (exclusive) file: still locked by another program after 10 s");
    EXPECT_EQ(data.content(), golden());
    reader.release();
}

// A file the client could not read because another program kept it locked
// past the wait is handled like one that failed to load: the client runs
// on the defaults, and they never replace the file unless a changed setting
// is saved, and then only once a copy of the file is kept.
TEST_F(SettingsFile, AFileLockedPastTheWaitIsKeptLikeAnUnreadableOne) {
    DataRoot data;
    std::string own = golden();
    own.replace(own.find("\"Player\""), 8, "\"Mine\"");
    data.write(own);
    LockHolder writer(data.file(), "-x");
    ASSERT_TRUE(writer.held());
    // Runs a second on at each reading instead of waiting ten.
    static std::chrono::steady_clock::time_point moved;
    moved = std::chrono::steady_clock::now();
    auto clock = [] { return moved += std::chrono::seconds(1); };
    logged.take();
    Runtime runtime(2);
    auto loading = start(runtime, load_or_create(data.root(), clock));
    ASSERT_TRUE(ready_within(loading, 20s));
    Config config = loading.get();
    EXPECT_EQ(logged.take(),
              Lines{"WARN failed loading config: cannot lock (shared) file: still locked by another program after "
                    "10 s; it will be copied to \"" +
                    data.backup().string() + "\" before the settings are next saved"});
    EXPECT_EQ(config.serialise()->text, golden());
    // Nothing changed: nothing is saved (the shell's last save at exit).
    EXPECT_FALSE(config.serialise_if_changed());
    EXPECT_EQ(data.content(), own);

    config.name = skarvelons::utils::max_len::MaxLenString<100>::try_new("Changed").value();
    config.changed = true;
    auto changed = config.serialise_if_changed();
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->backup_first);
    // Still locked: the save gives up and leaves the file.
    auto saved = SerialisedConfig::save_sync(*changed, data.root(), clock);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "cannot lock (exclusive) file: still locked by another program after 10 s");
    EXPECT_EQ(data.content(), own);
    EXPECT_EQ(data.entries(), Lines{"config.ron"});
    // Let go of: the file is kept as config.ron.bak before it is replaced.
    writer.release();
    ASSERT_TRUE(SerialisedConfig::save_sync(*changed, data.root(), clock));
    EXPECT_EQ(data.read(data.backup()), own);
    EXPECT_EQ(data.content(), changed->text);
}

// A load that waited while a save replaced the file reads the new file,
// not the one it first opened.
TEST_F(SettingsFile, LoadWaitingForASaveReadsTheNewFile) {
    DataRoot data;
    data.write("(broken");
    LockHolder writer(data.file(), "-x");
    ASSERT_TRUE(writer.held());
    auto load = std::async(std::launch::async, [&] { return Config::load_sync(data.file()); });
    EXPECT_FALSE(ready_within(load, 200ms));
    // What a save does: a new file renamed over the locked one.
    const auto temp = data.root() / "data" / "new";
    std::ofstream(temp, std::ios::binary) << golden();
    std::filesystem::rename(temp, data.file());
    writer.release();
    ASSERT_TRUE(ready_within(load, 20s));
    auto loaded = load.get();
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error());
}

}  // namespace
