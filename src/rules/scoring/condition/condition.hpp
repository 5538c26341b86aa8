/*
 * Each condition is a variant tree, and satisfying recurses through it. The leaves compare scores
 * through Comparison and ids_with, or compare the timer's value, or answer without looking at the
 * table. The inner nodes combine their children's id sets by union or intersection. AnyCondition
 * picks which table a tree is evaluated against. reset walks the same tree to clear each LastWith.
 * The fields tuples and the description specialisations at the end name each type, variant and
 * field for utils::fields.
 */
#pragma once
// Win and elimination conditions: trees of rules over a score table (players
// or teams) and the match timer, read straight from the world
// configuration. An evaluation yields no decision or an ordered set of ids
// (possibly empty). The only state is the remembered ids of each LastWith.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "utils/fields.hpp"
#include "utils/nonzero.hpp"
#include "wire/scores/scores.hpp"

namespace skarvelons::rules::scoring::condition {

using wire::scores::Score;

// The names listed for Op in its EnumDescription at the end of this file are in this same order.
enum class Op : std::uint8_t { Less, LessEqual, Equal, NotEqual, GreaterEqual, Greater };
enum class ExtremumType : std::uint8_t { Minimum, Maximum };
enum class SetReduction : std::uint8_t { Union, Intersection };

// Holds for x when `x op value`; with floats a NaN on either side makes every
// operator false except NotEqual.
template <class V>
struct Comparison {
    Op op = Op::Less;
    V value{};

    bool holds(V x) const {
        switch (op) {
            case Op::Less: return x < value;
            case Op::LessEqual: return x <= value;
            case Op::Equal: return x == value;
            case Op::NotEqual: return x != value;
            case Op::GreaterEqual: return x >= value;
            case Op::Greater: return x > value;
        }
        // Reached only for a value outside the six enumerators.
        return false;
    }

    friend bool operator==(const Comparison&, const Comparison&) = default;

    static constexpr std::string_view type_name = "Comparison";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Comparison::op),
                                              utils::fields::required("1", &Comparison::value)};
};

// The ids of the table, in ascending order, whose score satisfies c.
template <class Id>
std::set<Id> ids_with(const Comparison<Score>& c, const std::map<Id, Score>& table) {
    std::set<Id> out;
    for (const auto& [id, score] : table) {
        // The map yields ids in ascending order, so inserting at the end is always the right
        // place.
        if (c.holds(score)) out.insert(out.end(), id);
    }
    return out;
}

template <class Id>
struct Condition;

namespace variant {

template <class Id>
struct FirstTo {
    Comparison<Score> cmp;

    friend bool operator==(const FirstTo&, const FirstTo&) = default;
    static constexpr std::string_view variant_name = "FirstTo";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &FirstTo::cmp)};
};

template <class Id>
struct LastWith {
    Comparison<Score> cmp;
    std::set<Id> last;  // not written: empty when built and after reset

    friend bool operator==(const LastWith&, const LastWith&) = default;
    static constexpr std::string_view variant_name = "LastWith";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &LastWith::cmp),
                                              utils::fields::transient("1", &LastWith::last)};
};

template <class Id>
struct Extremum {
    ExtremumType type = ExtremumType::Maximum;
    // With exclusive set, a tie for the extreme gives no decision.
    bool exclusive = false;

    friend bool operator==(const Extremum&, const Extremum&) = default;
    static constexpr std::string_view variant_name = "Extremum";
    static constexpr auto fields = std::tuple{utils::fields::required("type", &Extremum::type),
                                              utils::fields::required("exclusive", &Extremum::exclusive)};
};

template <class Id>
struct Timer {
    Comparison<double> cmp;

    friend bool operator==(const Timer&, const Timer&) = default;
    static constexpr std::string_view variant_name = "Timer";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Timer::cmp)};
};

template <class Id>
struct Multiple {
    std::vector<Condition<Id>> conds;
    // At least one child must hold, so a Multiple never decides on an empty list of children.
    utils::NonZeroU64 necessary;
    SetReduction reduction = SetReduction::Union;

    friend bool operator==(const Multiple&, const Multiple&) = default;
    static constexpr std::string_view variant_name = "Multiple";
    static constexpr auto fields = std::tuple{utils::fields::required("conds", &Multiple::conds),
                                              utils::fields::required("necessary", &Multiple::necessary),
                                              utils::fields::required("reduction", &Multiple::reduction)};
};

template <class Id>
struct And {
    std::vector<Condition<Id>> conds;

    friend bool operator==(const And&, const And&) = default;
    static constexpr std::string_view variant_name = "And";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &And::conds)};
};

template <class Id>
struct Or {
    std::vector<Condition<Id>> conds;

    friend bool operator==(const Or&, const Or&) = default;
    static constexpr std::string_view variant_name = "Or";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Or::conds)};
};

struct SomeAll {
    friend bool operator==(const SomeAll&, const SomeAll&) = default;
    static constexpr std::string_view variant_name = "SomeAll";
    static constexpr auto fields = std::tuple{};
};

struct SomeEmpty {
    friend bool operator==(const SomeEmpty&, const SomeEmpty&) = default;
    static constexpr std::string_view variant_name = "SomeEmpty";
    static constexpr auto fields = std::tuple{};
};

struct None {
    friend bool operator==(const None&, const None&) = default;
    static constexpr std::string_view variant_name = "None";
    static constexpr auto fields = std::tuple{};
};

}  // namespace variant

template <class Id>
using ConditionVariant =
    std::variant<variant::FirstTo<Id>, variant::LastWith<Id>, variant::Extremum<Id>, variant::Timer<Id>,
                 variant::Multiple<Id>, variant::And<Id>, variant::Or<Id>, variant::SomeAll,
                 variant::SomeEmpty, variant::None>;

template <class Id>
struct Condition : ConditionVariant<Id> {
    using ConditionVariant<Id>::ConditionVariant;
    // A default-built condition is None, which never yields a decision.
    Condition() : ConditionVariant<Id>(variant::None{}) {}

    const ConditionVariant<Id>& as_variant() const { return *this; }
    ConditionVariant<Id>& as_variant() { return *this; }

    // Evaluates the tree against the score table and the timer's value (none
    // when the configuration has no match timer). Every child of And, Or and
    // Multiple is evaluated every time, so each LastWith keeps its memory
    // current. Never fails.
    std::optional<std::set<Id>> satisfying(const std::map<Id, Score>& table, std::optional<double> timer);

    // Forgets what every LastWith in the tree remembers.
    void reset();

    friend bool operator==(const Condition& a, const Condition& b) {
        return a.as_variant() == b.as_variant();
    }
};

template <class Id>
std::optional<std::set<Id>> Condition<Id>::satisfying(const std::map<Id, Score>& table,
                                                      std::optional<double> timer) {
    using Result = std::optional<std::set<Id>>;
    // Every id in the table, in ascending order; it is empty when the table is.
    const auto all_ids = [&] {
        std::set<Id> out;
        for (const auto& entry : table) out.insert(out.end(), entry.first);
        return out;
    };
    // Evaluates every child in order; the sets of those that hold.
    const auto evaluate_all = [&](std::vector<Condition<Id>>& conds) {
        std::vector<std::set<Id>> sets;
        for (auto& c : conds) {
            if (auto s = c.satisfying(table, timer)) sets.push_back(std::move(*s));
        }
        return sets;
    };
    const auto unite = [](std::vector<std::set<Id>>& sets) {
        std::set<Id> out;
        // merge moves ids out of the children's sets, so those sets are spent after this.
        for (auto& s : sets) out.merge(s);
        return out;
    };
    const auto intersect = [](std::vector<std::set<Id>>& sets) {
        // The caller must pass at least one set: front() on an empty vector is not allowed. Every
        // caller checks this first.
        std::set<Id> out = std::move(sets.front());
        for (std::size_t i = 1; i < sets.size(); ++i) {
            std::erase_if(out, [&](const Id& id) { return !sets[i].contains(id); });
        }
        return out;
    };

    return std::visit(
        [&](auto& c) -> Result {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, variant::FirstTo<Id>>) {
                // Scores {A: 3, B: 5} with GreaterEqual 5 give {B}. When no id matches, there is
                // no decision.
                auto s = ids_with(c.cmp, table);
                if (s.empty()) return std::nullopt;
                return s;
            } else if constexpr (std::is_same_v<C, variant::LastWith<Id>>) {
                // With Greater 0 and scores {A: 1, B: 1}, the result is {A, B}: it is remembered,
                // but there is no decision yet. If C alone still matched, {C} would win. If A and
                // B drop to 0 in the same step, nobody matches and the remembered {A, B} is
                // returned. It is returned again on every later step until something matches or
                // reset runs.
                auto s = ids_with(c.cmp, table);
                if (s.empty()) return c.last;
                c.last = s;
                if (s.size() == 1) return s;
                return std::nullopt;
            } else if constexpr (std::is_same_v<C, variant::Extremum<Id>>) {
                // With Maximum and scores {A: 4, B: 7, C: 7}, the extreme is 7 and the result is
                // {B, C}. With exclusive set, that tie gives no decision. An empty table has no
                // extreme and gives no decision.
                if (table.empty()) return std::nullopt;
                Score extreme = table.begin()->second;
                for (const auto& entry : table) {
                    extreme = c.type == ExtremumType::Maximum ? std::max(extreme, entry.second)
                                                              : std::min(extreme, entry.second);
                }
                std::set<Id> s;
                for (const auto& [id, score] : table) {
                    if (score == extreme) s.insert(s.end(), id);
                }
                if (c.exclusive && s.size() > 1) return std::nullopt;
                return s;
            } else if constexpr (std::is_same_v<C, variant::Timer<Id>>) {
                // With no match timer this never holds. When it holds, every id in the table
                // satisfies it, and the other branches of the tree narrow that set down.
                if (!timer || !c.cmp.holds(*timer)) return std::nullopt;
                return all_ids();
            } else if constexpr (std::is_same_v<C, variant::Multiple<Id>>) {
                auto sets = evaluate_all(c.conds);
                // With necessary 2 and three children where two hold, with {A, B} and {B}: Union
                // gives {A, B} and Intersection gives {B}. If only one child holds, there is no
                // decision.
                if (sets.empty() || sets.size() < c.necessary.get()) return std::nullopt;
                return c.reduction == SetReduction::Union ? unite(sets) : intersect(sets);
            } else if constexpr (std::is_same_v<C, variant::And<Id>>) {
                // An And with no children never holds. Otherwise every child must hold, and the
                // result keeps only the ids common to all of them.
                if (c.conds.empty()) return std::nullopt;
                auto sets = evaluate_all(c.conds);
                if (sets.size() != c.conds.size()) return std::nullopt;
                return intersect(sets);
            } else if constexpr (std::is_same_v<C, variant::Or<Id>>) {
                auto sets = evaluate_all(c.conds);
                // Or holds when any child holds, and yields the union of the children that did.
                if (sets.empty()) return std::nullopt;
                return unite(sets);
            } else if constexpr (std::is_same_v<C, variant::SomeAll>) {
                // This always decides. On an empty table the decision is the empty set.
                return all_ids();
            } else if constexpr (std::is_same_v<C, variant::SomeEmpty>) {
                // A decision that names no ids at all. A caller still treats it as having held.
                return std::set<Id>{};
            } else {
                return std::nullopt;
            }
        },
        as_variant());
}

template <class Id>
void Condition<Id>::reset() {
    std::visit(
        [](auto& c) {
            using C = std::decay_t<decltype(c)>;
            // LastWith clears its memory. Any node with children (Multiple, And or Or) resets each
            // child. Every other node holds no state.
            if constexpr (std::is_same_v<C, variant::LastWith<Id>>) {
                c.last.clear();
            } else if constexpr (requires { c.conds; }) {
                for (auto& child : c.conds) child.reset();
            }
        },
        as_variant());
}

namespace any {

struct Player {
    // A tree ranging over player ids; Server evaluates it against the players' score table.
    Condition<wire::scores::PlayerId> cond;

    friend bool operator==(const Player&, const Player&) = default;
    static constexpr std::string_view variant_name = "Player";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Player::cond)};
};

struct Team {
    Condition<wire::scores::TeamId> cond;

    friend bool operator==(const Team&, const Team&) = default;
    static constexpr std::string_view variant_name = "Team";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Team::cond)};
};

}  // namespace any

// A condition with the kind of id it ranges over: Player conditions are
// evaluated against the players' scores, Team conditions against the teams'.
struct AnyCondition : std::variant<any::Player, any::Team> {
    using std::variant<any::Player, any::Team>::variant;
    // Player(None): never holds.
    AnyCondition() : std::variant<any::Player, any::Team>(any::Player{}) {}

    const std::variant<any::Player, any::Team>& as_variant() const { return *this; }

    // Clears the remembered ids in whichever tree this holds, player or team.
    void reset() {
        std::visit([](auto& c) { c.cond.reset(); }, static_cast<std::variant<any::Player, any::Team>&>(*this));
    }

    friend bool operator==(const AnyCondition& a, const AnyCondition& b) {
        return a.as_variant() == b.as_variant();
    }
};

}  // namespace skarvelons::rules::scoring::condition

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::rules::scoring::condition::Op> {
    static constexpr std::string_view type_name = "Op";
    // These names are listed in the same order as the enumerators of Op.
    static constexpr std::array<std::string_view, 6> names{"Less",     "LessEqual",    "Equal",
                                                           "NotEqual", "GreaterEqual", "Greater"};
};

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::rules::scoring::condition::ExtremumType> {
    static constexpr std::string_view type_name = "ExtremumType";
    // These names are listed in the same order as ExtremumType's enumerators.
    static constexpr std::array<std::string_view, 2> names{"Minimum", "Maximum"};
};

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::rules::scoring::condition::SetReduction> {
    static constexpr std::string_view type_name = "SetReduction";
    // These names are listed in the same order as SetReduction's enumerators.
    static constexpr std::array<std::string_view, 2> names{"Union", "Intersection"};
};

template <class Id>
struct skarvelons::utils::fields::VariantDescription<skarvelons::rules::scoring::condition::Condition<Id>> {
    static constexpr std::string_view type_name = "Condition";
};

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::rules::scoring::condition::AnyCondition> {
    static constexpr std::string_view type_name = "AnyCondition";
};
