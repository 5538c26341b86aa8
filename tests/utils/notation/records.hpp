/*
 * Declares the records that the notation reader and writer tests run against. Each record names
 * itself through a static type_name, or a variant_name for a member of Cond. It lists its members
 * in a fields tuple of name and member-pointer entries made with required, field or transient.
 * Records flagged tuple_record are written as positional elements in parentheses, as the writer
 * test shows for Cmp as (GreaterEqual, 10). Cond joins the cond records in a std::variant, and the
 * specializations at the end supply the names for the two enums and for Cond.
 */
#pragma once
// Records that exercise every form the notation reader knows, independent of
// the world configuration.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "utils/nonzero.hpp"

namespace notation_test {

using skarvelons::utils::fields::field;
using skarvelons::utils::fields::required;
using skarvelons::utils::fields::transient;

// The text written and read for these enumerators comes from the EnumDescription specializations
// at the end, which list the names in this same order.
enum class Op : std::uint8_t { Less, LessEqual, Equal, NotEqual, GreaterEqual, Greater };
enum class Kind : std::uint8_t { Minimum, Maximum };

// Tuple record of two elements.
struct Cmp {
    Op op = Op::Less;
    std::int32_t value = 0;
    static constexpr std::string_view type_name = "Comparison";
    static constexpr bool tuple_record = true;
    // The names "0" and "1" stand for positions: as a tuple record Cmp is written without keys.
    static constexpr auto fields = std::tuple{required("0", &Cmp::op), required("1", &Cmp::value)};
};

struct Point {
    float x = 0, y = 0;
    // Although its entries are named x and y, Point is a tuple record and is written positionally,
    // as (1.0, -2.5) in the writer test.
    static constexpr std::string_view type_name = "Vec2";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("x", &Point::x), required("y", &Point::y)};
};

// Newtype records.
struct Rgb {
    std::array<std::uint8_t, 3> rgb{};
    static constexpr std::string_view type_name = "Colour";
    static constexpr bool tuple_record = true;
    // The single element is itself an array, so the writer test shows two sets of parentheses:
    // ((255, 63, 31)).
    static constexpr auto fields = std::tuple{required("0", &Rgb::rgb)};
};

struct Id {
    std::uint32_t value = 0;
    static constexpr std::string_view type_name = "TeamId";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Id::value)};
};

struct Inner {
    std::int32_t a = 0;
    bool b = false;
    static constexpr std::string_view type_name = "Inner";
    // b uses field, the form the settings test shows may be left out of the text (Lists::map),
    // whereas a missing required entry is reported as an error.
    static constexpr auto fields = std::tuple{required("a", &Inner::a), field("b", &Inner::b)};
};

// Declared ahead so cond::And can hold a std::vector<Cond> while Cond is still incomplete, which
// std::vector permits.
struct Cond;

namespace cond {
struct FirstTo {  // newtype variant
    Cmp cmp;
    static constexpr std::string_view variant_name = "FirstTo";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &FirstTo::cmp)};
};
struct LastWith {  // tuple variant of one written element
    Cmp cmp;
    std::set<std::uint32_t> last;
    static constexpr std::string_view variant_name = "LastWith";
    static constexpr bool tuple_record = true;
    static constexpr auto fields =
        std::tuple{required("0", &LastWith::cmp), transient("1", &LastWith::last)};
};
struct Extremum {  // struct variant
    Kind type = Kind::Minimum;
    bool exclusive = false;
    static constexpr std::string_view variant_name = "Extremum";
    static constexpr auto fields =
        std::tuple{required("type", &Extremum::type), required("exclusive", &Extremum::exclusive)};
};
struct And {  // newtype variant holding a list
    std::vector<Cond> conds;
    static constexpr std::string_view variant_name = "And";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &And::conds)};
};
struct Wrap {  // newtype variant holding a record
    Inner inner;
    static constexpr std::string_view variant_name = "Wrap";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Wrap::inner)};
};
struct Zone {  // tuple variant whose second element may be left out
    Point p;
    // Defaults to a set colour rather than to empty; an explicit nullopt is written as None, as in
    // Zone((1.0, -2.5), None).
    std::optional<Rgb> colour = Rgb{{1, 2, 3}};
    static constexpr std::string_view variant_name = "Zone";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Zone::p), field("1", &Zone::colour)};
};
struct Flag {  // newtype variant holding an option
    std::optional<std::uint64_t> index;
    static constexpr std::string_view variant_name = "Flag";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{required("0", &Flag::index)};
};
// SomeAll has an empty fields tuple and is written as the bare name SomeAll; None below declares
// no fields member at all.
struct SomeAll {
    static constexpr std::string_view variant_name = "SomeAll";
    static constexpr auto fields = std::tuple{};
};
struct None {
    static constexpr std::string_view variant_name = "None";
};
}  // namespace cond

// A recursive enumeration with data derives from its variant.
struct Cond : std::variant<cond::FirstTo, cond::LastWith, cond::Extremum, cond::And, cond::Wrap,
                           cond::Zone, cond::Flag, cond::SomeAll, cond::None> {
    using variant::variant;
};

// Nests by one record and one list per level.
struct Tree {
    std::vector<Tree> v;
    static constexpr std::string_view type_name = "Tree";
    // v may be left out of the text; the writer test builds chains of Tree with nested() to probe
    // the recursion limit.
    static constexpr auto fields = std::tuple{field("v", &Tree::v)};
};

struct Root {
    // max starts present with 8 rather than empty; NonZeroU64::must builds it from a literal.
    std::optional<skarvelons::utils::NonZeroU64> max = skarvelons::utils::NonZeroU64::must(8);
    Inner inner;
    Point size;
    std::vector<Cond> conds;
    std::optional<Cond> maybe;
    std::string name;
    std::uint32_t count = 0;
    std::uint8_t byte = 0;
    std::int64_t big = 0;
    std::int8_t small = 0;
    double d = 0;
    float f = 0;
    char32_t ch = 0;
    std::map<std::string, std::int32_t> map;
    std::tuple<std::uint32_t, std::uint32_t> range{50, 75};
    std::monostate unit;
    Rgb colour;
    Id id;
    std::optional<Inner> opt;
    std::optional<skarvelons::utils::max_len::MaxLenString<4>> capped;
    Kind kind = Kind::Maximum;

    static constexpr std::string_view type_name = "Config";
    // Only inner is required and every other entry uses field, so a Config text needs only the
    // inner entry.
    static constexpr auto fields = std::tuple{
        field("max", &Root::max),       required("inner", &Root::inner), field("size", &Root::size),
        field("conds", &Root::conds),   field("maybe", &Root::maybe),    field("name", &Root::name),
        field("count", &Root::count),   field("byte", &Root::byte),      field("big", &Root::big),
        field("small", &Root::small),   field("d", &Root::d),            field("f", &Root::f),
        field("ch", &Root::ch),         field("map", &Root::map),        field("range", &Root::range),
        field("unit", &Root::unit),     field("colour", &Root::colour),  field("id", &Root::id),
        field("opt", &Root::opt),       field("capped", &Root::capped),  field("kind", &Root::kind),
    };
};

}  // namespace notation_test

// The writer test shows Op::GreaterEqual written as GreaterEqual, taken from this list.
template <>
struct skarvelons::utils::fields::EnumDescription<notation_test::Op> {
    static constexpr std::string_view type_name = "Op";
    static constexpr std::array<std::string_view, 6> names{"Less",     "LessEqual",    "Equal",
                                                           "NotEqual", "GreaterEqual", "Greater"};
};
template <>
struct skarvelons::utils::fields::EnumDescription<notation_test::Kind> {
    static constexpr std::string_view type_name = "ExtremumType";
    static constexpr std::array<std::string_view, 2> names{"Minimum", "Maximum"};
};
template <>
struct skarvelons::utils::fields::VariantDescription<notation_test::Cond> {
    // Cond needs only a type name here; each alternative supplies its own variant_name.
    static constexpr std::string_view type_name = "Condition";
};
