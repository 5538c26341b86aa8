// Debug texts of operators, walked from the field descriptions.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "net/server/config/blocks/block_config.hpp"
#include "utils/float_text.hpp"

namespace skarvelons::net::server::config::blocks {
namespace {

namespace fields = utils::fields;

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsNonZero : std::false_type {};
template <class T>
struct IsNonZero<utils::NonZero<T>> : std::true_type {};

// A string in double quotes with the escapes of a debug text; bytes that are
// not UTF-8 show as \xNN.
void quoted(std::string& out, const std::string& s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\0': out += "\\0"; ++i; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Length and validity of one UTF-8 sequence.
        std::size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        if (c >= 0xf5) len = 0;
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
        }
        if (ok && len >= 3) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xe0 && c1 < 0xa0) ok = false;      // overlong
            if (c == 0xed && c1 >= 0xa0) ok = false;     // surrogate
            if (c == 0xf0 && c1 < 0x90) ok = false;      // overlong
            if (c == 0xf4 && c1 >= 0x90) ok = false;     // beyond U+10FFFF
        }
        if (!ok) {
            out += fmt::format("\\x{:02X}", c);
            ++i;
            continue;
        }
        out.append(s, i, len);
        i += len;
    }
    out += '"';
}

template <class T>
void value(std::string& out, const T& v);

template <class R>
void record_body(std::string& out, const R& r) {
    if constexpr (fields::TupleRecord<R>) {
        out += '(';
        bool first = true;
        fields::for_each_member(r, [&](const auto&, const auto& m) {
            if (!first) out += ", ";
            first = false;
            value(out, m);
        });
        out += ')';
    } else if constexpr (fields::field_count<R>() > 0) {
        out += " { ";
        bool first = true;
        fields::for_each_member(r, [&](const auto& f, const auto& m) {
            if (!first) out += ", ";
            first = false;
            out += f.name;
            out += ": ";
            value(out, m);
        });
        out += " }";
    }
}

template <class T>
void value(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        out += utils::float_debug(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        out += fmt::format("{}", v);
    } else if constexpr (IsNonZero<T>::value) {
        out += fmt::format("{}", v.get());
    } else if constexpr (std::is_same_v<T, std::string>) {
        quoted(out, v);
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            value(out, v[i]);
        }
        out += ']';
    } else if constexpr (IsPair<T>::value) {
        out += '(';
        value(out, v.first);
        out += ", ";
        value(out, v.second);
        out += ')';
    } else if constexpr (IsVariant<T>::value) {
        std::visit(
            [&](const auto& alt) {
                out += std::remove_cvref_t<decltype(alt)>::variant_name;
                record_body(out, alt);
            },
            v);
    } else {
        static_assert(fields::Described<T>, "no debug text for this type");
        out += T::type_name;
        record_body(out, v);
    }
}

}  // namespace

std::string op_text(const Op& op) {
    std::string out;
    value(out, op);
    return out;
}

}  // namespace skarvelons::net::server::config::blocks
