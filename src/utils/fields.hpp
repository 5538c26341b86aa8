#pragma once
// One description per record: a record lists its fields once, and every
// format (binary encoding, configuration notation, settings writer, debug
// text) walks that list instead of being written by hand per record.
//
//   struct Lobby {
//       float time = 0.0f;
//       bool reset_if_no_players = true;
//       static constexpr std::string_view type_name = "Lobby";
//       static constexpr auto fields = std::tuple{
//           utils::fields::field("time", &Lobby::time),
//           utils::fields::field("reset_if_no_players", &Lobby::reset_if_no_players),
//       };
//   };
//
// A field made with `field` takes the default-constructed record's value when
// a reader does not find it; one made with `required` must be given. One made
// with `transient` lives only in memory: debug texts print it, the binary
// encoding skips it and its reader leaves the default value.
// Records with unnamed fields (tuple records such as Vec2) also declare
// `static constexpr bool tuple_record = true;`.
//
// Enumerations without data specialise `EnumDescription`:
//   template <> struct utils::fields::EnumDescription<PowerupType> {
//       static constexpr std::string_view type_name = "PowerupType";
//       static constexpr std::array names{"Speed"sv, "Reload"sv, ...};  // by index
//   };
// Enumerations with data are std::variant of described records; each
// alternative carries `static constexpr std::string_view variant_name`.
// An alternative with no fields is a unit variant (`Add`); a tuple record
// with one field a newtype variant (`Constant(0.5)`); a tuple record with
// several fields a tuple variant; a record with named fields a struct
// variant (`WhiteNoise(seed: 7)`). The enumeration names itself by
// specialising `VariantDescription`:
//   using Op = std::variant<op::Add, op::Constant, ...>;
//   template <> struct utils::fields::VariantDescription<Op> {
//       static constexpr std::string_view type_name = "Op";
//   };
// An enumeration that holds itself (a condition tree) or that must be a
// type of its own although its alternatives are shared with another one is
// a struct deriving from its std::variant, described the same way:
//   struct Condition : std::variant<FirstTo, And, ...> { using variant::variant; };
// A tuple record with one field that is still a tuple variant lists its
// other members as `transient` (they are not written).
// Reading these from the configuration notation: utils/notation/reader.hpp.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace skarvelons::utils::fields {

template <class T, class M>
struct Field {
    using record_type = T;
    using member_type = M;
    std::string_view name;
    M T::*ptr;
    bool required;
    bool transient;

    constexpr M& get(T& t) const { return t.*ptr; }
    constexpr const M& get(const T& t) const { return t.*ptr; }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*ptr) {
    return Field<T, M>{name, ptr, false, false};
}

template <class T, class M>
constexpr Field<T, M> required(std::string_view name, M T::*ptr) {
    return Field<T, M>{name, ptr, true, false};
}

template <class T, class M>
constexpr Field<T, M> transient(std::string_view name, M T::*ptr) {
    return Field<T, M>{name, ptr, false, true};
}

template <class T>
concept Described = requires { T::fields; };

template <class T>
concept TupleRecord = Described<T> && requires { requires T::tuple_record; };

template <class E>
struct EnumDescription;  // specialised per enumeration

template <class T>
concept NamedVariant = requires { T::variant_name; };

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires {
    EnumDescription<E>::type_name;
    EnumDescription<E>::names;
};

template <class V>
struct VariantDescription;  // specialised per enumeration with data

template <class V>
concept DescribedVariant = requires { VariantDescription<V>::type_name; };

template <class T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(T::fields)>>;
}

// Calls f(field) for every field in declared order.
template <Described T, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... fs) { (f(fs), ...); }, T::fields);
}

// Calls f(field, member) for every field of a value in declared order.
template <Described T, class F>
constexpr void for_each_member(T& value, F&& f) {
    std::apply([&](const auto&... fs) { (f(fs, value.*(fs.ptr)), ...); }, T::fields);
}
template <Described T, class F>
constexpr void for_each_member(const T& value, F&& f) {
    std::apply([&](const auto&... fs) { (f(fs, value.*(fs.ptr)), ...); }, T::fields);
}

template <DescribedEnum E>
constexpr std::string_view enum_name(E e) {
    constexpr auto& names = EnumDescription<E>::names;
    auto i = static_cast<std::size_t>(e);
    return i < names.size() ? names[i] : std::string_view{"?"};
}

}  // namespace skarvelons::utils::fields
