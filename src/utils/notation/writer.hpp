#pragma once
// The notation's pretty writer: the counterpart of reader.hpp over the same
// field descriptions, producing the layout of the client settings file.
//
//   auto text = notation::to_pretty_string(config);  // std::expected<std::string, std::string>
//
// Layout: a record opens with "(" and a line break, puts each field on a line
// of its own one indentation level deeper ("key: value,"; the last field has
// its comma too) and closes with ")" at the opening line's level; maps
// ("{...}") and lists ("[...]") do the same with their entries, and are "{}"
// and "[]" when empty. Tuples, arrays, tuple records and variant payloads
// stay on one line, "(a, b)", and add no indentation level. Record names
// are never written; a one-value wrapper record is "(value)". Enumeration
// values are bare names, a variant with data "Name(value)". Floats are the
// shortest text that reads back as the same value, never in exponent form,
// with ".0" on whole numbers. Strings are quoted with escapes.
//
// A type with rules of its own provides
//
//   bool write_notation(notation::Writer& w, const T& value);
//
// found by overload, as reader.hpp finds read_notation.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "utils/non_empty.hpp"
#include "utils/notation/reader.hpp"

namespace skarvelons::utils::notation {

struct PrettyOptions {
    std::string_view new_line = "\n";
    // One indentation level.
    std::string_view indent = "\t";
    // Levels of nesting allowed, counted as the reader counts them.
    std::size_t recursion_limit = 128;
};

class Writer;

template <class T>
concept CustomWrite = requires(Writer& w, const T& v) {
    { write_notation(w, v) } -> std::same_as<bool>;
};

class Writer {
public:
    explicit Writer(PrettyOptions options = {}) : opts_(options) {}

    template <class T>
    bool write(const T& value);

    // Pieces for writers of their own.
    void raw(std::string_view text) { out_ += text; }
    void write_bool(bool value) { raw(value ? "true" : "false"); }
    void write_float(float value);
    void write_float(double value);
    void write_str(std::string_view text);
    void write_char(char32_t c);
    // A list of the elements from `first` to `last`.
    template <class It>
    bool write_list(It first, It last);

    bool fail(std::string message);
    const std::optional<std::string>& error() const { return error_; }
    const std::string& text() const { return out_; }
    std::string take() && { return std::move(out_); }

private:
    template <class T>
    bool write_value(const T& value);
    bool enter();
    void leave() { --depth_; }
    void line_break() { raw(opts_.new_line); }
    void line_start() {
        for (std::size_t i = 0; i < level_; ++i) raw(opts_.indent);
    }
    // Opens a block ("(", "[" or "{") whose entries go on lines of their own.
    void open_block(std::string_view bracket) {
        raw(bracket);
        line_break();
        ++level_;
    }
    void close_block(std::string_view bracket) {
        --level_;
        line_start();
        raw(bracket);
    }
    template <class M>
    bool write_map(const M& map);
    template <class T>
    bool write_record_body(const T& value);
    template <class T>
    bool write_record_elements(const T& value);
    template <class A>
    bool write_alternative(const A& alt);

    PrettyOptions opts_;
    std::string out_;
    std::optional<std::string> error_;
    std::size_t depth_ = 0;
    std::size_t level_ = 0;
};

template <class T>
std::expected<std::string, std::string> to_pretty_string(const T& value, const PrettyOptions& options = {}) {
    Writer w(options);
    if (!w.write(value)) return std::unexpected(*w.error());
    return std::move(w).take();
}

template <class T>
bool Writer::write(const T& value) {
    return write_value(value);
}

template <class It>
bool Writer::write_list(It first, It last) {
    if (!enter()) return false;
    if (first == last) {
        raw("[]");
    } else {
        open_block("[");
        for (; first != last; ++first) {
            line_start();
            if (!write(*first)) return false;
            raw(",");
            line_break();
        }
        close_block("]");
    }
    leave();
    return true;
}

template <class M>
bool Writer::write_map(const M& map) {
    if (!enter()) return false;
    if (map.empty()) {
        raw("{}");
    } else {
        open_block("{");
        for (const auto& [key, value] : map) {
            line_start();
            if (!write(key)) return false;
            raw(": ");
            if (!write(value)) return false;
            raw(",");
            line_break();
        }
        close_block("}");
    }
    leave();
    return true;
}

template <class T>
bool Writer::write_record_body(const T& value) {
    constexpr auto idx = detail::written_fields<T>();
    if (!enter()) return false;
    if constexpr (idx.size() == 0) {
        raw("()");
    } else {
        open_block("(");
        bool ok = true;
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            ((ok = ok && [&] {
                  constexpr auto& f = std::get<idx[K]>(T::fields);
                  line_start();
                  raw(f.name);
                  raw(": ");
                  if (!write(value.*(f.ptr))) return false;
                  raw(",");
                  line_break();
                  return true;
              }()),
             ...);
        }(std::make_index_sequence<idx.size()>{});
        if (!ok) return false;
        close_block(")");
    }
    leave();
    return true;
}

// "(a, b)" from the written fields of a tuple record.
template <class T>
bool Writer::write_record_elements(const T& value) {
    constexpr auto idx = detail::written_fields<T>();
    if (!enter()) return false;
    raw("(");
    bool ok = true;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((ok = ok && (K == 0 || (raw(", "), true)) && write(value.*(std::get<idx[K]>(T::fields).ptr))), ...);
    }(std::make_index_sequence<idx.size()>{});
    if (!ok) return false;
    raw(")");
    leave();
    return true;
}

template <class A>
bool Writer::write_alternative(const A& alt) {
    namespace f = utils::fields;
    raw(A::variant_name);
    if constexpr (!f::Described<A>) {
        return true;
    } else if constexpr (!f::TupleRecord<A> && f::field_count<A>() == 0) {
        return true;
    } else if constexpr (f::TupleRecord<A> && f::field_count<A>() == 1) {
        if (!enter()) return false;
        raw("(");
        if (!write(alt.*(std::get<0>(A::fields).ptr))) return false;
        raw(")");
        leave();
        return true;
    } else if constexpr (f::TupleRecord<A>) {
        return write_record_elements(alt);
    } else {
        return write_record_body(alt);
    }
}

template <class T>
bool Writer::write_value(const T& value) {
    namespace f = utils::fields;
    if constexpr (CustomWrite<T>) {
        return write_notation(*this, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        write_bool(value);
        return true;
    } else if constexpr (std::is_same_v<T, char32_t>) {
        write_char(value);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        raw(fmt::format("{}", +value));
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        write_float(value);
        return true;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        write_str(value);
        return true;
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        raw("()");
        return true;
    } else if constexpr (detail::is_optional<T>) {
        if (!value) {
            raw("None");
            return true;
        }
        if (!enter()) return false;
        raw("Some(");
        if (!write(*value)) return false;
        raw(")");
        leave();
        return true;
    } else if constexpr (detail::is_vector<T> || detail::is_set<T>) {
        return write_list(value.begin(), value.end());
    } else if constexpr (detail::is_map<T>) {
        return write_map(value);
    } else if constexpr (detail::is_array<T> || detail::is_tuple<T>) {
        if (!enter()) return false;
        raw("(");
        bool ok = true;
        std::size_t i = 0;
        std::apply([&](const auto&... e) { ((ok = ok && (i++ == 0 || (raw(", "), true)) && write(e)), ...); },
                   value);
        if (!ok) return false;
        raw(")");
        leave();
        return true;
    } else if constexpr (f::DescribedEnum<T>) {
        raw(f::enum_name(value));
        return true;
    } else if constexpr (f::DescribedVariant<T>) {
        using Base = detail::variant_base_t<T>;
        if (!enter()) return false;
        const bool ok = std::visit([&](const auto& alt) { return write_alternative(alt); },
                                   static_cast<const Base&>(value));
        if (!ok) return false;
        leave();
        return true;
    } else if constexpr (f::TupleRecord<T>) {
        if constexpr (f::field_count<T>() == 1) {
            if (!enter()) return false;
            raw("(");
            if (!write(value.*(std::get<0>(T::fields).ptr))) return false;
            raw(")");
            leave();
            return true;
        } else {
            return write_record_elements(value);
        }
    } else if constexpr (f::Described<T>) {
        return write_record_body(value);
    } else {
        static_assert(detail::dependent_false<T>, "no notation writer for this type");
    }
}

// Writers of the capped and checked utility types.

template <std::size_t N>
bool write_notation(Writer& w, const utils::max_len::MaxLenString<N>& value) {
    w.write_str(value.view());
    return true;
}

template <std::size_t N>
bool write_notation(Writer& w, const utils::max_len::MaxLenArcStr<N>& value) {
    w.write_str(value.view());
    return true;
}

template <class T>
bool write_notation(Writer& w, const utils::NonZero<T>& value) {
    return w.write(value.get());
}

template <class T>
bool write_notation(Writer& w, const utils::NonEmpty<T>& value) {
    const auto all = value.to_vector();
    return w.write_list(all.begin(), all.end());
}

}  // namespace skarvelons::utils::notation
