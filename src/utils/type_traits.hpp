#pragma once
// The type tests that the generic writers and readers (debug texts, the
// binary encoding, the notation reader) dispatch on.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/nonzero.hpp"

namespace skarvelons::utils::traits {

// T is Tpl<...> for a template whose parameters are all types.
template <class T, template <class...> class Tpl>
inline constexpr bool is_specialization = false;
template <template <class...> class Tpl, class... A>
inline constexpr bool is_specialization<Tpl<A...>, Tpl> = true;

template <class T>
inline constexpr bool is_std_array = false;
template <class T, std::size_t N>
inline constexpr bool is_std_array<std::array<T, N>> = true;

template <class T>
inline constexpr bool is_nonzero = false;
template <class T>
inline constexpr bool is_nonzero<NonZero<T>> = true;

template <class T>
inline constexpr bool is_optional = is_specialization<T, std::optional>;
template <class T>
inline constexpr bool is_vector = is_specialization<T, std::vector>;
template <class T>
inline constexpr bool is_set = is_specialization<T, std::set>;
template <class T>
inline constexpr bool is_map = is_specialization<T, std::map>;
// A tuple or a pair.
template <class T>
inline constexpr bool is_tuple_like = is_specialization<T, std::tuple> || is_specialization<T, std::pair>;

}  // namespace skarvelons::utils::traits
