/*
 * Declares the Reader and the templates that drive it. read() dispatches on the type in
 * read_value, descends through list, map, tuple, record and variant readers that share one
 * bracket-and-comma loop, and ends each value with an optional check_notation call. The
 * compile-time helpers in detail turn field descriptions into index arrays, so runtime positions
 * can be mapped onto fields. One flag, newtype_variant_, passes from a newtype variant to the next
 * value read, and composite readers take or clear it; this is what lets an unwrapped variant share
 * its parentheses with the inner value. from_bytes runs begin, read and finish in that order.
 */
#pragma once
// The configuration notation reader: one generic recursive-descent reader
// that reads any value from the field descriptions of utils/fields.hpp.
//
//   auto config = notation::from_bytes<Config>(text);  // std::expected<Config, Error>
//
// What a type is read as follows from its description: a record with named
// fields, a tuple record (a newtype record when it has one field), an
// enumeration (EnumDescription) or an enumeration with data (a std::variant,
// or a struct deriving from one, with VariantDescription), an option, a list
// (std::vector), a map (std::map), a tuple (std::tuple, std::pair) or an
// array (std::array), or a primitive. A type with rules of its own provides
//
//   bool read_notation(notation::Reader& r, T& out);
//
// found by overload (argument-dependent lookup, so it may live in the
// namespace of T or in this one); it reads with r.read(...) and refuses
// values with r.fail(...) or r.fail_invalid_value(...). A record with rules
// across its fields provides
//
//   std::optional<std::string> check_notation(const T& value);
//
// the same way; a text it returns refuses the value just read, at the
// position after it.
//
// Nesting is limited (128 levels by default) and checked before the reader
// goes one level deeper, so no input can exhaust the stack.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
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

#include <fmt/format.h>

#include "utils/arc_str.hpp"
#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "utils/non_empty.hpp"
#include "utils/nonzero.hpp"
#include "utils/notation/error.hpp"
#include "utils/notation/parser.hpp"
#include "utils/type_traits.hpp"

namespace skarvelons::utils::notation {

// Copied into the Reader. extensions seeds exts_, and begin() then adds the input's own extension
// lines, so an input cannot turn off an extension enabled here.
struct Options {
    // Levels of nesting allowed; entering one more is an error.
    std::size_t recursion_limit = 128;
    // Enabled before the input's own extension lines.
    Extensions extensions;
    // Keys a record does not know are skipped instead of refused (the client
    // settings file; world configurations refuse them).
    bool allow_unknown_keys = false;

    // How the client settings file is read: unknown keys are skipped with
    // their value, which must still be well-formed. (In every mode a map key
    // given twice keeps its last value.)
    static Options settings() {
        Options o;
        o.allow_unknown_keys = true;
        return o;
    }
};

class Reader;

// Tested first in read_value, so the built-in rules never handle a type that has its own
// read_notation, even when the type would match one of them.
template <class T>
concept CustomRead = requires(Reader& r, T& v) {
    { read_notation(r, v) } -> std::same_as<bool>;
};

// checked() applies this after the value has been read, both for read() and for each variant
// alternative. It never replaces the reading.
template <class T>
concept CheckedRead = requires(const T& v) {
    { check_notation(v) } -> std::same_as<std::optional<std::string>>;
};

namespace detail {

using traits::is_map;
using traits::is_optional;
using traits::is_set;
using traits::is_vector;
template <class T>
inline constexpr bool is_array = traits::is_std_array<T>;
template <class T>
inline constexpr bool is_tuple = traits::is_tuple_like<T>;

// The std::variant a described enumeration is (or derives from).
template <class... A>
std::variant<A...>* variant_base(std::variant<A...>*);
// variant_base is only named inside decltype and has no definition. Passing a V* lets the
// derived-to-base pointer conversion find the std::variant that V is or derives from.
template <class V>
using variant_base_t = std::remove_pointer_t<decltype(variant_base(static_cast<V*>(nullptr)))>;

// A field description with no transient member counts as written.
template <class F>
constexpr bool is_transient(const F& f) {
    if constexpr (requires { f.transient; }) {
        return f.transient;
    } else {
        return false;
    }
}

// Indexes of the fields that the notation writes (not transient), in order.
template <class T>
constexpr auto written_fields() {
    // Makes two passes over the same tuple. The first counts the written fields so that the array
    // size is a constant, and the second fills the array. For fields (a, b transient, c) the
    // result is {0, 2}.
    constexpr std::size_t n = [] {
        std::size_t count = 0;
        std::apply([&](const auto&... f) { ((count += is_transient(f) ? 0 : 1), ...); }, T::fields);
        return count;
    }();
    std::array<std::size_t, n> out{};
    std::size_t k = 0, i = 0;
    std::apply([&](const auto&... f) { ((is_transient(f) ? void(++i) : void(out[k++] = i++)), ...); },
               T::fields);
    return out;
}

template <class T>
constexpr std::size_t written_count() {
    return written_fields<T>().size();
}

// Elements from this index on may be left out of a tuple record.
template <class T>
constexpr std::size_t required_prefix() {
    // Returns one past the position, among written fields, of the last required field. Every
    // earlier field must be present even when it is optional itself. For written fields required,
    // optional, required, optional the result is 3, so only the last may be left out; with no
    // required field it is 0.
    constexpr auto idx = written_fields<T>();
    std::size_t n = 0;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((std::get<idx[K]>(T::fields).required ? void(n = K + 1) : void()), ...);
    }(std::make_index_sequence<idx.size()>{});
    return n;
}

// Calls f(std::integral_constant<std::size_t, I>) for the I that equals i.
template <std::size_t N, class F>
bool with_index(std::size_t i, F&& f) {
    // The fold over || stops at the matching I. When i is N or more, f is never called and false
    // is returned; the readers pass only i below N.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool result = false;
        (void)((i == I ? (result = f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
        return result;
    }(std::make_index_sequence<N>{});
}

// Makes the static_assert in read_value depend on T, so it fires only for a type that reaches the
// final branch.
template <class T>
inline constexpr bool dependent_false = false;

}  // namespace detail

// Holds the parser, the first error, the nesting depth and the extension flags for one input.
// leave() runs only on success paths, so a false return leaves depth_ raised, and reading does not
// go on after it.
class Reader {
public:
    Reader(std::string_view input, Options options)
        : p_(input), opts_(options), exts_(options.extensions) {}

    // Skips leading whitespace and comments and reads the extension lines.
    bool begin();
    // After the root value: nothing but whitespace and comments may follow.
    bool finish();

    // Every nested value goes through here, so a check_notation for an element type applies to
    // each element. When reading fails, the check is not run.
    template <class T>
    bool read(T& out) {
        return read_value(out) && checked(out);
    }

    // Refuse the value just read with a text of its own ("string too long").
    bool fail(std::string message) { return p_.fail(std::move(message)); }
    // "Expected <expected> but found <found> instead".
    bool fail_invalid_value(std::string_view expected, std::string_view found);

    // Gives custom readers the byte-level reader directly. Reads made through it do not pass the
    // depth check in enter().
    Parser& parser() { return p_; }
    const Extensions& extensions() const { return exts_; }
    const std::optional<Error>& error() const { return p_.error(); }

private:
    template <class T>
    bool read_value(T& out);
    template <class T>
    bool checked(const T& value);
    bool enter();
    void leave() { --depth_; }
    // One-shot: returns the flag and clears it, so only the first reader that takes it sees it
    // set.
    bool take_newtype_variant() { return std::exchange(newtype_variant_, false); }
    bool has_element(bool had_comma, int terminator, bool& has);
    bool colon();
    bool struct_name(std::string_view name, bool tuple_like);
    bool unknown_variant(std::string_view found, std::string_view enum_name,
                         std::span<const std::string_view> names);
    bool read_unit();
    bool skip_any();
    bool skip_any_struct();
    bool skip_number();

    template <class T>
    bool read_option(std::optional<T>& out);
    template <class V>
    bool read_list(V& out);
    template <class S>
    bool read_set(S& out);
    template <class M>
    bool read_map(M& out);
    template <class ReadElement, class ExpectedText>
    bool tuple_body(std::size_t count, std::size_t min_count, bool unwrapped,
                    ExpectedText&& expected_text, ReadElement&& read_element);
    template <class T>
    bool read_tuple(T& out);
    template <class T, std::size_t N>
    bool read_array(std::array<T, N>& out);
    template <class T>
    bool read_record_elements(T& out, bool unwrapped, const auto& expected_text);
    template <class T>
    bool read_tuple_record(T& out);
    template <class T>
    bool read_newtype(T& out);
    template <class T>
    bool read_record(T& out);
    template <class T>
    bool record_body(T& out, bool unwrapped, std::string_view outer, std::string_view paren_name);
    template <class T>
    bool record_fields(T& out, std::string_view outer);
    template <class E>
    bool read_unit_enum(E& out);
    template <class V>
    bool read_variant(V& out);
    template <class A>
    bool read_alternative(A& alt, std::string_view enum_name);
    template <class A>
    bool read_alternative_value(A& alt, std::string_view enum_name);

    Parser p_;
    Options opts_;
    Extensions exts_;
    // The current nesting. enter() raises it and leave() lowers it after each successful nested
    // read.
    std::size_t depth_ = 0;
    // Set while reading the value of a newtype variant under
    // unwrap_variant_newtypes: a record, tuple record or tuple there is
    // written without its own name and parentheses.
    bool newtype_variant_ = false;
    // Set together with the flag in read_alternative_value. read_record uses it so that errors
    // about the fields of an unwrapped record name the variant.
    std::string_view newtype_variant_name_;
};

// Reads one value of type T from the whole input.
template <class T>
std::expected<T, Error> from_bytes(std::string_view input, const Options& options = {}) {
    // The value is default-constructed and filled in place. Every false return has an error
    // recorded by the parser, and the unexpected result carries that error.
    Reader reader(input, options);
    T value{};
    if (reader.begin() && reader.read(value) && reader.finish()) return value;
    return std::unexpected(*reader.error());
}

template <class T>
bool Reader::checked(const T& value) {
    if constexpr (CheckedRead<T>) {
        if (auto refusal = check_notation(value)) return fail(std::move(*refusal));
    }
    return true;
}

template <class T>
bool Reader::read_value(T& out) {
    namespace f = utils::fields;
    // Order matters here. A custom reader wins over everything. bool and char32_t are integral
    // types, so they are tested before is_integral_v, which would read them as numbers.
    if constexpr (CustomRead<T>) {
        return read_notation(*this, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return p_.boolean(out);
    } else if constexpr (std::is_same_v<T, char32_t>) {
        return p_.character(out);
    } else if constexpr (std::is_integral_v<T>) {
        return p_.integer(out);
    } else if constexpr (std::is_floating_point_v<T>) {
        return p_.floating(out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return p_.string(out);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        return read_unit();
    } else if constexpr (detail::is_optional<T>) {
        return read_option(out);
    } else if constexpr (detail::is_vector<T>) {
        return read_list(out);
    } else if constexpr (detail::is_set<T>) {
        return read_set(out);
    } else if constexpr (detail::is_map<T>) {
        return read_map(out);
    } else if constexpr (detail::is_array<T>) {
        return read_array(out);
    } else if constexpr (detail::is_tuple<T>) {
        return read_tuple(out);
    } else if constexpr (f::DescribedEnum<T>) {
        return read_unit_enum(out);
    } else if constexpr (f::DescribedVariant<T>) {
        return read_variant(out);
    } else if constexpr (f::TupleRecord<T>) {
        if constexpr (f::field_count<T>() == 1) {
            return read_newtype(out);
        } else {
            return read_tuple_record(out);
        }
    } else if constexpr (f::Described<T>) {
        return read_record(out);
    } else {
        static_assert(detail::dependent_false<T>, "no notation reader for this type");
    }
}

template <class T>
bool Reader::read_option(std::optional<T>& out) {
    // An option is never written in the unwrapped form, so a pending flag is cleared. Left set, it
    // would make an inner record read without its parentheses.
    newtype_variant_ = false;
    if (p_.consume("None")) {
        out.reset();
        return true;
    }
    // Written as Some(value) with an optional trailing comma. The inner value counts as one
    // nesting level.
    if (p_.consume("Some")) {
        if (!p_.skip_ws()) return false;
        if (p_.consume("(")) {
            if (!p_.skip_ws() || !enter()) return false;
            if (!read(out.emplace())) return false;
            leave();
            bool had_comma = false;
            if (!p_.comma(had_comma)) return false;
            return p_.consume(")") || fail("Expected closing `)`");
        }
    }
    // When neither form is present and implicit_some is on, the value itself is read as present.
    // For std::optional<int>, the input 5 gives 5, and None still reads as absent because it is
    // tried first.
    if (!exts_.implicit_some) return fail("Expected option");
    if (!enter()) return false;
    if (!read(out.emplace())) return false;
    leave();
    return true;
}

template <class V>
bool Reader::read_list(V& out) {
    newtype_variant_ = false;
    if (!p_.consume("[")) return fail("Expected opening `[`");
    if (!enter()) return false;
    // The output is cleared first, so reading into a filled container replaces its contents.
    out.clear();
    bool had_comma = true;
    for (;;) {
        bool has = false;
        if (!has_element(had_comma, ']', has)) return false;
        if (!has) break;
        // Each element is default-constructed in place and then read, so a failed element leaves a
        // partial entry behind.
        if (!read(out.emplace_back())) return false;
        if (!p_.comma(had_comma)) return false;
    }
    leave();
    if (!p_.skip_ws()) return false;
    return p_.consume("]") || fail("Expected closing `]`");
}

// A set is written as a list; an element given twice counts once.
template <class S>
bool Reader::read_set(S& out) {
    // Read as a vector first; building the set from it merges repeated elements.
    std::vector<typename S::value_type> items;
    if (!read_list(items)) return false;
    out = S(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return true;
}

template <class M>
bool Reader::read_map(M& out) {
    newtype_variant_ = false;
    if (!p_.consume("{")) return fail("Expected opening `{`");
    if (!enter()) return false;
    out.clear();
    bool had_comma = true;
    for (;;) {
        bool has = false;
        if (!has_element(had_comma, '}', has)) return false;
        if (!has) break;
        // A key can be of any readable type, such as a record or an enum. Each key and each value
        // is built fresh, then moved in, replacing the value of an equal key.
        typename M::key_type key{};
        if (!read(key) || !colon()) return false;
        typename M::mapped_type value{};
        if (!read(value)) return false;
        out.insert_or_assign(std::move(key), std::move(value));
        if (!p_.comma(had_comma)) return false;
    }
    leave();
    if (!p_.skip_ws()) return false;
    return p_.consume("}") || fail("Expected closing `}`");
}

template <class ReadElement, class ExpectedText>
bool Reader::tuple_body(std::size_t count, std::size_t min_count, bool unwrapped,
                        ExpectedText&& expected_text, ReadElement&& read_element) {
    // When unwrapped, the surrounding newtype variant supplies the parentheses, so neither the
    // opening nor the closing one is taken here.
    if (!unwrapped && !p_.consume("(")) return fail("Expected opening `(`");
    if (!enter()) return false;
    bool had_comma = true;
    for (std::size_t i = 0; i < count; ++i) {
        bool has = false;
        if (!has_element(had_comma, ')', has)) return false;
        // Running out of elements is fine once min_count have been read; otherwise the error gives
        // the number found. With count 3 and min_count 2, "(1)" fails after one element, while
        // "(1, 2)" stops cleanly before the optional third.
        if (!has) {
            if (i >= min_count) break;
            return fail("Expected " + expected_text() + " but found " + elements_text(i));
        }
        if (!read_element(i) || !p_.comma(had_comma)) return false;
    }
    leave();
    // After count elements only the closing parenthesis may follow, so an extra element fails with
    // "Expected closing `)`".
    if (!p_.skip_ws()) return false;
    return unwrapped || p_.consume(")") || fail("Expected closing `)`");
}

template <class T>
bool Reader::read_tuple(T& out) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    // Tuples and arrays accept the unwrapped form too. Every element is required, so min_count
    // equals the size.
    const bool unwrapped = take_newtype_variant();
    return tuple_body(
        n, n, unwrapped, [] { return fmt::format("a tuple of size {}", std::size_t{n}); },
        [&](std::size_t i) {
            // with_index turns the runtime position into the constant that std::get needs.
            return detail::with_index<n>(i, [&](auto I) { return read(std::get<I()>(out)); });
        });
}

template <class T, std::size_t N>
bool Reader::read_array(std::array<T, N>& out) {
    const bool unwrapped = take_newtype_variant();
    return tuple_body(
        N, N, unwrapped, [] { return fmt::format("an array of length {}", std::size_t{N}); },
        [&](std::size_t i) { return read(out[i]); });
}

template <class T>
bool Reader::read_record_elements(T& out, bool unwrapped, const auto& expected_text) {
    // Positions count written fields only, so the i-th element fills field idx[i]. Transient
    // fields are never read and keep the value they had.
    constexpr auto idx = detail::written_fields<T>();
    return tuple_body(idx.size(), detail::required_prefix<T>(), unwrapped, expected_text,
                      [&](std::size_t i) {
                          return detail::with_index<idx.size()>(i, [&](auto K) {
                              return read(out.*(std::get<idx[K()]>(T::fields).ptr));
                          });
                      });
}

template <class T>
bool Reader::read_tuple_record(T& out) {
    // Unwrapped, a tuple record has no name and no parentheses. Otherwise its name is optional.
    const bool unwrapped = take_newtype_variant();
    if (!unwrapped && (!struct_name(T::type_name, true) || !p_.skip_ws())) return false;
    return read_record_elements(out, unwrapped, [] {
        constexpr std::size_t n = detail::written_count<T>();
        return fmt::format("tuple struct {} with {} element{}", T::type_name, n, n == 1 ? "" : "s");
    });
}

template <class T>
bool Reader::read_newtype(T& out) {
    auto& inner = out.*(std::get<0>(T::fields).ptr);
    // take_newtype_variant is evaluated first, so a pending flag is cleared here in every case. In
    // both cases the inner value is read bare and still counts one nesting level.
    if (take_newtype_variant() || exts_.unwrap_newtypes) {
        if (!enter() || !read(inner)) return false;
        leave();
        return true;
    }
    // The written form is Name(value) with the name optional, for example Name(5) or (5), and an
    // optional trailing comma.
    if (!struct_name(T::type_name, false) || !p_.skip_ws()) return false;
    if (!p_.consume("(")) return fail("Expected opening `(` for struct " + identifier_text(T::type_name));
    if (!p_.skip_ws() || !enter() || !read(inner)) return false;
    leave();
    bool had_comma = false;
    if (!p_.comma(had_comma)) return false;
    return p_.consume(")") || fail("Expected closing `)`");
}

template <class T>
bool Reader::read_record(T& out) {
    const bool unwrapped = take_newtype_variant();
    // Unwrapped, the fields sit directly inside the variant's parentheses, and errors about fields
    // name the variant. Under unwrap_variant_newtypes, Variant(x: 1) reads a record without the
    // record's own name or parentheses.
    if (unwrapped) return record_body(out, true, newtype_variant_name_, T::type_name);
    if (!struct_name(T::type_name, false) || !p_.skip_ws()) return false;
    return record_body(out, false, T::type_name, T::type_name);
}

template <class T>
bool Reader::record_body(T& out, bool unwrapped, std::string_view outer,
                         std::string_view paren_name) {
    if (!unwrapped && !p_.consume("(")) {
        // An empty paren_name comes from struct variants, whose name read_variant has already
        // read.
        if (paren_name.empty()) return fail("Expected opening `(`");
        return fail("Expected opening `(` for struct " + identifier_text(paren_name));
    }
    if (!enter() || !record_fields(out, outer)) return false;
    leave();
    if (!p_.skip_ws()) return false;
    return unwrapped || p_.consume(")") || fail("Expected closing `)`");
}

template <class T>
bool Reader::record_fields(T& out, std::string_view outer) {
    constexpr std::size_t n = utils::fields::field_count<T>();
    // Indexed by declaration position over all fields, transient ones included.
    std::array<bool, n> seen{};
    // Skipped keys are refused twice as well; views into the text being read.
    std::vector<std::string_view> unknown_seen;
    // Visits every field with its index as a constant, because the field types differ and std::get
    // needs the constant.
    const auto for_each = [](auto&& f) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f(std::integral_constant<std::size_t, I>{}), ...);
        }(std::make_index_sequence<n>{});
    };
    bool had_comma = true;
    for (;;) {
        bool has = false;
        if (!has_element(had_comma, ')', has)) return false;
        if (!has) break;
        std::string_view key;
        if (!p_.identifier(key)) return false;
        bool known = false;
        bool ok = true;
        // Only non-transient fields can match, so a key naming a transient field counts as
        // unknown. known stops any later field from taking the same key.
        for_each([&](auto I) {
            constexpr auto& f = std::get<I()>(T::fields);
            if constexpr (!detail::is_transient(f)) {
                if (known || f.name != key) return;
                known = true;
                if (seen[I()]) {
                    ok = fail(fmt::format("Unexpected duplicate field {} in {}", identifier_text(f.name),
                                          identifier_text(outer)));
                    return;
                }
                seen[I()] = true;
                ok = colon() && read(out.*(f.ptr));
            }
        });
        if (!ok) return false;
        // Refused with the list of written field names, or, when unknown keys are allowed, checked
        // against earlier unknown keys and skipped with their value.
        if (!known) {
            if (!opts_.allow_unknown_keys) {
                constexpr auto idx = detail::written_fields<T>();
                std::array<std::string_view, idx.size()> names{};
                [&]<std::size_t... K>(std::index_sequence<K...>) {
                    ((names[K] = std::get<idx[K]>(T::fields).name), ...);
                }(std::make_index_sequence<idx.size()>{});
                return fail(fmt::format("Unexpected field named {} in {}, {}", identifier_text(key),
                                        identifier_text(outer), one_of_text(names, "fields")));
            }
            if (std::find(unknown_seen.begin(), unknown_seen.end(), key) != unknown_seen.end()) {
                return fail(fmt::format("Unexpected duplicate field {} in {}", identifier_text(key),
                                        identifier_text(outer)));
            }
            unknown_seen.push_back(key);
            if (!colon() || !skip_any()) return false;
        }
        if (!p_.comma(had_comma)) return false;
    }
    std::string_view missing;
    // Only the first missing required field, in declaration order, is reported. Fields that were
    // left out and are not required keep the value they had before reading.
    for_each([&](auto I) {
        constexpr auto& f = std::get<I()>(T::fields);
        if (missing.empty() && f.required && !detail::is_transient(f) && !seen[I()]) missing = f.name;
    });
    if (!missing.empty()) {
        return fail(fmt::format("Unexpected missing field {} in {}", identifier_text(missing),
                                identifier_text(outer)));
    }
    return true;
}

template <class E>
bool Reader::read_unit_enum(E& out) {
    using D = utils::fields::EnumDescription<E>;
    newtype_variant_ = false;
    // The enum counts as one level even though it holds no nested value. leave runs only when a
    // name matches.
    if (!enter() || !p_.skip_ws()) return false;
    std::string_view name;
    if (!p_.identifier(name)) return false;
    for (std::size_t i = 0; i < D::names.size(); ++i) {
        if (D::names[i] == name) {
            // The enumerator's value is its position in D::names, so the third name gives
            // static_cast<E>(2).
            out = static_cast<E>(i);
            leave();
            return true;
        }
    }
    return unknown_variant(name, D::type_name, D::names);
}

template <class V>
bool Reader::read_variant(V& out) {
    using Base = detail::variant_base_t<V>;
    constexpr std::size_t n = std::variant_size_v<Base>;
    constexpr std::string_view enum_name = utils::fields::VariantDescription<V>::type_name;
    // Each alternative type supplies its variant_name. The array is built once, in alternative
    // order.
    static constexpr auto names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, n>{std::variant_alternative_t<I, Base>::variant_name...};
    }(std::make_index_sequence<n>{});

    newtype_variant_ = false;
    if (!enter() || !p_.skip_ws()) return false;
    std::string_view name;
    if (!p_.identifier(name)) return false;
    std::size_t index = n;
    // There is no early break, so when two alternatives share a name the last one is chosen.
    for (std::size_t i = 0; i < n; ++i) {
        if (names[i] == name) index = i;
    }
    if (index == n) return unknown_variant(name, enum_name, names);
    const bool ok = detail::with_index<n>(index, [&](auto I) {
        // emplace replaces the alternative that out held with a default-constructed one, which is
        // then read in place. The cast reaches the std::variant base when V derives from it.
        auto& alt = static_cast<Base&>(out).template emplace<I()>();
        return read_alternative(alt, enum_name);
    });
    if (!ok) return false;
    leave();
    return true;
}

template <class A>
bool Reader::read_alternative(A& alt, std::string_view enum_name) {
    // Alternatives are read here rather than through read(), so their check_notation is applied
    // explicitly.
    return read_alternative_value(alt, enum_name) && checked(alt);
}

template <class A>
bool Reader::read_alternative_value(A& alt, std::string_view enum_name) {
    namespace f = utils::fields;
    // A type with no description is a unit variant, and nothing follows its name.
    if constexpr (!f::Described<A>) {
        return true;
    } else if constexpr (!f::TupleRecord<A> && f::field_count<A>() == 0) {
        return true;
    } else if constexpr (f::TupleRecord<A> && f::field_count<A>() == 1) {
        if (!p_.skip_ws()) return false;
        if (!p_.consume("(")) return fail("Expected opening `(`");
        if (!p_.skip_ws()) return false;
        // The flag hands the unwrapped form to the next reader. It is cleared after the read
        // because readers of primitives never take it, and a leftover flag would unwrap the next
        // record that is read.
        newtype_variant_ = exts_.unwrap_variant_newtypes;
        newtype_variant_name_ = A::variant_name;
        if (!enter() || !read(alt.*(std::get<0>(A::fields).ptr))) return false;
        leave();
        newtype_variant_ = false;
        bool had_comma = false;
        if (!p_.comma(had_comma)) return false;
        return p_.consume(")") || fail("Expected closing `)`");
    } else if constexpr (f::TupleRecord<A>) {
        if (!p_.skip_ws()) return false;
        // The variant name is already read, so only the parenthesized elements follow, as in
        // Move(1, 2). Errors name the enum and the variant.
        return read_record_elements(alt, false, [enum_name] {
            constexpr std::size_t n = detail::written_count<A>();
            return fmt::format("tuple variant {}::{} with {} element{}", enum_name, A::variant_name, n,
                               n == 1 ? "" : "s");
        });
    } else {
        if (!p_.skip_ws()) return false;
        // A struct variant, written as Variant(x: 1, y: 2). Errors about its fields name the
        // variant.
        return record_body(alt, false, A::variant_name, "");
    }
}

// Readers of the capped and checked utility types.

template <class T>
bool read_notation(Reader& r, utils::NonZero<T>& out) {
    // The number is read with T's own rules first. Only then is zero refused, at the position just
    // after the number.
    T value{};
    if (!r.read(value)) return false;
    const auto checked = utils::NonZero<T>::try_from(value);
    if (!checked) {
        return r.fail_invalid_value(utils::NonZero<T>::expected_text,
                                    fmt::format("the unsigned integer `{}`", value));
    }
    out = *checked;
    return true;
}

template <std::size_t N>
bool read_notation(Reader& r, utils::max_len::MaxLenString<N>& out) {
    std::string text;
    if (!r.read(text)) return false;
    // try_new enforces the length limit, and its error text becomes the reader's failure.
    auto checked = utils::max_len::MaxLenString<N>::try_new(std::move(text));
    if (!checked) return r.fail(checked.error());
    out = std::move(*checked);
    return true;
}

template <std::size_t N>
bool read_notation(Reader& r, utils::max_len::MaxLenArcStr<N>& out) {
    std::string text;
    if (!r.read(text)) return false;
    // Works as for MaxLenString, but try_new gets a view of the local text, which lives until the
    // call returns.
    auto checked = utils::max_len::MaxLenArcStr<N>::try_new(std::string_view(text));
    if (!checked) return r.fail(checked.error());
    out = std::move(*checked);
    return true;
}

// A list that must hold at least one element.
template <class T>
bool read_notation(Reader& r, utils::NonEmpty<T>& out) {
    // Read as an ordinary list, with its bracket and nesting checks, then refused when empty. []
    // fails with "Expected a non-empty list but found an empty list instead".
    std::vector<T> items;
    if (!r.read(items)) return false;
    auto checked = utils::NonEmpty<T>::from_vector(std::move(items));
    if (!checked) return r.fail_invalid_value("a non-empty list", "an empty list");
    out = std::move(*checked);
    return true;
}

// Defined in reader.cpp.
bool read_notation(Reader& r, utils::ArcStr& out);

}  // namespace skarvelons::utils::notation
