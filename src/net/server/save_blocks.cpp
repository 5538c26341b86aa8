/*
 * Renders a world configuration's block map as an 8-bit grayscale PNG. save_blocks loads the
 * configuration, generates the map and passes it to save_block_image. That function checks the
 * grid, turns each value into 0 or 255 with the row order flipped, and picks a target. It then
 * encodes through libpng either into a temporary file that is renamed over a regular target, or in
 * place for anything else. libpng reports errors by longjmp into small setjmp wrappers that share
 * one Encoder holding every resource and the first error text. Each failure returns one text,
 * context first.
 */
#include "net/server/save_blocks.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "net/server/load_config.hpp"


namespace skarvelons::net::server {
namespace {

// Turns a POSIX errno value into its text through the generic category.
std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// Wraps the path in double quotes for messages; quotes inside the path are not escaped.
std::string quoted(const std::filesystem::path& p) {
    std::string out(1, '"');
    out += p.string();
    out += '"';
    return out;
}

// libpng reports errors by longjmp: the functions that call setjmp hold only
// trivially destructible locals, and everything owned lives here.
struct Encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    // The first error text wins: on_error fills it only when empty, so the OS text stored by
    // on_write survives the png_error it raises.
    char message[256] = {};

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    // Frees the libpng structs and closes the stream on every exit path, including returns after a
    // longjmp; save_block_image clears `file` before its own fclose so the stream is never closed
    // twice.
    ~Encoder() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

void set_message(Encoder& e, const char* text) { std::snprintf(e.message, sizeof e.message, "%s", text); }

// Keeps only the first message, then jumps back to the setjmp of whichever wrapper is running,
// which makes that wrapper return false; it never returns normally.
void on_error(png_structp png, png_const_charp text) {
    auto* e = static_cast<Encoder*>(png_get_error_ptr(png));
    if (e->message[0] == '\0') set_message(*e, text ? text : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// A short write stores the errno text and raises a libpng error, ending in on_error with that text
// kept.
void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* e = static_cast<Encoder*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, e->file) != length) {
        set_message(*e, os_error(errno).c_str());
        png_error(png, e->message);
    }
}

// Nothing to flush here; save_block_image calls fflush itself after png_write_end.
void on_flush(png_structp) {}

// Each libpng stage has its own setjmp so that the frame the longjmp returns to is still live;
// false means e.message holds the reason.
bool set_header(Encoder& e, png_uint_32 width, png_uint_32 height) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    // The default user limits (a million pixels a side) are meant for
    // readers; any size that PNG can hold is written.
    png_set_user_limits(e.png, 0x7fffffffu, 0x7fffffffu);
    png_set_IHDR(e.png, e.info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Only the Sub filter is tried, and zlib runs at level 1, its fastest compressing level.
    png_set_filter(e.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(e.png, 1);
    return true;
}

bool write_header(Encoder& e) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_write_info(e.png, e.info);
    return true;
}

// `rows` must hold one pointer per image row, each to `width` bytes.
bool write_rows(Encoder& e, png_bytepp rows) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_write_image(e.png, rows);
    return true;
}

bool write_end(Encoder& e) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_write_end(e.png, nullptr);
    return true;
}

// Where the image finally goes, and how.
struct Target {
    std::filesystem::path path;      // the file to replace (symbolic links followed)
    bool replace = true;             // write beside it and rename over it
    bool keep_mode = false;          // an existing file's permissions carry over
    // The permission bits (masked with 07777) of the existing file, used only when keep_mode is
    // set.
    mode_t mode = 0;
};

// A symbolic link is resolved with weakly_canonical, keeping the given path if that fails. A
// failed stat means a new file to create by rename, and a non-regular file is written in place. A
// regular file is first opened for writing as a probe, so that an errno such as EACCES is returned
// before anything is created.
std::expected<Target, int> find_target(const std::filesystem::path& output) {
    Target t{output};
    struct stat st{};
    if (::lstat(output.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto resolved = std::filesystem::weakly_canonical(output, ec);
        if (!ec) t.path = resolved;
    }
    // Any stat failure, not only a missing file, is treated as a new file; the later open or
    // rename reports the real error.
    if (::stat(t.path.c_str(), &st) != 0) return t;  // a new file
    if (!S_ISREG(st.st_mode)) {
        // Devices, pipes and the like are written in place; a directory
        // fails there with the system's text.
        t.replace = false;
        return t;
    }
    // Refuse, as a direct write would, an existing file we may not write.
    int fd = ::open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(errno);
    ::close(fd);
    t.keep_mode = true;
    t.mode = st.st_mode & 07777;
    return t;
}

// Opens a new file beside the target for the image.
std::expected<int, int> open_temporary(const Target& t, std::filesystem::path& temp) {
    static std::atomic<unsigned> counter{0};
    const auto dir = t.path.parent_path();
    std::string name(1, '.');
    name += t.path.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir / fmt::format("{}.{}.{}.tmp", name, ::getpid(), counter.fetch_add(1));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}  // namespace

// The stages run in a fixed order: size checks, encoder setup, pixel conversion, choosing the
// target, opening, encoding, flush and sync, and rename. The error's prefix names the stage that
// failed.
std::expected<void, std::string> save_block_image(const config::blocks::BlockMap& map, utils::UVec2 grid,
                                                  const std::filesystem::path& output) {
    const std::string header_prefix = "cannot write header of image: ";
    const std::string open_prefix = "cannot open " + quoted(output) + " for saving image: ";
    // Checked before the output is touched: a refused size leaves it alone.
    if (grid.x == 0) return std::unexpected(header_prefix + "Zero width not allowed");
    if (grid.y == 0) return std::unexpected(header_prefix + "Zero height not allowed");

    Encoder e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
    if (e.png) e.info = png_create_info_struct(e.png);
    if (!e.png || !e.info) return std::unexpected(header_prefix + "out of memory");
    if (!set_header(e, grid.x, grid.y)) return std::unexpected(header_prefix + e.message);

    // One byte per block, top image row = top map row.
    const std::size_t w = grid.x;
    const std::size_t h = grid.y;
    // A 4 by 3 grid needs exactly 12 map values; any other count is refused before the output is
    // touched.
    if (map.size() != w * h) {
        return std::unexpected(fmt::format("cannot save image to {}: map holds {} values, expected {}",
                                           quoted(output), map.size(), w * h));
    }
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    // Allocation failure of the pixel buffers becomes an error text instead of an exception.
    try {
        pixels.resize(w * h);
        rows.resize(h);
    } catch (const std::bad_alloc&) {
        return std::unexpected("cannot save image to " + quoted(output) + ": out of memory");
    }
    // Map row 0 is the bottom of the image: with h = 3, image row 0 reads map row 2. A value above
    // zero becomes 255 (white); zero, negatives and NaN become 0.
    for (std::size_t r = 0; r < h; ++r) {
        const float* src = map.data() + (h - 1 - r) * w;
        png_bytep dst = pixels.data() + r * w;
        for (std::size_t x = 0; x < w; ++x) dst[x] = src[x] > 0.0f ? 255 : 0;
        rows[r] = dst;
    }

    // The target is only looked at after every check that needs no file, so those failures leave
    // the output as it was.
    auto target = find_target(output);
    if (!target) return std::unexpected(open_prefix + os_error(target.error()));

    std::filesystem::path temp;
    int fd;
    if (target->replace) {
        auto opened = open_temporary(*target, temp);
        if (!opened) return std::unexpected(open_prefix + os_error(opened.error()));
        fd = *opened;
        // The fchmod result is ignored; if it fails, the temporary keeps the permissions from 0666
        // and the umask.
        if (target->keep_mode) (void)::fchmod(fd, target->mode);
    } else {
        // In place, the existing contents are truncated before writing.
        fd = ::open(target->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return std::unexpected(open_prefix + os_error(errno));
    }
    // From here on a failure removes the temporary file.
    struct TempGuard {
        const std::filesystem::path& path;
        bool armed;
        ~TempGuard() {
            if (armed && !path.empty()) ::unlink(path.c_str());
        }
    } guard{temp, target->replace};

    // On success the stream owns fd; on failure fd is still ours and is closed here.
    e.file = ::fdopen(fd, "wb");
    if (!e.file) {
        int err = errno;
        ::close(fd);
        return std::unexpected(open_prefix + os_error(err));
    }
    std::setvbuf(e.file, nullptr, _IOFBF, 8192);
    // Routes libpng's output through on_write with the Encoder as its I/O pointer, so write errors
    // land in e.message.
    png_set_write_fn(e.png, &e, on_write, on_flush);

    if (!write_header(e)) return std::unexpected(header_prefix + e.message);
    if (!write_rows(e, rows.data())) {
        return std::unexpected("cannot save image to " + quoted(output) + ": " + e.message);
    }
    const std::string flush_prefix = "cannot flush image data: ";
    if (!write_end(e)) return std::unexpected(flush_prefix + e.message);
    if (std::fflush(e.file) != 0) return std::unexpected(flush_prefix + os_error(errno));
    // The sync runs only for a replacement, so the data is on disk before the rename makes the new
    // name point at it.
    if (target->replace && ::fsync(::fileno(e.file)) != 0) return std::unexpected(flush_prefix + os_error(errno));
    // `e.file` is cleared before fclose so the destructor cannot close the stream again, whether
    // or not fclose succeeds.
    std::FILE* file = e.file;
    e.file = nullptr;
    if (std::fclose(file) != 0) return std::unexpected(flush_prefix + os_error(errno));

    if (target->replace) {
        // The rename replaces the target in one step. On failure the old file stays, and the guard
        // removes the temporary.
        if (::rename(temp.c_str(), target->path.c_str()) != 0) return std::unexpected(open_prefix + os_error(errno));
        guard.armed = false;
    }
    return {};
}

// The configuration path serves both for loading and for resolving the files the map generator
// reads; load errors pass through unchanged.
std::expected<void, std::string> save_blocks(const std::filesystem::path& config_path,
                                             const std::filesystem::path& output_path) {
    auto config = load_config_sync(config_path.native());
    if (!config) return std::unexpected(std::move(config.error()));
    auto map = config->blocks.generate_map(config_path.native());
    if (!map) return std::unexpected("cannot generate config: " + map.error());
    return save_block_image(*map, config->blocks.grid_size, output_path);
}

}  // namespace skarvelons::net::server
