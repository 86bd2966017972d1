// The members every striped kernel needs from a build's vector operations.
// A backend's `SimdOps<T>` (or the emulated ops of the unit tests) that
// misses one fails to compile at the kernel, not deep inside it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

template <class Ops>
concept StripedOps = requires(typename Ops::vector v, typename Ops::score_type x,
                              const typename Ops::score_type *src,
                              typename Ops::score_type *dst) {
    { Ops::lanes } -> std::convertible_to<std::size_t>;
    { Ops::zero() } -> std::same_as<typename Ops::vector>;
    { Ops::broadcast(x) } -> std::same_as<typename Ops::vector>;
    { Ops::load(src) } -> std::same_as<typename Ops::vector>;
    { Ops::store(dst, v) };
    { Ops::add(v, v) } -> std::same_as<typename Ops::vector>;
    { Ops::max(v, v) } -> std::same_as<typename Ops::vector>;
    { Ops::any_greater(v, v) } -> std::same_as<bool>;
    { Ops::shift_lanes_up(v, x) } -> std::same_as<typename Ops::vector>;
    { Ops::add_keep_min(v, v) } -> std::same_as<typename Ops::vector>;
    { Ops::template shift_lanes_up_by_min<1>(v) } -> std::same_as<typename Ops::vector>;
    { Ops::horizontal_max(v) } -> std::same_as<typename Ops::score_type>;
    { Ops::greater_mask(v, v) } -> std::same_as<uint64_t>;
    { Ops::equal_mask(v, v) } -> std::same_as<uint64_t>;
};

QV_NAMESPACE_END
