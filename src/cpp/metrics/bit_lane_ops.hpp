// The members every bit-parallel lane kernel of the metrics uses: loads and
// stores through `Word` pointers, the bitwise operations and lane-wise
// addition and subtraction.  Each kernel family adds its own members to it.
#pragma once

#include <concepts>
#include <cstddef>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

template <class Ops, class Word>
concept BitLaneOps = requires(typename Ops::vec v, const Word *cp, Word *p) {
    { Ops::lanes } -> std::convertible_to<size_t>;
    { Ops::zero() } -> std::same_as<typename Ops::vec>;
    { Ops::load(cp) } -> std::same_as<typename Ops::vec>;
    Ops::store(p, v);
    { Ops::bit_and(v, v) } -> std::same_as<typename Ops::vec>;
    { Ops::bit_or(v, v) } -> std::same_as<typename Ops::vec>;
    { Ops::bit_xor(v, v) } -> std::same_as<typename Ops::vec>;
    { Ops::bit_andnot(v, v) } -> std::same_as<typename Ops::vec>;
    { Ops::bit_not(v) } -> std::same_as<typename Ops::vec>;
    { Ops::add(v, v) } -> std::same_as<typename Ops::vec>;
    { Ops::sub(v, v) } -> std::same_as<typename Ops::vec>;
};

QV_NAMESPACE_END
