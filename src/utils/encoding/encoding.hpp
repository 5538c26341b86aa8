/*
 * Turns values into bytes and back through one compile-time dispatch on the value's type. `write`
 * pushes values through a Writer that appends to a caller's vector. `read` pulls them through a
 * Reader that walks a byte span and can charge every consumed byte against a budget. Containers,
 * optionals, variants and described records recurse into `write` and `read` for their parts, so
 * one call covers a whole tree. Reader steps return false and park the first Error inside the
 * reader, every caller just passes false up, and `decode` takes that error out after also
 * demanding that the whole input was consumed.
 */
#pragma once
// The binary value encoding of every message, handshake payload and the
// world's binary form. It carries no names and no types: a value is its
// fields in declared order, walked from the record's field description.
//
//   unsigned 8-bit, signed 8-bit   one raw byte
//   wider unsigned, lengths        varint: < 251 one byte; else 251, 252 or 253
//                                  followed by 2, 4 or 8 little-endian bytes
//   wider signed                   zig-zag mapped, then as the unsigned width
//   float, double                  4 or 8 little-endian bytes
//   bool                           one byte 0 or 1
//   optional                       0, or 1 and the value
//   string                         length in bytes, then UTF-8
//   vector, set, map               element count, then elements (key, value)
//   array, pair, tuple, record     elements or fields in order, no count
//   described enum, std::variant   variant index (u32 varint), then its fields
//
// A type with its own rules provides, in its own namespace,
//   void bin_encode(utils::encoding::Writer&, const T&);
//   bool bin_decode(utils::encoding::Reader&, T&);   // false after r.fail(...)
// Decoders bound every length before allocating and report every fault as
// an Error value.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "utils/arc_str.hpp"
#include "utils/fields.hpp"
#include "utils/nonzero.hpp"
#include "utils/type_traits.hpp"

namespace skarvelons::utils::encoding {

enum class ErrorKind : std::uint8_t {
    EndOfInput,
    TrailingBytes,
    ByteLimit,
    InvalidBool,
    InvalidTag,
    InvalidUtf8,
    InvalidValue,
    InvalidLength,
    Custom,  // a text of the decoder's or of a record's own
};

// Comparison is member-wise, so two errors are equal only when both kind and message agree.
struct Error {
    ErrorKind kind = ErrorKind::Custom;
    std::string message;

    const std::string& to_string() const { return message; }

    static Error end_of_input();
    static Error trailing_bytes();
    static Error byte_limit();
    static Error invalid_bool(std::uint8_t byte);
    static Error invalid_tag(std::uint8_t byte);
    static Error invalid_utf8(std::string detail);
    // "invalid value: integer `6`, expected variant index 0 <= i < 6"
    static Error invalid_integer(std::uint64_t value, std::string_view expected);
    // "invalid length 3, expected struct PlayRequest with 4 elements"
    static Error invalid_length(std::size_t length, std::string_view expected);
    static Error custom(std::string message);

    friend bool operator==(const Error&, const Error&) = default;
};

// Storage reserved up front for an announced count, in bytes; beyond it a
// container grows only as elements really decode.
inline constexpr std::size_t PREALLOCATION_LIMIT = std::size_t{1} << 20;

// Bytes 251 to 254 serve as width markers, so a value can stand as its own single byte only up to
// 250.
inline constexpr std::uint8_t SINGLE_BYTE_MAX = 250;
inline constexpr std::uint8_t U16_MARKER = 251;
inline constexpr std::uint8_t U32_MARKER = 252;
inline constexpr std::uint8_t U64_MARKER = 253;
inline constexpr std::uint8_t U128_MARKER = 254;

// Appends to a vector owned by the caller and keeps only a pointer to it, so the vector must
// outlive the Writer; bytes already in it stay in front of what is written.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(&out) {}

    void u8(std::uint8_t b) { out_->push_back(b); }
    void raw(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_->insert(out_->end(), p, p + n);
    }
    // The narrowest width that holds the value is chosen. Example: 250 is the byte FA; 300
    // (0x012C) becomes FB 2C 01; 70000 (0x11170) becomes FC 70 11 01 00.
    void varint(std::uint64_t v) {
        if (v <= SINGLE_BYTE_MAX) {
            u8(static_cast<std::uint8_t>(v));
        } else if (v <= 0xFFFF) {
            u8(U16_MARKER);
            le(v, 2);
        } else if (v <= 0xFFFFFFFF) {
            u8(U32_MARKER);
            le(v, 4);
        } else {
            u8(U64_MARKER);
            le(v, 8);
        }
    }
    // Interleaves signs so that 0, -1, 1, -2, 2 map to 0, 1, 2, 3, 4 and small magnitudes of
    // either sign stay one byte. The arithmetic shift v >> 63 is all ones for negatives. Example:
    // -3 gives 0xFF..FA ^ 0xFF..FF = 5.
    void zigzag(std::int64_t v) {
        varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void length(std::size_t n) { varint(n); }
    // The bit pattern is written as it stands, so -0.0 and NaN payloads come back unchanged.
    void f32(float v) { le(std::bit_cast<std::uint32_t>(v), 4); }
    void f64(double v) { le(std::bit_cast<std::uint64_t>(v), 8); }
    void string(std::string_view s) {
        length(s.size());
        raw(s.data(), s.size());
    }

    std::vector<std::uint8_t>& buffer() { return *out_; }

private:
    // Emits the low n bytes of v, least significant first; higher bytes are dropped, so callers
    // pick n to cover the value's range.
    void le(std::uint64_t v, int n) {
        std::uint8_t b[8];
        for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        raw(b, static_cast<std::size_t>(n));
    }
    std::vector<std::uint8_t>* out_;
};

// Reads from a span it does not own, so the bytes must outlive the Reader and every pointer or
// string_view it hands out. The byte limit is a running budget lowered by each take, separate from
// the span's size.
class Reader {
public:
    // A reader with a byte limit refuses to read more than that many bytes.
    explicit Reader(std::span<const std::uint8_t> data, std::optional<std::size_t> byte_limit = std::nullopt)
        : pos_(data.data()),
          end_(data.data() + data.size()),
          limited_(byte_limit.has_value()),
          limit_left_(byte_limit.value_or(0)) {}

    // Records the first fault and returns false, for `return r.fail(...)`.
    bool fail(Error e) {
        if (!error_) error_ = std::move(e);
        return false;
    }
    bool failed() const { return error_.has_value(); }
    // Only meaningful after a failure: with no error recorded this dereferences an empty optional.
    const Error& error() const { return *error_; }
    // Moves the message out but leaves error_ engaged, so failed() still reports true afterwards.
    Error take_error() { return std::move(*error_); }

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }

    // Consumes n bytes, giving a pointer to them. The byte limit is checked
    // before the input's end.
    [[nodiscard]] bool take(std::size_t n, const std::uint8_t*& out) {
        if (limited_) {
            // Example: with a limit of 10 and 4 bytes already taken, a take of 7 fails with
            // ByteLimit even when 7 bytes remain in the input.
            if (n > limit_left_) return fail(Error::byte_limit());
            limit_left_ -= n;
        }
        if (n > remaining()) return fail(Error::end_of_input());
        out = pos_;
        pos_ += n;
        return true;
    }
    [[nodiscard]] bool u8(std::uint8_t& out) {
        const std::uint8_t* p;
        if (!take(1, p)) return false;
        out = *p;
        return true;
    }
    [[nodiscard]] bool varint(std::uint64_t& out);
    // A varint that must fit the unsigned type U ("Invalid u32 ...").
    template <class U>
    [[nodiscard]] bool varint_as(U& out) {
        static_assert(std::is_unsigned_v<U>);
        std::uint64_t v;
        if (!varint(v)) return false;
        if constexpr (sizeof(U) < 8) {
            if (v > std::numeric_limits<U>::max()) return fail(out_of_range(v, sizeof(U)));
        }
        out = static_cast<U>(v);
        return true;
    }
    [[nodiscard]] bool length(std::size_t& out) {
        std::uint64_t v;
        if (!varint(v)) return false;
        if (v > std::numeric_limits<std::size_t>::max()) return fail(Error::end_of_input());
        out = static_cast<std::size_t>(v);
        return true;
    }
    // The bits are reassembled little-endian, matching Writer::f32 whatever the host's byte order.
    [[nodiscard]] bool f32(float& out) {
        std::uint32_t v;
        if (!le(v)) return false;
        out = std::bit_cast<float>(v);
        return true;
    }
    [[nodiscard]] bool f64(double& out) {
        std::uint64_t v;
        if (!le(v)) return false;
        out = std::bit_cast<double>(v);
        return true;
    }
    // A length-prefixed string that must be UTF-8.
    [[nodiscard]] bool string(std::string& out);
    [[nodiscard]] bool string_view(std::string_view& out);

    // Fails with "Slice had bytes remaining after deserialization" unless
    // the whole input was read.
    [[nodiscard]] bool finish() {
        if (remaining() != 0) return fail(Error::trailing_bytes());
        return true;
    }

    static Error out_of_range(std::uint64_t v, std::size_t width_bytes);

private:
    template <class U>
    [[nodiscard]] bool le(U& out) {
        const std::uint8_t* p;
        if (!take(sizeof(U), p)) return false;
        U v = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
        out = v;
        return true;
    }

    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    bool limited_;
    std::size_t limit_left_;
    std::optional<Error> error_;
};

namespace detail {

using traits::is_nonzero;
using traits::is_specialization;
using traits::is_std_array;

// The hook is found by argument-dependent lookup, so a type's bin_encode must be declared in that
// type's namespace. When it exists it takes priority over every built-in rule in write.
template <class T>
concept HasEncodeHook = requires(Writer& w, const T& v) { bin_encode(w, v); };
// The decode hook must return exactly bool, because read passes its result straight on as success.
template <class T>
concept HasDecodeHook = requires(Reader& r, T& v) {
    { bin_decode(r, v) } -> std::same_as<bool>;
};

// Caps the up-front reserve near PREALLOCATION_LIMIT bytes, so a forged count cannot force a huge
// allocation before any element is read. Example: for 8-byte elements and an announced 10 million,
// 131072 slots are reserved; past that the vector grows only as elements actually decode.
template <class T>
constexpr std::size_t prealloc_count(std::size_t announced) {
    constexpr std::size_t per = sizeof(T) == 0 ? 1 : sizeof(T);
    const std::size_t cap = PREALLOCATION_LIMIT / per;
    return announced < cap ? announced : cap;
}

}  // namespace detail

// "variant index 0 <= i < N"
namespace detail {
// Builds the text at compile time, once per N. Digits come out least significant first into a
// scratch array and are copied back reversed; the do-while makes N = 0 print a single 0. For N = 6
// the text is "variant index 0 <= i < 6".
template <std::size_t N>
struct VariantRangeText {
    static constexpr auto make() {
        constexpr std::string_view head = "variant index 0 <= i < ";
        std::array<char, 64> buf{};
        std::size_t len = 0;
        for (char c : head) buf[len++] = c;
        char digits[24];
        std::size_t nd = 0;
        std::size_t n = N;
        do {
            digits[nd++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (nd > 0) buf[len++] = digits[--nd];
        return std::pair{buf, len};
    }
    // A static member, so the string_view below points into storage that lasts for the whole
    // program.
    static constexpr auto data = make();
    static constexpr std::string_view text{data.first.data(), data.second};
};
}  // namespace detail

template <std::size_t N>
constexpr std::string_view variant_range_text() {
    return detail::VariantRangeText<N>::text;
}

template <class T>
[[nodiscard]] bool read(Reader& r, T& v);

template <class V, std::size_t... Is>
bool read_variant(Reader& r, V& v, std::uint32_t index, std::index_sequence<Is...>) {
    bool ok = false;
    (void)((index == Is ? (ok = read(r, v.template emplace<Is>()), true) : false) || ...);
    return ok;
}

template <class T>
void write(Writer& w, const T& v);
template <class T>
[[nodiscard]] bool read(Reader& r, T& v);

// Rules are tried top to bottom. A hook wins over everything, bool is caught before the one-byte
// integer rule, and one-byte integers go out raw before the varint rules. A type that matches no
// rule fails to compile.
template <class T>
void write(Writer& w, const T& v) {
    using namespace detail;
    if constexpr (HasEncodeHook<T>) {
        bin_encode(w, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.u8(v ? 1 : 0);
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
        w.u8(static_cast<std::uint8_t>(v));
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        w.varint(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.zigzag(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.f64(v);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(fields::DescribedEnum<T>, "enumerations need an EnumDescription");
        // The enumerator's underlying value is written as the index. read rejects any index at or
        // past the count of names, so only enumerators numbered 0 to n-1 round-trip.
        w.varint(static_cast<std::uint32_t>(v));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, ArcStr>) {
        w.string(v.view());
    } else if constexpr (is_nonzero<T>) {
        write(w, v.get());
    } else if constexpr (is_specialization<T, std::optional>) {
        if (v) {
            w.u8(1);
            write(w, *v);
        } else {
            w.u8(0);
        }
    } else if constexpr (is_specialization<T, std::vector>) {
        w.length(v.size());
        // Byte vectors are copied in one block, giving the same bytes as writing each element
        // through the one-byte rule.
        if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            w.raw(v.data(), v.size());
        } else {
            for (const auto& e : v) write(w, e);
        }
    } else if constexpr (is_std_array<T>) {
        if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
            w.raw(v.data(), v.size());
        } else {
            for (const auto& e : v) write(w, e);
        }
    } else if constexpr (is_specialization<T, std::set>) {
        w.length(v.size());
        for (const auto& e : v) write(w, e);
    } else if constexpr (is_specialization<T, std::map>) {
        w.length(v.size());
        for (const auto& [k, val] : v) {
            write(w, k);
            write(w, val);
        }
    } else if constexpr (is_specialization<T, std::pair> || is_specialization<T, std::tuple>) {
        std::apply([&](const auto&... e) { (write(w, e), ...); }, v);
    } else if constexpr (is_specialization<T, std::variant>) {
        w.varint(static_cast<std::uint32_t>(v.index()));
        std::visit([&](const auto& alt) { write(w, alt); }, v);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
    } else if constexpr (fields::Described<T>) {
        // Transient fields are skipped here and in read alike, so the fields appear in declared
        // order with transients left out.
        fields::for_each_member(v, [&](const auto& f, const auto& m) {
            if (!f.transient) write(w, m);
        });
    } else if constexpr (std::is_empty_v<T>) {
        // a unit record: nothing
    } else {
        static_assert(sizeof(T) == 0, "no binary encoding for this type");
    }
}

template <class T>
bool read(Reader& r, T& v) {
    using namespace detail;
    // Same rule order as write, so each type is read by the rule that wrote it.
    if constexpr (HasDecodeHook<T>) {
        return bin_decode(r, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        std::uint8_t b;
        if (!r.u8(b)) return false;
        // Any byte other than 0 or 1 is refused, so each bool has exactly one encoding.
        if (b > 1) return r.fail(Error::invalid_bool(b));
        v = b == 1;
        return true;
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
        std::uint8_t b;
        if (!r.u8(b)) return false;
        v = static_cast<T>(b);
        return true;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        return r.varint_as(v);
    } else if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        U u;
        if (!r.varint_as(u)) return false;
        // Decoding happens in T's own unsigned width: the low bit picks the sign and the remaining
        // bits give the magnitude. Example: 5 gives 5 >> 1 = 2 with an all-ones mask, and 2 ^ ~0
        // is -3. Values too wide for T have already failed in varint_as.
        const U mask = (u & 1u) != 0 ? static_cast<U>(~U{0}) : U{0};
        v = static_cast<T>(static_cast<U>(static_cast<U>(u >> 1) ^ mask));
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        return r.f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return r.f64(v);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(fields::DescribedEnum<T>, "enumerations need an EnumDescription");
        constexpr std::size_t n = fields::EnumDescription<T>::names.size();
        std::uint32_t i;
        if (!r.varint_as(i)) return false;
        if (i >= n) return r.fail(Error::invalid_integer(i, variant_range_text<n>()));
        v = static_cast<T>(i);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.string(v);
    } else if constexpr (std::is_same_v<T, ArcStr>) {
        std::string_view s;
        if (!r.string_view(s)) return false;
        v = ArcStr(s);
        return true;
    } else if constexpr (is_nonzero<T>) {
        typename T::value_type raw{};
        if (!read(r, raw)) return false;
        auto nz = T::try_from(raw);
        // A raw value refused by try_from is reported as integer 0 together with the type's own
        // expected_text.
        if (!nz) return r.fail(Error::invalid_integer(0, T::expected_text));
        v = *nz;
        return true;
    } else if constexpr (is_specialization<T, std::optional>) {
        std::uint8_t tag;
        if (!r.u8(tag)) return false;
        if (tag == 0) {
            v.reset();
            return true;
        }
        if (tag != 1) return r.fail(Error::invalid_tag(tag));
        // The payload is default-constructed before decoding, so a nested failure leaves the
        // optional engaged with partial contents.
        v.emplace();
        return read(r, *v);
    } else if constexpr (is_specialization<T, std::vector>) {
        using E = typename T::value_type;
        std::size_t n;
        if (!r.length(n)) return false;
        // Cleared so a reused vector keeps no old elements; after a failure it holds the elements
        // decoded so far.
        v.clear();
        if constexpr (std::is_same_v<E, std::uint8_t>) {
            const std::uint8_t* p;
            // take checks n against both the input and the byte limit before anything is copied,
            // so a forged length fails without allocating.
            if (!r.take(n, p)) return false;
            v.assign(p, p + n);
            return true;
        } else {
            if constexpr (std::is_empty_v<E>) {
                // Elements of no bytes: a forged count would spin for ever.
                if (n > PREALLOCATION_LIMIT) return r.fail(Error::invalid_length(n, "a shorter sequence"));
            }
            v.reserve(prealloc_count<E>(n));
            for (std::size_t i = 0; i < n; ++i) {
                // Each slot is default-constructed by emplace_back and filled in place.
                if (!read(r, v.emplace_back())) return false;
            }
            return true;
        }
    } else if constexpr (is_std_array<T>) {
        if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
            const std::uint8_t* p;
            if (!r.take(v.size(), p)) return false;
            std::memcpy(v.data(), p, v.size());
            return true;
        } else {
            for (auto& e : v) {
                if (!read(r, e)) return false;
            }
            return true;
        }
    } else if constexpr (is_specialization<T, std::set>) {
        std::size_t n;
        if (!r.length(n)) return false;
        v.clear();
        for (std::size_t i = 0; i < n; ++i) {
            // Equal elements collapse, so the set can end smaller than the announced count.
            // Nothing is reserved here, because nodes are allocated one per decoded element.
            typename T::value_type e{};
            if (!read(r, e)) return false;
            v.insert(std::move(e));
        }
        return true;
    } else if constexpr (is_specialization<T, std::map>) {
        std::size_t n;
        if (!r.length(n)) return false;
        v.clear();
        for (std::size_t i = 0; i < n; ++i) {
            typename T::key_type k{};
            typename T::mapped_type val{};
            // Short-circuits, so the value is not read when its key has failed.
            if (!read(r, k) || !read(r, val)) return false;
            // A repeated key replaces the entry read before it.
            v.insert_or_assign(std::move(k), std::move(val));
        }
        return true;
    } else if constexpr (is_specialization<T, std::pair> || is_specialization<T, std::tuple>) {
        // The && fold stops at the first element that fails, leaving later elements untouched.
        return std::apply([&](auto&... e) { return (read(r, e) && ...); }, v);
    } else if constexpr (is_specialization<T, std::variant>) {
        constexpr std::size_t n = std::variant_size_v<T>;
        std::uint32_t i;
        if (!r.varint_as(i)) return false;
        // Checked here so that read_variant always receives an index that is in range.
        if (i >= n) return r.fail(Error::invalid_integer(i, variant_range_text<n>()));
        return read_variant(r, v, i, std::make_index_sequence<n>{});
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        return true;
    } else if constexpr (fields::Described<T>) {
        bool ok = true;
        // for_each_member cannot stop early, so `ok` keeps later fields from being read after a
        // failure.
        fields::for_each_member(v, [&](const auto& f, auto& m) {
            if (ok && !f.transient) ok = read(r, m);
        });
        return ok;
    } else if constexpr (std::is_empty_v<T>) {
        return true;
    } else {
        static_assert(sizeof(T) == 0, "no binary decoding for this type");
    }
}

// Encodes one value into a fresh buffer, or appends it to `out`.
template <class T>
void encode_into(std::vector<std::uint8_t>& out, const T& v) {
    Writer w(out);
    write(w, v);
}
template <class T>
std::vector<std::uint8_t> encode(const T& v) {
    std::vector<std::uint8_t> out;
    encode_into(out, v);
    return out;
}

// Decodes one complete item: the whole slice must be consumed.
template <class T>
std::expected<T, Error> decode(std::span<const std::uint8_t> bytes,
                               std::optional<std::size_t> byte_limit = std::nullopt) {
    Reader r(bytes, byte_limit);
    // T must be default-constructible; the value is filled in place.
    T v{};
    // A failing step has always recorded its error before returning false, so take_error finds
    // one.
    if (!read(r, v) || !r.finish()) return std::unexpected(r.take_error());
    return v;
}
template <class T>
std::expected<T, Error> decode_with_limit(std::span<const std::uint8_t> bytes, std::size_t byte_limit) {
    return decode<T>(bytes, byte_limit);
}

}  // namespace skarvelons::utils::encoding
