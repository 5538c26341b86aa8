/*
 * Declares the scalar writers and builds on them the generic write. It picks a form by
 * compile-time tests on the type and recurses into elements, members and alternatives. to_string
 * wraps it into a fresh string. A debug_fmt hook for the type wins over every built-in form, so a
 * type can replace even its record form. write_record and write_list hold the separators that
 * records and sequences share.
 */
#pragma once
// Debug texts for logs, walked from the field descriptions: a record prints
// as `Name { field: value, ... }`, a tuple record as `Name(value, ...)`, an
// enumeration variant by its name, sequences as [..], maps as {k: v},
// options as Some(..) or None, texts quoted with escapes, floats always
// with a fraction or an exponent (1.0, 0.5, 1e-7).
//
// A type with its own text provides, in its own namespace,
//   void debug_fmt(std::string& out, const T&);

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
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

namespace skarvelons::utils::debug {

void write_float(std::string& out, double v, bool is_f32);
// The one quoting of texts for debug forms and error messages: double quotes,
// with \" \\ \n \r \t \0 and \u{..} for the other control bytes.
void write_quoted(std::string& out, std::string_view text);
std::string quoted(std::string_view text);
void write_uint(std::string& out, std::uint64_t v);
void write_int(std::string& out, std::int64_t v);

namespace detail {

using traits::is_nonzero;
using traits::is_specialization;
using traits::is_std_array;

// The hook is found by argument-dependent lookup, so it has to live in the type's own namespace or
// be visible here.
template <class T>
concept HasDebugHook = requires(std::string& out, const T& v) { debug_fmt(out, v); };

}  // namespace detail

template <class T>
void write(std::string& out, const T& v);

namespace detail {

template <class T>
void write_record(std::string& out, std::string_view name, const T& v) {
    out += name;
    // A record without fields prints its name alone, with no braces or parentheses.
    if constexpr (fields::field_count<T>() == 0) {
        return;
    } else if constexpr (fields::TupleRecord<T>) {
        out += '(';
        bool first = true;
        // Tuple records leave out the field names, so a two-field record prints as Name(1, 2).
        fields::for_each_member(v, [&](const auto&, const auto& m) {
            if (!first) out += ", ";
            first = false;
            debug::write(out, m);
        });
        out += ')';
    } else {
        out += " { ";
        bool first = true;
        fields::for_each_member(v, [&](const auto& f, const auto& m) {
            if (!first) out += ", ";
            first = false;
            out += f.name;
            out += ": ";
            debug::write(out, m);
        });
        out += " }";
    }
}

template <class Range>
void write_list(std::string& out, const Range& r) {
    out += '[';
    bool first = true;
    for (const auto& e : r) {
        if (!first) out += ", ";
        first = false;
        debug::write(out, e);
    }
    out += ']';
}

}  // namespace detail

template <class T>
void write(std::string& out, const T& v) {
    using namespace detail;
    // The order of the tests settles overlaps. The hook is checked first, and bool comes before
    // the integral tests because bool is integral and would otherwise print as 0 or 1.
    if constexpr (HasDebugHook<T>) {
        debug_fmt(out, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        write_uint(out, v);
    } else if constexpr (std::is_integral_v<T>) {
        write_int(out, v);
    } else if constexpr (std::is_floating_point_v<T>) {
        // The value is passed widened, with a flag, so write_float can redo its range test and
        // shortest digits in float precision.
        write_float(out, static_cast<double>(v), std::is_same_v<T, float>);
    } else if constexpr (std::is_enum_v<T>) {
        out += fields::enum_name(v);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        write_quoted(out, v);
    } else if constexpr (std::is_same_v<T, ArcStr>) {
        write_quoted(out, v.view());
    } else if constexpr (is_nonzero<T>) {
        write_uint(out, v.get());
    } else if constexpr (is_specialization<T, std::optional>) {
        if (v) {
            out += "Some(";
            write(out, *v);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (is_specialization<T, std::vector> || is_std_array<T> || is_specialization<T, std::set>) {
        write_list(out, v);
    } else if constexpr (is_specialization<T, std::map>) {
        out += '{';
        bool first = true;
        for (const auto& [k, val] : v) {
            if (!first) out += ", ";
            first = false;
            write(out, k);
            out += ": ";
            write(out, val);
        }
        out += '}';
    } else if constexpr (is_specialization<T, std::pair> || is_specialization<T, std::tuple>) {
        out += '(';
        bool first = true;
        // The comma fold runs left to right and writes ", " before every element but the first, so
        // a pair prints as (1, 2).
        std::apply(
            [&](const auto&... e) {
                ((out += first ? "" : ", ", first = false, write(out, e)), ...);
            },
            v);
        out += ')';
    } else if constexpr (is_specialization<T, std::variant>) {
        std::visit(
            [&](const auto& alt) {
                using A = std::remove_cvref_t<decltype(alt)>;
                // A described, named alternative prints as a record under its variant name, and a
                // named one without a description prints as its bare name. Any other alternative
                // prints in its own form, with nothing saying which alternative it is.
                if constexpr (fields::Described<A> && fields::NamedVariant<A>) {
                    write_record(out, A::variant_name, alt);
                } else if constexpr (fields::NamedVariant<A>) {
                    out += A::variant_name;
                } else {
                    write(out, alt);
                }
            },
            v);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        out += "()";
    } else if constexpr (fields::Described<T>) {
        // Described types use type_name when they have one and variant_name otherwise.
        if constexpr (requires { T::type_name; }) {
            write_record(out, T::type_name, v);
        } else {
            write_record(out, T::variant_name, v);
        }
    } else {
        // The condition depends on T, so the assertion fires only when this branch is chosen,
        // which makes an unsupported type a compile error.
        static_assert(sizeof(T) == 0, "no debug text for this type");
    }
}

template <class T>
std::string to_string(const T& v) {
    std::string out;
    write(out, v);
    return out;
}

}  // namespace skarvelons::utils::debug
