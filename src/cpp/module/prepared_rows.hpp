// The Python shapes of the prepared score objects, one registrar each: the
// class, a preparing function over a constructor, and a scoring function
// over a visitor.  A family lists its rows in a table (NamedRow) naming the
// instantiations, so each function is written once as one line.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/prepared_args.hpp"
#include "intake/encode.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace prepared_rows {

template <class R, class... A>
R result_of(R (*)(A...));

template <class R, class O>
O &object_of(R (*)(O &));

// Constructors take (query, target or targets, match, mismatch, then one gap
// score for linear gaps or open and extend for affine gaps, then width).
template <class R, class... A>
constexpr bool linear_gaps(R (*)(A...)) {
    return sizeof...(A) == 6;
}

}  // namespace prepared_rows

// The class, without constructor or members.
template <class Object>
void def_prepared_class(nb::module_ &m, const char *name) {
    def_class<Object>(m, name);
}

// A preparing function with list B (A for one target, AStar for a batch):
// the width, then the gap scores; a constructor of linear gaps refuses
// unequal ones after the processor check; then the processor check, before
// the constructor reads any input.
template <Args B, auto construct>
void def_prepare(nb::module_ &m, const char *name) {
    using Object = decltype(prepared_rows::result_of(construct));
    def_row<B>(
        m, name,
        [](nb::object query, nb::object target, int64_t match_score, int64_t mismatch_score,
           int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
           nb::object width) -> Object {
            const uint32_t w = width_from_object(width);
            const auto [open, extend] =
                resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
            if constexpr (prepared_rows::linear_gaps(construct)) {
                if (open != extend) {
                    backend_available();
                    raise_linear_gaps_required();
                }
                backend_available();
                return construct(query, target, match_score, mismatch_score, open, w);
            } else {
                backend_available();
                return construct(query, target, match_score, mismatch_score, open, extend, w);
            }
        });
}

// A scoring function: the processor check, then the visitor on the held
// state; a batch's scores become a NumPy array.
template <auto visit>
void def_score_prepared(nb::module_ &m, const char *name) {
    using Object = std::remove_reference_t<decltype(prepared_rows::object_of(visit))>;
    using Result = decltype(prepared_rows::result_of(visit));
    if constexpr (std::is_same_v<Result, std::vector<int64_t>>) {
        def_row<Args::P>(m, name, [](Object &prepared) {
            backend_available();
            return to_numpy(visit(prepared));
        });
    } else {
        def_row<Args::P>(m, name, [](Object &prepared) -> Result {
            backend_available();
            return visit(prepared);
        });
    }
}

QV_NAMESPACE_END
