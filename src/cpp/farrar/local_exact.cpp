// Width dispatch of the exact local kernels.  Every entry is reached from a
// Python function after the processor check, which the anti-diagonal
// kernel's vector sweep needs; the portable tier runs the scalar recurrence
// there instead.
#include "farrar/local_exact.hpp"

#include <type_traits>
#include <variant>
#include <vector>

#include QV_BACKEND_HEADER
#include "farrar/kernels/closed_form_tokens.hpp"
#include "farrar/kernels/diagonal.hpp"
#include "farrar/kernels/gotoh.hpp"
#include "farrar/kernels/scalar_linear.hpp"
#include "farrar/width_table.hpp"

QV_NAMESPACE_BEGIN

namespace {

// The closed form's score is returned when it is known; otherwise the portable tier runs the
// scalar linear recurrence and vector builds run the anti-diagonal kernel, both over the same
// tokens with scores already in T.
template <class T>
int64_t closed_form_or_diagonal(const std::vector<std::make_unsigned_t<T>> &query,
                                const std::vector<std::make_unsigned_t<T>> &target, T match,
                                T mismatch, T gap) {
    const KnownScore known = closed_form_local_score(query.data(), query.size(), target.data(),
                                                     target.size(), match, mismatch, gap);
    if (known.known)
        return known.score;
    // The choice is made at compile time, so the portable build never instantiates
    // diagonal_local_score with DiagonalOps.
    if constexpr (kPortableTier)
        return scalar_local_linear_score<T>(query.data(), query.size(), target.data(),
                                            target.size(), match, mismatch, gap);
    else
        return diagonal_local_score<T, DiagonalOps>(query.data(), query.size(), target.data(),
                                                    target.size(), match, mismatch, gap);
}

// A token width that disagrees with the kernel width raises
// std::bad_variant_access instead of reading the wrong tokens.
template <class T>
struct DiagonalPairScore {
    using Tokens = std::vector<std::make_unsigned_t<T>>;
    // match, mismatch and gap are converted to T here, at the pair's token width, before the
    // closed form sees them.
    static int64_t run(const EncodedPair &pair, int64_t match, int64_t mismatch, int64_t gap) {
        return closed_form_or_diagonal<T>(std::get<Tokens>(pair.query),
                                          std::get<Tokens>(pair.target), T(match), T(mismatch),
                                          T(gap));
    }
};

template <class T>
struct DiagonalPreparedScore {
    using Tokens = std::vector<std::make_unsigned_t<T>>;
    // Each call copies the pair's channel ids into newly widened token vectors; the prepared pair
    // itself is not changed.
    static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch, int64_t gap) {
        const Tokens query(pair.query.begin(), pair.query.end());
        const Tokens target(pair.target.begin(), pair.target.end());
        return closed_form_or_diagonal<T>(query, target, T(match), T(mismatch), T(gap));
    }
};

// The query is widened once for the whole batch.
template <class T>
struct DiagonalPreparedBatchScores {
    using Tokens = std::vector<std::make_unsigned_t<T>>;
    static std::vector<int64_t> run(const PreparedBatchInput &batch, int64_t match,
                                    int64_t mismatch, int64_t gap) {
        // The query copy is shared by every target, while each target is widened inside the loop;
        // an empty targets list returns an empty vector.
        const Tokens query(batch.query.begin(), batch.query.end());
        std::vector<int64_t> scores;
        scores.reserve(batch.targets.size());
        for (const std::vector<uint8_t> &ids : batch.targets) {
            const Tokens target(ids.begin(), ids.end());
            // Scores are pushed in the order of batch.targets, so scores[i] belongs to
            // batch.targets[i].
            scores.push_back(
                closed_form_or_diagonal<T>(query, target, T(match), T(mismatch), T(gap)));
        }
        return scores;
    }
};

// Gotoh runs straight on the prepared channel ids with cells of T; this road has no widening copy
// and no closed form.
template <class T>
struct GotohPreparedScore {
    static int64_t run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                       int64_t gap_open, int64_t gap_extend) {
        return gotoh_local_score<T>(pair.query.data(), pair.query.size(), pair.target.data(),
                                    pair.target.size(), T(match), T(mismatch), T(gap_open),
                                    T(gap_extend));
    }
};

}  // namespace

int64_t diagonal_local_score_by_width(const EncodedPair &pair, int64_t match, int64_t mismatch,
                                      int64_t gap) {
    // pair.width selects T; a width without a kernel raises with this message, and each entry has
    // its own text, so the error shows which road failed.
    return by_score_width<DiagonalPairScore>(pair.width, "unsupported kernel width", pair, match,
                                             mismatch, gap);
}

int64_t scalar_local_score_by_width(nb::handle query, nb::handle target, int64_t match,
                                    int64_t mismatch, int64_t gap, uint32_t width) {
    // The linear gap is passed as both open and extend, so encoding treats the linear scheme as an
    // affine one with equal gap scores.
    const EncodedPair pair = encode_pair(query, target, match, mismatch, gap, gap, width);
    return diagonal_local_score_by_width(pair, match, mismatch, gap);
}

int64_t diagonal_local_score_prepared(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                      int64_t gap) {
    return by_score_width<DiagonalPreparedScore>(pair.width, "unsupported Farrar score width",
                                                 pair, match, mismatch, gap);
}

std::vector<int64_t> diagonal_local_scores_prepared(const PreparedBatchInput &batch,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap) {
    // The whole batch shares batch.width, so every target is scored with the same T.
    return by_score_width<DiagonalPreparedBatchScores>(
        batch.width, "unsupported prepared batch Farrar score width", batch, match, mismatch,
        gap);
}

int64_t gotoh_local_score_prepared(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                   int64_t gap_open, int64_t gap_extend) {
    return by_score_width<GotohPreparedScore>(pair.width, "unsupported profile traceback width",
                                              pair, match, mismatch, gap_open, gap_extend);
}

int64_t gotoh_local_score_by_width(nb::handle query, nb::handle target, int64_t match,
                                   int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                   uint32_t width) {
    // The pair is prepared with both gap scores and the requested width, then scored by the
    // prepared entry, which dispatches on the prepared pair's width.
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return gotoh_local_score_prepared(pair, match, mismatch, gap_open, gap_extend);
}

QV_NAMESPACE_END
