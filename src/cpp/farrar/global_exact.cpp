// Width dispatch of the exact global anti-diagonal kernel.  Reached from a
// Python function after the processor check, which the kernel's vector sweep
// needs; the portable tier runs the scalar recurrence instead.
#include "farrar/global_exact.hpp"

#include <type_traits>
#include <variant>
#include <vector>

#include QV_BACKEND_HEADER
#include "farrar/kernels/closed_form_global.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "farrar/kernels/scalar_linear.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

namespace {

// A token width that disagrees with the kernel width raises
// std::bad_variant_access instead of reading the wrong tokens.
template <class T>
struct DiagonalGlobalPairScore {
    using Tokens = std::vector<std::make_unsigned_t<T>>;
    static int64_t run(const EncodedPair &pair, int64_t match, int64_t mismatch, int64_t gap) {
        const Tokens &query = std::get<Tokens>(pair.query);
        const Tokens &target = std::get<Tokens>(pair.target);
        const KnownScore known =
            closed_form_global_score(query.data(), query.size(), target.data(), target.size(),
                                     T(match), T(mismatch), T(gap));
        if (known.known)
            return known.score;
        if constexpr (kPortableTier)
            return scalar_global_linear_score<T>(query.data(), query.size(), target.data(),
                                                 target.size(), T(match), T(mismatch), T(gap));
        else
            return diagonal_global_score<T, DiagonalOps>(query.data(), query.size(),
                                                         target.data(), target.size(), T(match),
                                                         T(mismatch), T(gap));
    }
};

}  // namespace

int64_t diagonal_global_score_by_width(const EncodedPair &pair, int64_t match, int64_t mismatch,
                                       int64_t gap) {
    return by_score_width<DiagonalGlobalPairScore>(pair.width, "unsupported kernel width", pair,
                                                   match, mismatch, gap);
}

QV_NAMESPACE_END
