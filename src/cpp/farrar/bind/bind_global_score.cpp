// Python function of the global (Needleman-Wunsch) score of one pair, and
// its linear-gap road.
#include "farrar/bind/global_score.hpp"

#include "farrar/affine_scores.hpp"
#include "farrar/global_exact.hpp"
#include "farrar/linear_scores.hpp"
#include "farrar/bind/score_args.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"

QV_NAMESPACE_BEGIN

int64_t global_linear_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                            int64_t gap, uint32_t width) {
    // A positive gap is scored exactly over tokens of the kernel width, so
    // any number of distinct symbols is fine and no width floor applies.
    // The portable tier scores every linear gap that way.
    if (gap > 0 || kPortableTier) {
        const EncodedPair pair = encode_pair(query, target, match, mismatch, gap, gap, width);
        return diagonal_global_score_by_width(pair, match, mismatch, gap);
    }
    return striped_linear_pair_score<farrar_global_linear_score_by_width>(query, target, match,
                                                                          mismatch, gap, width);
}

void bind_needleman_wunsch_score(nb::module_ &m) {
    def_pair_score<global_linear_score, farrar_global_affine_pair_score>(
        m, "needleman_wunsch_score");
}

QV_NAMESPACE_END
