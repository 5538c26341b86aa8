/*
 * Reads and writes 8-bit PNG files through libpng. Each libpng call that may fail runs inside a
 * small function of its own that sets the jump buffer and returns false when libpng longjmps back.
 * The Decoder and Encoder own the libpng structs and the FILE, and the first error text goes into
 * their `message`, which the callers add to their error strings. Saving checks the image, encodes
 * it into a temporary file beside the target and renames that file over the target. Devices and
 * other files that are not regular are written in place.
 */
#include "png/image.hpp"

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

#include <fmt/format.h>

namespace skarvelons::png {

// A colour code read from a file that is not in the enum reaches the final return and is named
// "Unknown".
std::string_view colour_type_name(ColourType c) {
    switch (c) {
        case ColourType::Grayscale: return "Grayscale";
        case ColourType::Rgb: return "Rgb";
        case ColourType::Indexed: return "Indexed";
        case ColourType::GrayscaleAlpha: return "GrayscaleAlpha";
        case ColourType::Rgba: return "Rgba";
    }
    return "Unknown";
}

// Indexed counts one byte per pixel, the palette index.
std::uint32_t channels(ColourType c) {
    switch (c) {
        case ColourType::Grayscale: return 1;
        case ColourType::Rgb: return 3;
        case ColourType::Indexed: return 1;
        case ColourType::GrayscaleAlpha: return 2;
        case ColourType::Rgba: return 4;
    }
    return 1;
}

namespace {

// libpng reports errors by longjmp: the functions that call setjmp below hold
// only trivially destructible locals, and everything owned lives here.
struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    // The text stays empty until the first error. It is a fixed array, so a longjmp leaves nothing
    // here to destroy.
    char message[256] = {};

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        // The info struct is passed only when it was created; passing its address while still null
        // would be wrong.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// snprintf cuts longer texts at 255 bytes and always ends them with a NUL.
void set_message(Decoder& d, const char* text) {
    std::snprintf(d.message, sizeof d.message, "%s", text);
}

void on_error(png_structp png, png_const_charp text) {
    auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
    // A message already set by the read callback is the real cause.
    if (d->message[0] == '\0') set_message(*d, text ? text : "unknown error");
    // The jump goes back to the setjmp of whichever wrapper called libpng, which then returns
    // false.
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// A short read records the reason first. png_error then reaches on_error, which keeps that text
// instead of libpng's own.
void on_read(png_structp png, png_bytep out, png_size_t length) {
    auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
    const std::size_t got = std::fread(out, 1, length, d->file);
    if (got == length) return;
    if (std::ferror(d->file)) {
        set_message(*d, std::error_code(errno, std::generic_category()).message().c_str());
    } else {
        set_message(*d, "unexpected end of file");
    }
    png_error(png, d->message);
}

bool read_header(Decoder& d) {
    // setjmp returns non-zero only when on_error jumps back here.
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_info(d.png, d.info);
    return true;
}

bool read_pixels(Decoder& d, png_bytepp rows) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_image(d.png, rows);
    return true;
}

bool prepare_pixels(Decoder& d, png_size_t* row_bytes) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    // With interlace handling on, png_read_image delivers complete rows even for interlaced files.
    // Updating the info first makes the row size reflect that setting.
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    *row_bytes = png_get_rowbytes(d.png, d.info);
    return true;
}

}  // namespace

std::expected<Image, std::string> Image::try_new(const std::filesystem::path& path, ColourType colour_type,
                                                 const SizeCheck& check_size) {
    Decoder d;
    d.file = std::fopen(path.c_str(), "rb");
    if (!d.file) {
        return std::unexpected("cannot load file \"" + path.string() + "\": " +
                               std::error_code(errno, std::generic_category()).message());
    }
    // The Decoder's address serves as both the error pointer and the I/O pointer. That holds
    // because `d` outlives `d.png` and the destructor frees `d.png`.
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) return std::unexpected("failed reading metadata: out of memory");
    png_set_read_fn(d.png, &d, on_read);

    if (!read_header(d)) return std::unexpected(std::string("failed reading metadata: ") + d.message);

    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    const int bit_depth = png_get_bit_depth(d.png, d.info);
    // The header's raw code is cast without a check; an unknown code simply fails the comparison
    // below.
    const auto file_type = static_cast<ColourType>(png_get_color_type(d.png, d.info));

    // Known from the header already, so a wrong file is refused before its
    // pixels are decoded.
    if (bit_depth != 8) return std::unexpected("bit depth isn't eight");
    if (file_type != colour_type) {
        return std::unexpected("expected " + std::string(colour_type_name(colour_type)) + ", got " +
                               std::string(colour_type_name(file_type)));
    }
    // An empty SizeCheck skips the size test.
    if (check_size) {
        if (auto ok = check_size(width, height); !ok) return std::unexpected(std::move(ok.error()));
    }

    png_size_t row_bytes = 0;
    if (!prepare_pixels(d, &row_bytes)) return std::unexpected(std::string("failed reading image: ") + d.message);

    Image image;
    std::vector<png_bytep> rows;
    try {
        // The product is taken in size_t so that two 32-bit values do not overflow. For example,
        // 1000 rows of 4000 bytes make one buffer of 4,000,000 zero bytes.
        image.data.assign(std::size_t{row_bytes} * height, 0);
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return std::unexpected("failed reading image: out of memory");
    } catch (const std::length_error&) {
        return std::unexpected("failed reading image: out of memory");
    }
    // Every row pointer points into the single `data` buffer, so libpng decodes straight into the
    // image.
    for (png_uint_32 r = 0; r < height; ++r) rows[r] = image.data.data() + std::size_t{r} * row_bytes;
    if (!read_pixels(d, rows.data())) return std::unexpected(std::string("failed reading image: ") + d.message);

    // This makes the size width * channels * height, the layout `data` promises; for example, a
    // 3×2 Rgb image has 18 bytes.
    image.data.resize(std::size_t{width} * channels(colour_type) * height);
    image.width = width;
    image.height = height;
    image.colour_type = colour_type;
    return image;
}

namespace {

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string quoted(const std::filesystem::path& p) {
    std::string out(1, '"');
    out += p.string();
    out += '"';
    return out;
}

// As for the decoder: everything owned lives here, out of longjmp's way.
struct Encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    char message[256] = {};

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

void set_message(Encoder& e, const char* text) { std::snprintf(e.message, sizeof e.message, "%s", text); }

// This works the same way as on_error: the first text recorded is kept, then control jumps back to
// the calling wrapper.
void on_write_error(png_structp png, png_const_charp text) {
    auto* e = static_cast<Encoder*>(png_get_error_ptr(png));
    if (e->message[0] == '\0') set_message(*e, text ? text : "unknown error");
    png_longjmp(png, 1);
}

// A short write turns errno's text into the error, and png_error then ends the current libpng
// call.
void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* e = static_cast<Encoder*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, e->file) != length) {
        set_message(*e, os_error(errno).c_str());
        png_error(png, e->message);
    }
}

// Nothing to do here, because save flushes the FILE itself once the image is written.
void on_flush(png_structp) {}

bool set_header(Encoder& e, png_uint_32 width, png_uint_32 height, int colour_type) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    // The default user limits (a million pixels a side) are meant for
    // readers; any size that PNG can hold is written.
    png_set_user_limits(e.png, 0x7fffffffu, 0x7fffffffu);
    png_set_IHDR(e.png, e.info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Every row uses the Sub filter, and zlib level 1 is its fastest setting. The file comes out
    // larger but is written sooner.
    png_set_filter(e.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(e.png, 1);
    return true;
}

bool write_header(Encoder& e) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_write_info(e.png, e.info);
    return true;
}

bool write_rows(Encoder& e, png_bytepp rows) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_write_image(e.png, rows);
    return true;
}

bool write_end(Encoder& e) {
    if (setjmp(png_jmpbuf(e.png))) return false;
    // No info is passed, so no chunks are written after the image data.
    png_write_end(e.png, nullptr);
    return true;
}

// Where the image finally goes, and how.
struct Target {
    std::filesystem::path path;      // the file to replace (symbolic links followed)
    bool replace = true;             // write beside it and rename over it
    // The mode is applied only when `keep_mode` is set.
    bool keep_mode = false;          // an existing file's permissions carry over
    mode_t mode = 0;
};

// A symbolic link is resolved so that the link stays and its target is replaced. If resolving
// fails, the link's own path is used. Permission to write an existing regular file is checked, and
// errno is returned when it is refused.
std::expected<Target, int> find_target(const std::filesystem::path& output) {
    Target t{output};
    struct stat st{};
    if (::lstat(output.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto resolved = std::filesystem::weakly_canonical(output, ec);
        if (!ec) t.path = resolved;
    }
    // When stat fails, the path is taken as a new file, with `replace` on and no mode to keep.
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
    // Only the permission bits are kept, including setuid, setgid and the sticky bit.
    t.mode = st.st_mode & 07777;
    return t;
}

// Opens a new file beside the target for the image.
std::expected<int, int> open_temporary(const Target& t, std::filesystem::path& temp) {
    // The counter is shared by every thread, and the pid sets processes apart. A name such as
    // ".out.png.123.0.tmp" lies in the target's directory, so the later rename stays in one
    // directory.
    static std::atomic<unsigned> counter{0};
    const auto dir = t.path.parent_path();
    std::string name(1, '.');
    name += t.path.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir / fmt::format("{}.{}.{}.tmp", name, ::getpid(), counter.fetch_add(1));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) return fd;
        // O_EXCL never reuses an existing file. Only EEXIST leads to another try, and after 100
        // such tries EEXIST is returned.
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}  // namespace

std::expected<void, std::string> Image::save(const std::filesystem::path& output) const {
    const std::string header_prefix = "cannot write header of image: ";
    const std::string open_prefix = "cannot open " + quoted(output) + " for saving image: ";
    // Checked before the output is touched: a refused size leaves it alone.
    if (width == 0) return std::unexpected(header_prefix + "Zero width not allowed");
    if (height == 0) return std::unexpected(header_prefix + "Zero height not allowed");
    if (colour_type == ColourType::Indexed) return std::unexpected(header_prefix + "no palette to write");
    // For example, width 3 in Rgba gives 12 bytes per row, so height 2 needs exactly 24 bytes in
    // `data`.
    const std::size_t row_bytes = std::size_t{width} * channels(colour_type);
    if (data.size() != row_bytes * height) {
        return std::unexpected(fmt::format("cannot save image to {}: image holds {} bytes, expected {}",
                                           quoted(output), data.size(), row_bytes * height));
    }

    Encoder e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_write_error, on_warning);
    if (e.png) e.info = png_create_info_struct(e.png);
    if (!e.png || !e.info) return std::unexpected(header_prefix + "out of memory");
    // This also sets the user limits, the filter and the compression level; errors raised by
    // libpng arrive as the Encoder's message.
    if (!set_header(e, width, height, static_cast<int>(colour_type))) {
        return std::unexpected(header_prefix + e.message);
    }
    std::vector<png_bytep> rows;
    try {
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return std::unexpected("cannot save image to " + quoted(output) + ": out of memory");
    }
    // libpng takes non-const rows but only reads them when writing.
    auto* pixels = const_cast<png_bytep>(data.data());
    // r * row_bytes is computed in size_t, so no row offset wraps.
    for (std::size_t r = 0; r < height; ++r) rows[r] = pixels + r * row_bytes;

    // The target is checked only after the libpng setup has succeeded, so setup failures never
    // touch the filesystem.
    auto target = find_target(output);
    if (!target) return std::unexpected(open_prefix + os_error(target.error()));

    std::filesystem::path temp;
    int fd;
    if (target->replace) {
        auto opened = open_temporary(*target, temp);
        if (!opened) return std::unexpected(open_prefix + os_error(opened.error()));
        fd = *opened;
        // Failing to copy the mode is ignored. Without the copy, the new file keeps 0666 less the
        // umask.
        if (target->keep_mode) (void)::fchmod(fd, target->mode);
    } else {
        // Writing in place truncates the target at once, so it is not protected like a replaced
        // file.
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

    // While fdopen fails, the FILE does not own the descriptor, so it must be closed by hand.
    e.file = ::fdopen(fd, "wb");
    if (!e.file) {
        int err = errno;
        ::close(fd);
        return std::unexpected(open_prefix + os_error(err));
    }
    // An 8192-byte buffer is fully used before each write reaches on_write's fwrite.
    std::setvbuf(e.file, nullptr, _IOFBF, 8192);
    png_set_write_fn(e.png, &e, on_write, on_flush);

    if (!write_header(e)) return std::unexpected(header_prefix + e.message);
    if (!write_rows(e, rows.data())) {
        return std::unexpected("cannot save image to " + quoted(output) + ": " + e.message);
    }
    const std::string flush_prefix = "cannot flush image data: ";
    if (!write_end(e)) return std::unexpected(flush_prefix + e.message);
    if (std::fflush(e.file) != 0) return std::unexpected(flush_prefix + os_error(errno));
    // The data is synced only before a rename, so the file put in place already holds the data on
    // disk.
    if (target->replace && ::fsync(::fileno(e.file)) != 0) return std::unexpected(flush_prefix + os_error(errno));
    std::FILE* file = e.file;
    // `e.file` is cleared before fclose, so the Encoder's destructor does not close the same FILE
    // again while an fclose error is still reported.
    e.file = nullptr;
    if (std::fclose(file) != 0) return std::unexpected(flush_prefix + os_error(errno));

    if (target->replace) {
        // A rename within one directory replaces the target in one step, so a reader sees either
        // the old file or the complete new one.
        if (::rename(temp.c_str(), target->path.c_str()) != 0) return std::unexpected(open_prefix + os_error(errno));
        guard.armed = false;
    }
    return {};
}

}  // namespace skarvelons::png
