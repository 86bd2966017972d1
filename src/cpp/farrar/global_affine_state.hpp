// The boundary column of global affine scoring in striped order, and the
// state builder that caches it.
//
// Slot s x lanes + l holds query position p = s + l x segments.  Before the
// first target position, a real slot holds H0 = open + extend x p (query
// positions 0 .. p against nothing: one gap of p + 1 symbols) and E0 =
// H0 + open (a gap along the target opened after it); padding slots hold
// the smallest value of T, minus infinity.  Both are formed in T with
// wrap-around; the width chosen from the score bound keeps real ones exact.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/config.hpp"
#include "farrar/affine_state.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

template <class T>
void fill_global_affine_boundary(T gap_open, T gap_extend, uint64_t query_len,
                                 uint64_t segments, std::size_t lanes, T *h, T *e) {
    using U = std::make_unsigned_t<T>;
    constexpr T lowest = std::numeric_limits<T>::min();
    for (uint64_t s = 0; s < segments; ++s)
        for (uint64_t l = 0; l < lanes; ++l) {
            const uint64_t p = s + l * segments;
            const uint64_t i = s * lanes + l;
            if (p < query_len) {
                h[i] = T(U(uint64_t(U(gap_open)) + uint64_t(U(gap_extend)) * p));
                e[i] = T(U(uint64_t(U(gap_open)) + uint64_t(U(h[i]))));
            } else {
                h[i] = e[i] = lowest;
            }
        }
}

// Computes the boundary column once into the state's boundary_h and
// boundary_e (segments x lanes elements each).
template <class T, template <class> class Ops>
void cache_global_affine_boundary(FarrarAffineState<T> &state) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    const uint64_t n = state.segments * lanes;
    state.boundary_h.resize(n);
    state.boundary_e.resize(n);
    fill_global_affine_boundary(state.gap_open, state.gap_extend, state.query_len,
                                state.segments, lanes, state.boundary_h.data(),
                                state.boundary_e.data());
}

}  // namespace detail

// Loads the boundary column into h_prev and e (each segments x lanes
// elements): a copy of the cached columns when both have that size, else
// computed from the state's gap scores.  Never touches h_cur or the cache.
template <class T, template <class> class Ops>
void reset_global_affine_boundary(FarrarAffineState<T> &state) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    const uint64_t n = state.segments * lanes;
    state.h_prev.resize(n);
    state.e.resize(n);
    if (state.boundary_h.size() == n && state.boundary_e.size() == n) {
        std::copy(state.boundary_h.begin(), state.boundary_h.end(), state.h_prev.begin());
        std::copy(state.boundary_e.begin(), state.boundary_e.end(), state.e.begin());
        return;
    }
    detail::fill_global_affine_boundary(state.gap_open, state.gap_extend, state.query_len,
                                        state.segments, lanes, state.h_prev.data(),
                                        state.e.data());
}

// The one-pair affine state with the boundary column computed once into
// boundary_h and boundary_e; an empty side leaves both empty.
template <class T, template <class> class Ops, class Pair>
FarrarAffineState<T> prepare_farrar_global_affine(const Pair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap_open,
                                                  int64_t gap_extend) {
    FarrarAffineState<T> state =
        prepare_farrar_affine<T, Ops>(pair, match, mismatch, gap_open, gap_extend);
    if (state.segments != 0)
        detail::cache_global_affine_boundary<T, Ops>(state);
    return state;
}

// The local affine batch state (one profile over the symbols of all
// targets, one offset list per target) with the boundary column computed
// once for the query into boundary_h and boundary_e; with an empty query or
// no targets there is no column to cache.
template <class T, template <class> class Ops, class Batch>
FarrarAffineBatchState<T> prepare_farrar_global_affine_batch(const Batch &batch, int64_t match,
                                                             int64_t mismatch, int64_t gap_open,
                                                             int64_t gap_extend) {
    FarrarAffineBatchState<T> state = prepare_farrar_local_affine_batch<T, Ops>(
        batch, match, mismatch, gap_open, gap_extend);
    if (state.query_len != 0 && !batch.targets.empty())
        detail::cache_global_affine_boundary<T, Ops>(state);
    return state;
}

QV_NAMESPACE_END
