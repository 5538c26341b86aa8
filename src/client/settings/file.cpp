// The settings file on disk: read under a shared lock, replaced under an
// exclusive one; the record serialised for saving. A save never writes into the settings file itself: it
// writes a temporary file beside it and renames that over it, so a reader
// or a crash sees either the old file or the new one, whole.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <system_error>

#include <fmt/format.h>

#include "client/settings/file.hpp"
#include "log/log.hpp"
#include "net/runtime/blocking.hpp"
#include "utils/file/read.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::client::settings {
namespace {

constexpr std::string_view target = "skarvelons::game::config";
// How often a lock is taken again when the file was replaced meanwhile.
constexpr int replaced_retries = 16;

using utils::file::system_text;

// The path as text, bytes that are not UTF-8 shown as U+FFFD.
std::string shown(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    for (std::size_t pos = 0; pos < bytes.size();) utils::utf8::append(out, utils::utf8::next_char(bytes, pos));
    return out;
}

int retry_flock(int fd, int operation) {
    int r = 0;
    do {
        r = ::flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

// Takes a lock, waiting at most LOCK_WAIT_LIMIT for another program to let
// go of the file: a client that exits must not hang on a lock held forever.
// Error: the system's text, or how long it waited.
std::expected<void, std::string> lock_within_limit(int fd, int operation,
                                                   LockClock clock = std::chrono::steady_clock::now) {
    const auto deadline = clock() + LOCK_WAIT_LIMIT;
    for (;;) {
        if (retry_flock(fd, operation | LOCK_NB) == 0) return {};
        if (errno != EWOULDBLOCK) return std::unexpected(system_text(errno));
        if (clock() >= deadline) {
            return std::unexpected(fmt::format("still locked by another program after {} s",
                                               std::chrono::duration_cast<std::chrono::seconds>(LOCK_WAIT_LIMIT).count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Whether the open file is still the one the path names (a save renames a
// new file over the old one while others wait for the old one's lock).
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open_stat {};
    struct stat path_stat {};
    if (::fstat(fd, &open_stat) != 0 || ::stat(path.c_str(), &path_stat) != 0) return false;
    return open_stat.st_dev == path_stat.st_dev && open_stat.st_ino == path_stat.st_ino;
}

// Closes on every path out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Keeps errno, which may still describe how `fd` was opened.
    void reset(int fd = -1) {
        const int error = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        errno = error;
    }
    // Closes now and reports whether that worked.
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

using Filled = std::expected<void, std::string>;

// Writes a new file beside `path` with `fill(fd)`, flushes it to the disk and
// renames it over `path`. `mode` is given to the new file when set.
template <class Fill>
std::expected<void, std::string> replace_file(const std::filesystem::path& path, Fill&& fill,
                                              std::optional<mode_t> mode) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp;
    Fd fd(-1);
    for (;;) {
        temp = path.parent_path() /
               fmt::format(".{}.{}.{}.tmp", path.filename().string(), ::getpid(), counter.fetch_add(1));
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() >= 0) break;
        if (errno != EEXIST) {
            return std::unexpected(fmt::format("cannot create file \"{}\": {}", shown(temp), system_text(errno)));
        }
    }
    const auto fail = [&](std::string_view step) {
        const int error = errno;
        fd.reset();
        ::unlink(temp.c_str());
        return std::unexpected(fmt::format("{}: {}", step, system_text(error)));
    };
    if (mode) (void)::fchmod(fd.get(), *mode);
    if (Filled filled = fill(fd.get()); !filled) {
        fd.reset();
        ::unlink(temp.c_str());
        return filled;
    }
    if (::fsync(fd.get()) != 0) return fail("cannot flush file");
    if (fd.close() != 0) return fail("cannot write to file");
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace file");
    // The rename itself reaches the disk with the folder.
    Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return {};
}

Filled write_text(int out, std::string_view text) {
    if (!write_all(out, text)) return std::unexpected("cannot write to file: " + system_text(errno));
    return {};
}

// Copies the whole of `in` in pieces, whatever its size.
Filled copy_all(int in, int out) {
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(in, buffer, sizeof buffer, offset);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("cannot read file: " + system_text(errno));
        }
        if (!write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            return std::unexpected("cannot write to file: " + system_text(errno));
        }
        offset += n;
    }
}

std::filesystem::path backup_path(const std::filesystem::path& path) {
    std::filesystem::path out = path;
    out += ".bak";
    return out;
}

}  // namespace

std::optional<SerialisedConfig> Config::serialise_if_changed() {
    if (!changed) return std::nullopt;
    changed = false;
    auto serialised = serialise();
    if (!serialised) {
        log::warn(target, "cannot serialise config: {}", serialised.error());
        return std::nullopt;
    }
    // The save task keeps asking for the copy until one save has made it.
    backup_on_save = false;
    return std::move(*serialised);
}

LoadResult Config::load_sync(const std::filesystem::path& path, LockClock clock) {
    Fd fd(-1);
    for (int attempt = 0;; ++attempt) {
        const auto opened = utils::file::open_for_reading(path.c_str());
        if (!opened) {
            if (opened.error() == ENOENT) return std::optional<Config>{};
            return std::unexpected(fmt::format("cannot open file \"{}\": {}", shown(path), system_text(opened.error())));
        }
        fd.reset(*opened);
        // Before the lock, so that a FIFO or a huge file is turned down at once.
        if (auto refused = utils::file::refusal(fd.get(), MAX_FILE_SIZE)) {
            return std::unexpected("cannot read file: " + *refused);
        }
        if (auto locked = lock_within_limit(fd.get(), LOCK_SH, clock); !locked) {
            return std::unexpected("cannot lock (shared) file: " + locked.error());
        }
        // A save may have replaced the file while this waited: read the new one.
        if (attempt >= replaced_retries || still_named(fd.get(), path)) break;
    }
    auto bytes = utils::file::read_all(fd.get(), MAX_FILE_SIZE);
    if (!bytes) return std::unexpected("cannot read file: " + bytes.error());
    if (retry_flock(fd.get(), LOCK_UN) != 0) return std::unexpected("cannot unlock file: " + system_text(errno));
    fd.reset();
    auto config = from_text(*bytes);
    if (!config) return std::unexpected("failed deserialising: " + config.error().display());
    return std::optional<Config>(std::move(*config));
}

asio::awaitable<LoadResult> load(std::filesystem::path path, LockClock clock) {
    auto job = [path, clock] { return Config::load_sync(path, clock); };
    auto run = net::runtime::blocking::run(std::move(job));
    std::optional<LoadResult> result = co_await std::move(run);
    if (!result) co_return std::unexpected(std::string("cannot read file: background task failed"));
    co_return std::move(*result);
}

std::expected<void, std::string> SerialisedConfig::save_sync(const SerialisedConfig& config,
                                                             const std::filesystem::path& data_root,
                                                             LockClock clock) {
    const auto path = Config::path_in(data_root);
    Fd fd(-1);
    bool created = false;
    for (int attempt = 0;; ++attempt) {
        fd.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (fd.get() < 0 && errno == ENOENT) {
            fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
            created = fd.get() >= 0;
        }
        if (fd.get() < 0) {
            return std::unexpected(fmt::format("cannot create file \"{}\": {}", shown(path), system_text(errno)));
        }
        if (auto locked = lock_within_limit(fd.get(), LOCK_EX, clock); !locked) {
            return std::unexpected("cannot lock (exclusive) file: " + locked.error());
        }
        // Another save renamed its file over the one locked here: lock that one.
        if (attempt >= replaced_retries || still_named(fd.get(), path)) break;
    }
    struct stat locked {};
    std::optional<mode_t> mode;
    if (::fstat(fd.get(), &locked) == 0) mode = locked.st_mode & 07777;

    const auto written = [&]() -> std::expected<void, std::string> {
        if (config.backup_first) {
            const auto backup = backup_path(path);
            const int old = fd.get();
            // A FIFO has nothing to copy and a device may never end: it stays where it is.
            if (auto refused = utils::file::refusal(old, std::numeric_limits<std::size_t>::max())) {
                return std::unexpected(fmt::format("cannot back up file \"{}\": {}", shown(backup), *refused));
            }
            auto copied = replace_file(backup, [old](int out) { return copy_all(old, out); }, mode);
            if (!copied) return std::unexpected(fmt::format("cannot back up file \"{}\": {}", shown(backup), copied.error()));
            log::warn(target, "kept the config file that failed to load as \"{}\"", shown(backup));
        }
        return replace_file(path, [&](int out) { return write_text(out, config.text); }, mode);
    }();
    // An empty file made here only to be locked is not left behind.
    if (!written && created) ::unlink(path.c_str());
    if (!written) return written;
    if (retry_flock(fd.get(), LOCK_UN) != 0) return std::unexpected("cannot unlock file: " + system_text(errno));
    return {};
}

asio::awaitable<std::expected<void, std::string>> save(SerialisedConfig config, std::filesystem::path data_root) {
    auto job = [config = std::move(config), data_root = std::move(data_root)] {
        return SerialisedConfig::save_sync(config, data_root);
    };
    auto run = net::runtime::blocking::run(std::move(job));
    std::optional<std::expected<void, std::string>> result = co_await std::move(run);
    if (!result) co_return std::unexpected(std::string("cannot write to file: background task failed"));
    co_return std::move(*result);
}

asio::awaitable<std::expected<void, std::string>> serialise_and_save(Config config, std::filesystem::path data_root) {
    auto serialised = config.serialise();
    if (!serialised) co_return std::unexpected("cannot serialise config: " + serialised.error());
    auto saving = save(std::move(*serialised), std::move(data_root));
    std::expected<void, std::string> saved = co_await std::move(saving);
    if (!saved) co_return std::unexpected("cannot save config: " + saved.error());
    co_return saved;
}

asio::awaitable<Config> load_or_create(std::filesystem::path data_root, LockClock clock) {
    const auto path = Config::path_in(data_root);
    auto load_file = load(path, clock);
    LoadResult loaded = co_await std::move(load_file);
    if (loaded && *loaded) co_return std::move(**loaded);
    Config config = Config::defaults();
    if (loaded) {
        log::info(target, "Config file doesn't exist, creating one");
        auto create = serialise_and_save(config, data_root);
        std::expected<void, std::string> created = co_await std::move(create);
        if (!created) log::warn(target, "{}", created.error());
        co_return config;
    }
    // The file stays as it is until the first save, which keeps a copy.
    config.backup_on_save = true;
    log::warn(target, "failed loading config: {}; it will be copied to \"{}\" before the settings are next saved",
              loaded.error(), shown(backup_path(path)));
    co_return config;
}

}  // namespace skarvelons::client::settings
