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
#include "farrar/kernels/affine_state.hpp"

QV_NAMESPACE_BEGIN

namespace detail {

// The boundary column of the state's query and gap scores into h and e,
// each resized to segments x lanes elements.
template <class T, template <class> class Ops>
void fill_global_affine_boundary(const FarrarAffineState<T> &state, AlignedVector<T> &h,
                                 AlignedVector<T> &e) {
    using U = std::make_unsigned_t<T>;
    constexpr std::size_t lanes = Ops<T>::lanes;
    constexpr T lowest = std::numeric_limits<T>::min();
    const uint64_t segments = state.segments;
    h.resize(segments * lanes);
    e.resize(segments * lanes);
    for (uint64_t s = 0; s < segments; ++s)
        for (uint64_t l = 0; l < lanes; ++l) {
            const uint64_t p = s + l * segments;
            const uint64_t i = s * lanes + l;
            if (p < state.query_len) {
                h[i] = T(U(uint64_t(U(state.gap_open)) + uint64_t(U(state.gap_extend)) * p));
                e[i] = T(U(uint64_t(U(state.gap_open)) + uint64_t(U(h[i]))));
            } else {
                h[i] = e[i] = lowest;
            }
        }
}

}  // namespace detail

// Loads the boundary column into h_prev and e (each segments x lanes
// elements): a copy of the cached columns when both have that size, else
// computed from the state's gap scores.  Never touches h_cur or the cache.
template <class T, template <class> class Ops>
void reset_global_affine_boundary(FarrarAffineState<T> &state) {
    const uint64_t n = state.segments * Ops<T>::lanes;
    if (state.boundary_h.size() == n && state.boundary_e.size() == n) {
        state.h_prev.assign(state.boundary_h.begin(), state.boundary_h.end());
        state.e.assign(state.boundary_e.begin(), state.boundary_e.end());
        return;
    }
    detail::fill_global_affine_boundary<T, Ops>(state, state.h_prev, state.e);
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
        detail::fill_global_affine_boundary<T, Ops>(state, state.boundary_h, state.boundary_e);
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
        detail::fill_global_affine_boundary<T, Ops>(state, state.boundary_h, state.boundary_e);
    return state;
}

QV_NAMESPACE_END
