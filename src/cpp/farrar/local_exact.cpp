// Width dispatch of the exact local kernels.  Every entry is reached from a
// Python function after the processor check, which the anti-diagonal
// kernel's vector sweep needs.
#include "farrar/local_exact.hpp"

#include <type_traits>
#include <variant>
#include <vector>

#include QV_BACKEND_HEADER
#include "farrar/closed_form_tokens.hpp"
#include "farrar/diagonal.hpp"
#include "farrar/gotoh.hpp"
#include "farrar/score_width.hpp"

QV_NAMESPACE_BEGIN

namespace {

template <class T>
int64_t closed_form_or_diagonal(const std::vector<std::make_unsigned_t<T>> &query,
                                const std::vector<std::make_unsigned_t<T>> &target, T match,
                                T mismatch, T gap) {
    const KnownScore known = closed_form_local_score(query.data(), query.size(), target.data(),
                                                     target.size(), match, mismatch, gap);
    if (known.known)
        return known.score;
    return diagonal_local_score<T, DiagonalOps>(query.data(), query.size(), target.data(),
                                                target.size(), match, mismatch, gap);
}

}  // namespace

int64_t diagonal_local_score_by_width(const EncodedPair &pair, int64_t match, int64_t mismatch,
                                      int64_t gap) {
    return visit_score_width(pair.width, "unsupported kernel width", [&](auto zero) {
        using T = decltype(zero);
        using Token = std::vector<std::make_unsigned_t<T>>;
        // A token width that disagrees with the kernel width raises
        // std::bad_variant_access instead of reading the wrong tokens.
        return closed_form_or_diagonal<T>(std::get<Token>(pair.query),
                                          std::get<Token>(pair.target), T(match), T(mismatch),
                                          T(gap));
    });
}

int64_t diagonal_local_score_prepared(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                      int64_t gap) {
    return visit_score_width(pair.width, "unsupported Farrar score width", [&](auto zero) {
        using T = decltype(zero);
        using Token = std::make_unsigned_t<T>;
        const std::vector<Token> query(pair.query.begin(), pair.query.end());
        const std::vector<Token> target(pair.target.begin(), pair.target.end());
        return closed_form_or_diagonal<T>(query, target, T(match), T(mismatch), T(gap));
    });
}

int64_t gotoh_local_score_prepared(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                   int64_t gap_open, int64_t gap_extend) {
    return visit_score_width(pair.width, "unsupported profile traceback width", [&](auto zero) {
        using T = decltype(zero);
        return gotoh_local_score<T>(pair.query.data(), pair.query.size(), pair.target.data(),
                                    pair.target.size(), T(match), T(mismatch), T(gap_open),
                                    T(gap_extend));
    });
}

int64_t gotoh_local_score_by_width(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                   uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return gotoh_local_score_prepared(pair, match, mismatch, gap_open, gap_extend);
}

QV_NAMESPACE_END
