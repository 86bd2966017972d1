// The Python shapes of the prepared score objects, one registrar each: the
// class, a preparing function over a maker, and a scoring function over a
// visitor.  A family lists its rows in a table (NamedRow) naming the
// instantiations, so each function is written once as one line.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/config.hpp"
#include "farrar/bind/prepared_args.hpp"
#include "farrar_preprocess/prepared_batch.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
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

// A maker takes the read inputs, match and mismatch, then one gap score for
// linear gaps or open and extend for affine gaps.
template <class R, class Input, class... A>
Input input_of(R (*)(const Input &, A...));

template <class R, class... A>
constexpr bool linear_gaps(R (*)(A...)) {
    return sizeof...(A) == 4;
}

// One target is read as a pair (list A), many as a batch (list AStar).
template <class Input>
constexpr Args list_of = std::is_same_v<Input, PreparedPair> ? Args::A : Args::AStar;

template <class Input>
Input read(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
           int64_t gap_open, int64_t gap_extend, uint32_t width) {
    if constexpr (std::is_same_v<Input, PreparedPair>)
        return prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    else
        return prepare_batch(query, target, match, mismatch, gap_open, gap_extend, width);
}

}  // namespace prepared_rows

// The class, without constructor or members.
template <class Object>
void def_prepared_class(nb::module_ &m, const char *name) {
    def_class<Object>(m, name);
}

// A preparing function over make: the width, then the gap scores; a maker
// of linear gaps refuses unequal ones after the processor check; then the
// processor check, before the inputs are read and the object made.
template <auto make>
void def_prepare(nb::module_ &m, const char *name) {
    using Object = decltype(prepared_rows::result_of(make));
    using Input = decltype(prepared_rows::input_of(make));
    def_row<prepared_rows::list_of<Input>>(
        m, name,
        [](nb::object query, nb::object target, int64_t match_score, int64_t mismatch_score,
           int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
           nb::object width) -> Object {
            const uint32_t w = width_from_object(width);
            const auto [open, extend] =
                resolve_gap_scores(gap_score, gap_open_score, gap_extend_score);
            if constexpr (prepared_rows::linear_gaps(make)) {
                if (open != extend) {
                    backend_available();
                    raise_linear_gaps_required();
                }
                backend_available();
                const Input input = prepared_rows::read<Input>(query, target, match_score,
                                                               mismatch_score, open, open, w);
                return make(input, match_score, mismatch_score, open);
            } else {
                backend_available();
                const Input input = prepared_rows::read<Input>(query, target, match_score,
                                                               mismatch_score, open, extend, w);
                return make(input, match_score, mismatch_score, open, extend);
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
