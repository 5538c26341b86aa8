#pragma once
// An unsigned integer that is never 0. Readers refuse a 0 with their
// invalid-value error, naming `expected_text` as what they wanted.

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace skarvelons::utils {

template <class T>
    requires std::is_unsigned_v<T>
class NonZero {
public:
    using value_type = T;

    static constexpr std::string_view expected_text =
        sizeof(T) == 4 ? std::string_view{"a nonzero u32"}
        : sizeof(T) == 8 ? std::string_view{"a nonzero usize"}
                         : std::string_view{"a nonzero integer"};

    // Defaults to 1 so that a default-built record still holds a valid value.
    constexpr NonZero() = default;

    static constexpr std::optional<NonZero> try_from(T v) {
        if (v == 0) return std::nullopt;
        return NonZero(v);
    }
    // For values that cannot be 0 by construction; aborts on 0.
    static constexpr NonZero must(T v) {
        if (v == 0) __builtin_trap();
        return NonZero(v);
    }

    constexpr T get() const { return value_; }
    friend constexpr bool operator==(const NonZero&, const NonZero&) = default;

private:
    constexpr explicit NonZero(T v) : value_(v) {}
    T value_ = 1;
};

using NonZeroU32 = NonZero<std::uint32_t>;
using NonZeroU64 = NonZero<std::uint64_t>;

}  // namespace skarvelons::utils
